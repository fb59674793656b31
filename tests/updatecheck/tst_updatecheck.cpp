// The whole version check, from the home page on a real HTTP server on 127.0.0.1 to the message
// boxes and the opened address, with the boxes and the browser answered through their seams.
#include "FasterDownloadClock.h"
#include "LocalHttpServer.h"
#include "localization/Localizer.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/UrlOpener.h"
#include "platform/ProgramFolder.h"
#include "localization/ResourceLibrary.h"
#include "platform/SettingsStore.h"
#include "localization/ToolsHost.h"
#include "gui/UpdateCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

using namespace Qt::StringLiterals;

namespace {

struct Recorded {
    QList<platform::MessageBoxCall> boxes;
    QList<QUrl> opened;
};

// The running version is 1.0.0.6; pages carry their version where the home page puts it.
QByteArray PageWithVersion(const QByteArray &version, const QByteArray &marker = ">version<",
                           const QByteArray &font = "Helvetica")
{
    return "<html><body><table><tr><td" + marker + "/td><td><font face=\"" + font + "\">" + version
        + "</font></td></tr></table></body></html>";
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void homePageAddress_data();
    void homePageAddress();
    void outcome_data();
    void outcome();
    void okOpensTheHomePage_data();
    void okOpensTheHomePage();
    void versionWithoutDot();
    void silentServer();
    void theWindowsAnswerWhileThePageTrickles();
    void noServer();
    void messagesNameTheHostAsked_data();
    void messagesNameTheHostAsked();

private:
    void pointAt(quint16 port);
    // Message `id` as the user should see it: with the host that was asked filled in.
    QString shown(int id) const { return myLoadResString(id).replace(u"%1"_s, m_host); }
    QString m_host;
    Recorded m_recorded;
    platform::MessageBoxAnswer m_answer = platform::MbAnswerOk;
};

void TestUpdateCheck::initTestCase()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestUpdateCheck::init()
{
    m_recorded = {};
    m_answer = platform::MbAnswerOk;
    platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &call) {
        m_recorded.boxes.append(call);
        return call.buttons == platform::MbOkCancel ? m_answer : platform::MbAnswerOk;
    });
    platform::SetUrlOpenHandler([this](const QUrl &url) {
        m_recorded.opened.append(url);
        return true;
    });
}

void TestUpdateCheck::cleanup()
{
    // Back to a program that has chosen no language yet.
    if (LangModuleHandle > 0)
        FreeResourceLibrary(LangModuleHandle);
    LangModuleHandle = 0;
    CurrentLangID = 0;
    SetProgramFolder(QString());
    platform::SetMessageBoxHandler({});
    platform::SetUrlOpenHandler({});
    SaveSetting(ExecutableBaseName(), u"Settings"_s, u"ToolsHost"_s, QString());
}

void TestUpdateCheck::pointAt(quint16 port)
{
    m_host = u"127.0.0.1:%1"_s.arg(port);
    QVERIFY(SaveSetting(ExecutableBaseName(), u"Settings"_s, u"ToolsHost"_s, m_host));
}

void TestUpdateCheck::homePageAddress_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("host");
    const QString builtIn = ToolsHost();
    QTest::newRow("nothing stored") << QString() << builtIn;
    QTest::newRow("host and port") << u"127.0.0.1:8080"_s << u"127.0.0.1:8080"_s;
    QTest::newRow("host name") << u"tools.example.org"_s << u"tools.example.org"_s;
    QTest::newRow("a path is not a host") << u"evil.example/steal?x="_s << builtIn;
    QTest::newRow("a user name is not a host") << u"user@evil.example"_s << builtIn;
    QTest::newRow("a scheme is not a host") << u"https://evil.example"_s << builtIn;
    QTest::newRow("blanks") << u"bad host"_s << builtIn;
}

void TestUpdateCheck::homePageAddress()
{
    QFETCH(QString, stored);
    QFETCH(QString, host);
    QVERIFY(SaveSetting(ExecutableBaseName(), u"Settings"_s, u"ToolsHost"_s, stored));
    QCOMPARE(GetHomePageUrl(), u"http://"_s + host + u"/App_Quillsong.htm"_s);
}

