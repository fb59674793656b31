// The bounded page download against a real HTTP server on 127.0.0.1.
#include "FasterDownloadClock.h"
#include "LocalHttpServer.h"
#include "gui/PageDownload.h"
#include "gui/UpdateCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

QUrl PageUrl(quint16 port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/App_Quillsong.htm").arg(port));
}

long MaxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestPageDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsWholePageWithOurUserAgent();
    void pageAtTheCapIsRead();
    void errorStatusIsUnreadable();
    void silentServerTimesOut();
    void tricklingServerIsCutAtTheTimeLimit();
    void theVersionCheckGivesUpAfterThirtySeconds();
    void floodIsCutAtTheCap();
    void announcedOversizeIsRefused();
    void noServer();
};

void TestPageDownload::initTestCase()
{
    // A proxy from the environment must not stand between the test and its server.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestPageDownload::readsWholePageWithOurUserAgent()
{
    LocalHttpServer server;
    // Long blank stretches and a page of several reads must come through whole.
    server.page = "<html>" + QByteArray(5000, ' ') + ">version<" + QByteArray(3000, ' ') + "end</html>";
    const quint16 port = server.startListening();
    QVERIFY(port != 0);

    const PageDownload result = DownloadPage(PageUrl(port), "HTTP Generic");
    QVERIFY(result.ok);
    QCOMPARE(result.body, server.page);
    const QByteArray request = server.lastRequest();
    QVERIFY2(request.startsWith("GET /App_Quillsong.htm HTTP/1.1\r\n"), request.constData());
    QVERIFY2(request.contains("\r\nUser-Agent: HTTP Generic\r\n"), request.constData());
}

void TestPageDownload::pageAtTheCapIsRead()
{
    LocalHttpServer server;
    server.page = QByteArray(qsizetype{1024} * 1024, 'a');
    const quint16 port = server.startListening();
    const PageDownload result = DownloadPage(PageUrl(port), "HTTP Generic");
    QVERIFY(result.ok);
    QCOMPARE(result.body.size(), 1024 * 1024);
}

void TestPageDownload::errorStatusIsUnreadable()
{
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::Status;
    server.status = 404;
    server.page = "<html>>version<Helvetica\">9.9.9</html>";
    const quint16 port = server.startListening();
    QVERIFY(!DownloadPage(PageUrl(port), "HTTP Generic").ok);
    QCOMPARE(server.requestCount(), 1);
}

void TestPageDownload::silentServerTimesOut()
{
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::NeverAnswer;
    const quint16 port = server.startListening();
    PageDownloadLimits limits;
    limits.timeLimit = 300ms;
    QVERIFY(!DownloadPage(PageUrl(port), "HTTP Generic", limits).ok);
    QCOMPARE(server.requestCount(), 1);
}

void TestPageDownload::tricklingServerIsCutAtTheTimeLimit()
{
    // A byte every 200 ms never leaves the connection idle for long: only a limit on the whole
    // transfer ends it before the server is through, two minutes later, with a page that would
    // count as read.
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::Trickle;
    server.trickleInterval = 200ms;
    server.trickleBytes = 600;
    const quint16 port = server.startListening();
    PageDownloadLimits limits;
    limits.timeLimit = 1500ms;

    QElapsedTimer clock;
    clock.start();
    const PageDownload result = DownloadPage(PageUrl(port), "HTTP Generic", limits);
    const qint64 took = clock.elapsed();
    QVERIFY(!result.ok);
    // Not sooner than the limit (a coarse timer may fire up to 5 % early).
    QVERIFY2(took >= 1400, qPrintable(QString::number(took)));
    QVERIFY(server.bytesSent() > 0); // it did send: the limit, not silence, ended it
}

void TestPageDownload::theVersionCheckGivesUpAfterThirtySeconds()
{
    // The version check's own download against a server that sends a byte every 100 ms for a
    // minute: it asks for the whole download to end at 30 seconds (and for at most a mebibyte of
    // page), and at that limit, run a hundred times faster, it ends with the page unread.
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::Trickle;
    server.trickleInterval = 100ms;
    server.trickleBytes = 600;
    const quint16 port = server.startListening();

    const FasterDownloadClock clock(100);
    const QString page = GetUrlText(PageUrl(port).toString());
    QVERIFY2(page.isEmpty(), qPrintable(page));
    QCOMPARE(clock.Asked().size(), 1);
    QCOMPARE(clock.Asked().first().timeLimit, 30s);
    QCOMPARE(clock.Asked().first().maxBytes, qint64{1024} * 1024);
    QCOMPARE(server.requestCount(), 1);
}

void TestPageDownload::floodIsCutAtTheCap()
{
    LocalHttpServer server;
    server.mode = LocalHttpServer::Mode::Flood;
    server.floodBytes = 50LL * 1024 * 1024;
    const quint16 port = server.startListening();

    const long before = MaxResidentKiB();
    const PageDownload result = DownloadPage(PageUrl(port), "HTTP Generic");
    const long grownKiB = MaxResidentKiB() - before;
    QVERIFY(!result.ok);
    QVERIFY(result.body.isEmpty());
    // The reader stopped early: what the server got rid of is what the socket buffers held.
    QVERIFY(server.bytesSent() > 1024LL * 1024);
    QVERIFY2(server.bytesSent() < 20LL * 1024 * 1024, qPrintable(QString::number(server.bytesSent())));
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(grownKiB < 16L * 1024, qPrintable(QString::number(grownKiB)));
#else
    Q_UNUSED(grownKiB); // the sanitizer keeps freed memory in quarantine, so the figure means nothing there
#endif
}

void TestPageDownload::announcedOversizeIsRefused()
{
    LocalHttpServer server;
    server.page = QByteArray(1024 * 1024 + 1, 'b');
    const quint16 port = server.startListening();
    QVERIFY(!DownloadPage(PageUrl(port), "HTTP Generic").ok);
}

void TestPageDownload::noServer()
{
    // A port that was free a moment ago: nothing listens there now.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QVERIFY(!DownloadPage(PageUrl(port), "HTTP Generic").ok);
    QVERIFY(!DownloadPage(QUrl(QStringLiteral("http://quillsong-test.invalid/App_Quillsong.htm")), "HTTP Generic").ok);
}

QTEST_GUILESS_MAIN(TestPageDownload)
#include "tst_pagedownload.moc"