void TestUpdateCheck::outcome_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("title"); // -1: the program's title

    QTest::newRow("newer 1.1.0") << PageWithVersion("1.1.0") << 200 << 12 << 38;
    QTest::newRow("newer 1.0.7") << PageWithVersion("1.0.7") << 200 << 12 << 38;
    QTest::newRow("newer 1.0.10, numeric not textual") << PageWithVersion("1.0.10") << 200 << 12 << 38;
    QTest::newRow("marker in upper case") << PageWithVersion("2.0.0", ">VERSION<", "HELVETICA") << 200 << 12 << 38;
    QTest::newRow("same 1.0.6") << PageWithVersion("1.0.6") << 200 << 40 << -1;
    QTest::newRow("older 1.0.5") << PageWithVersion("1.0.5") << 200 << 40 << -1;
    QTest::newRow("page shorter than 10 characters") << QByteArray("1.1.0.0.0") << 200 << 36 << -1;
    QTest::newRow("page without markers") << QByteArray("<html><body>Version 9.9.9</body></html>") << 200 << 36 << -1;
    QTest::newRow("1.1 is three characters") << PageWithVersion("1.1") << 200 << 36 << -1;
    QTest::newRow("empty last part 1.0.6.") << PageWithVersion("1.0.6.") << 200 << 36 << -1;
    QTest::newRow("empty part 1..7") << PageWithVersion("1..7") << 200 << 36 << -1;
    QTest::newRow("no digits at the place") << PageWithVersion("v1.1.0") << 200 << 36 << -1;
    QTest::newRow("page not found") << PageWithVersion("9.9.9") << 404 << 36 << -1;
    QTest::newRow("page of 50 MiB") << QByteArray() << 0 << 36 << -1; // flood, see below
}

void TestUpdateCheck::outcome()
{
    QFETCH(QByteArray, page);
    QFETCH(int, status);
    QFETCH(int, message);
    QFETCH(int, title);

    LocalHttpServer server;
    if (status == 0) {
        server.mode = LocalHttpServer::Mode::Flood;
        server.floodBytes = 50LL * 1024 * 1024;
    } else {
        server.mode = status == 200 ? LocalHttpServer::Mode::Page : LocalHttpServer::Mode::Status;
        server.status = status;
        server.page = page;
    }
    const quint16 port = server.startListening();
    QVERIFY(port != 0);
    pointAt(port);

    m_answer = platform::MbAnswerCancel;
    CheckForUpdatedVersion();

    QCOMPARE(server.requestCount(), 1);
    QVERIFY(server.lastRequest().startsWith("GET /App_Quillsong.htm HTTP/1.1\r\n"));
    QVERIFY(server.lastRequest().contains("\r\nUser-Agent: HTTP Generic\r\n"));
    QCOMPARE(m_recorded.boxes.size(), 1);
    const platform::MessageBoxCall &box = m_recorded.boxes.first();
    QCOMPARE(box.text, shown(message));
    QCOMPARE(box.title, title < 0 ? QString() : myLoadResString(title));
    QCOMPARE(box.buttons, message == 12 ? platform::MbOkCancel : platform::MbOkOnly);
    QVERIFY(m_recorded.opened.isEmpty()); // Cancel, or nothing to open
    if (status == 0)
        QVERIFY(server.bytesSent() < 20LL * 1024 * 1024);
}

void TestUpdateCheck::okOpensTheHomePage_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("OK") << int(platform::MbAnswerOk) << true;
    QTest::newRow("Cancel") << int(platform::MbAnswerCancel) << false;
}

void TestUpdateCheck::okOpensTheHomePage()
{
    QFETCH(int, answer);
    QFETCH(bool, opened);
    LocalHttpServer server;
    server.page = PageWithVersion("1.1.0");
    const quint16 port = server.startListening();
    pointAt(port);

    m_answer = static_cast<platform::MessageBoxAnswer>(answer);
    CheckForUpdatedVersion();
    QCOMPARE(m_recorded.boxes.size(), 1);
    if (opened) {
        QCOMPARE(m_recorded.opened, QList<QUrl>{QUrl(u"http://127.0.0.1:%1/App_Quillsong.htm"_s.arg(port))});
    } else {
        QVERIFY(m_recorded.opened.isEmpty());
    }
}

void TestUpdateCheck::versionWithoutDot()
{
    LocalHttpServer server;
    server.page = PageWithVersion("20240101");
    pointAt(server.startListening());

    CheckForUpdatedVersion();
    QCOMPARE(m_recorded.boxes.size(), 2);
    QCOMPARE(m_recorded.boxes.at(0).text,
             myLoadResString(3)
                 + u"5 (Invalid procedure call or argument) in procedure "
                   u"PadVersionString of Module modUpdateCheck"_s);
    QCOMPARE(m_recorded.boxes.at(0).buttons, platform::MbOkOnly);
    QCOMPARE(m_recorded.boxes.at(1).text, shown(36));
}

void TestUpdateCheck::silentServer()
{
    // A server that takes the request and never answers: the check's own time limit, run a hundred
    // times faster, ends the wait.
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::NeverAnswer;
    pointAt(server.startListening());

    const FasterDownloadClock clock(100);
    CheckForUpdatedVersion();
    QCOMPARE(clock.Asked().size(), 1);
    QCOMPARE(clock.Asked().first().timeLimit, 30s);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(m_recorded.boxes.size(), 1);
    QCOMPARE(m_recorded.boxes.first().text, shown(36));
}

void TestUpdateCheck::theWindowsAnswerWhileThePageTrickles()
{
    // Eight bytes, one every 150 ms: too short a page in the end, so message 36, as before.
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::Trickle;
    server.trickleInterval = 150ms;
    server.trickleBytes = 8;
    pointAt(server.startListening());

    // What the event loop does meanwhile: its timers fire, the cursor shows the program busy, and
    // the menu entry chosen again changes nothing.
    int ticks = 0;
    QList<int> cursors;
    QSet<qint64> sentAtTicks; // how far the page had come at each turn of the loop
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursors.append(cursor != nullptr ? cursor->shape() : -1);
        sentAtTicks.insert(server.bytesSent());
        if (ticks == 2)
            CheckForUpdatedVersion();
    });
    timer.start(20);
    CheckForUpdatedVersion();
    timer.stop();

    // The loop turned while the page came, not only once: at more than one stage of it.
    QVERIFY2(sentAtTicks.size() >= 2, qPrintable(QString::number(ticks)));
    QCOMPARE(cursors, QList<int>(cursors.size(), Qt::BusyCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(m_recorded.boxes.size(), 1);
    QCOMPARE(m_recorded.boxes.first().text, shown(36));
}

void TestUpdateCheck::noServer()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    pointAt(port);
    CheckForUpdatedVersion();
    QCOMPARE(m_recorded.boxes.size(), 1);
    QCOMPARE(m_recorded.boxes.first().text, shown(36));
}

void TestUpdateCheck::messagesNameTheHostAsked_data()
{
    QTest::addColumn<int>("langId");
    QTest::addColumn<QString>("word"); // a word of the language, so the module really spoke
    QTest::newRow("US English") << 1033 << u"available"_s;
    QTest::newRow("French") << 1036 << u"disponible"_s;
    QTest::newRow("German") << 1031 << u"verfügbar"_s;
    QTest::newRow("Spanish") << 3082 << u"reciente"_s;
    QTest::newRow("TTY English") << 33801 << u"AVAILABLE"_s;
}

// In every shipped language, both messages name the host that the setting made the check ask,
// not the built-in one, and OK opens that same host.
void TestUpdateCheck::messagesNameTheHostAsked()
{
    QFETCH(int, langId);
    QFETCH(QString, word);
    SetProgramFolder(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR"));
    CurrentLangID = langId;
    InitalizeLanguages();
    QVERIFY(LangModuleHandle > 0);
    QCOMPARE(CurrentLangID, langId);

    LocalHttpServer server;
    server.page = PageWithVersion("9.0.0");
    const quint16 port = server.startListening();
    pointAt(port);
    const QString asked = u"127.0.0.1:%1"_s.arg(port);
    CheckForUpdatedVersion();
    QCOMPARE(m_recorded.boxes.size(), 1);
    const QString update = m_recorded.boxes.first().text;
    QVERIFY2(update.contains(word), qPrintable(update));
    QVERIFY2(!update.contains(ToolsHost(), Qt::CaseInsensitive) && !update.contains(u"%1"_s), qPrintable(update));
    QCOMPARE(update, myLoadResString(12).replace(u"%1"_s, asked));
    // The question tells the user to press the OK button by the name the button really shows.
    QMessageBox box(QMessageBox::NoIcon, QString(), update, QMessageBox::Ok | QMessageBox::Cancel);
    const QString okCaption = box.button(QMessageBox::Ok)->text().remove(u'&');
    QVERIFY2(update.contains(QRegularExpression(u"\\b"_s + QRegularExpression::escape(okCaption) + u"\\b"_s)),
             qPrintable(okCaption + u" / "_s + update));
    QCOMPARE(m_recorded.opened, QList<QUrl>{QUrl(u"http://"_s + asked + u"/App_Quillsong.htm"_s)});

    // Nothing listens there any more: the other message names the same host.
    m_recorded = {};
    server.quit();
    server.wait();
    CheckForUpdatedVersion();
    QCOMPARE(m_recorded.boxes.size(), 1);
    const QString unreachable = m_recorded.boxes.first().text;
    QCOMPARE(unreachable, myLoadResString(36).replace(u"%1"_s, asked));
    QVERIFY2(!unreachable.contains(ToolsHost(), Qt::CaseInsensitive), qPrintable(unreachable));
    if (langId == 33801)
        QCOMPARE(unreachable, unreachable.toUpper());
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
