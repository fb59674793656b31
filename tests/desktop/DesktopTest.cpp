// The real window program on a desktop: an X server of its own (Xvfb, a free display found with
// -displayfd), a real window manager (openbox), and the program driven and looked at from outside
// with xdotool, xprop, xwininfo and xclip, as a user would see it.
#include "LocalHttpServer.h"
#include "SpawnedProcess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// The designed client area, 9810 x 4305 twips, at 96 dots per inch.
constexpr int kClientWidth = 654;
constexpr int kClientHeight = 287;

QString builtProgram()
{
    return qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + u"/Quillsong"_s;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs one of the X tools and gives its standard output.
QByteArray tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

int number(const QByteArray &text, const char *label)
{
    const QRegularExpression pattern(QRegularExpression::escape(QLatin1StringView(label)) + u"\\s*(-?\\d+)"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toInt() : -99999;
}

// The height of the program's menu bar as this display draws it, from an independent one.
int menuBarHeight()
{
    QMenuBar bar;
    bar.addMenu(u"File"_s);
    bar.addMenu(u"Help"_s);
    return bar.sizeHint().height();
}

// Where the program's "Help" menu title lies in its window, from an independent menu bar.
QPoint helpMenuTitle()
{
    QMenuBar bar;
    bar.addMenu(u"File"_s);
    bar.addAction(u"Sound"_s); // the sound window's entry stands between the two menus
    QAction *help = bar.addMenu(u"Help"_s)->menuAction();
    bar.resize(bar.sizeHint().width() + 200, bar.sizeHint().height());
    return bar.actionGeometry(help).center();
}

// One start of the real program, in a home and configuration folder of its own.
class Program {
public:
    explicit Program(const QString &name)
        : m_root(QDir::tempPath() + u'/' + name)
    {
        for (const char *folder : {"home", "config", "runtime"})
            QDir().mkpath(m_root + u'/' + QLatin1StringView(folder));
        QFile::setPermissions(m_root + u"/runtime"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QString root() const { return m_root; }
    QString settingsFile() const { return m_root + u"/config/Quillsong/Quillsong.ini"_s; }
    QString outputFile() const { return m_root + u"/home/TTYOutput.wav"_s; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

    void storeSettings(const QByteArray &values)
    {
        QDir().mkpath(m_root + u"/config/Quillsong"_s);
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\n" + values);
    }

    QString setting(const QString &key) const
    {
        for (const QByteArray &line : readFile(settingsFile()).split('\n')) {
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
        }
        return u"<none>"_s;
    }

    // A variable the next start gets on top of the others.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }

    // A desktop font of `points`, set as a KDE desktop sets it: Qt reads it from kdeglobals there.
    void setDesktopFont(int points)
    {
        QDir().mkpath(m_root + u"/config"_s);
        QFile file(m_root + u"/config/kdeglobals"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nfont=DejaVu Sans," + QByteArray::number(points) + ",-1,5,50,0,0,0,0,0\n");
        setVariable(u"XDG_CURRENT_DESKTOP"_s, u"KDE"_s);
        setVariable(u"KDE_SESSION_VERSION"_s, u"5"_s);
    }

    // The environment of a start: a local session in this program's own folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto variable = m_variables.begin(); variable != m_variables.end(); ++variable)
            environment.insert(variable.key(), variable.value());
        for (const char *name : {"SSH_CONNECTION", "SSH_CLIENT", "XRDP_SESSION"})
            environment.remove(QLatin1StringView(name));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"HOME"_s, m_root + u"/home"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, m_root + u"/config"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_root + u"/runtime"_s);
        return environment;
    }

    // Starts the program and waits until its window is shown and start-up has stored the settings.
    bool start(const QString &program)
    {
        m_process.setProcessEnvironment(environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
        if (!m_process.waitForStarted())
            return false;
        bool framed = false;
        // The time is a guard against a hang only: the window shows on any machine.
        const bool settled = QTest::qWaitFor(
            [&] {
                if (m_process.state() != QProcess::Running)
                    return true;
                const QByteArray found =
                    tool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid())});
                if (found.trimmed().isEmpty() || !readFile(settingsFile()).contains("EXEPath="))
                    return false;
                m_window = QString::fromUtf8(found.split('\n').first().trimmed());
                // The window manager has framed it once it announced the frame.
                framed = !xprop(u"_NET_FRAME_EXTENTS"_s).contains("not found");
                return framed;
            },
            30000);
        return settled && framed;
    }

    QByteArray xprop(const QString &property) const { return tool(u"xprop"_s, {u"-id"_s, m_window, property}); }

    // The program started once more while this start runs; the exit status of that second start.
    int startAgain(const QString &program)
    {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        again.start(program, {});
        if (!again.waitForFinished(20000) || again.exitStatus() != QProcess::NormalExit) {
            again.kill();
            again.waitForFinished();
            return -1;
        }
        return again.exitCode();
    }

    QString windowId() const { return m_window; }

    // The program's own X window: the client area with the menu bar, in screen coordinates.
    QRect window() const
    {
        const QByteArray info = tool(u"xwininfo"_s, {u"-id"_s, m_window});
        return {number(info, "Absolute upper-left X:"), number(info, "Absolute upper-left Y:"), number(info, "Width:"),
                number(info, "Height:")};
    }

    // The window with the frame the window manager drew around it.
    QRect frame() const { return frameOf(m_window); }

    // Any X window `id` with its frame; empty while the window manager has not framed it.
    static QRect frameOf(const QString &id)
    {
        const QStringList extents =
            QString::fromUtf8(tool(u"xprop"_s, {u"-id"_s, id, u"_NET_FRAME_EXTENTS"_s})).section(u'=', 1).split(u',');
        if (extents.size() != 4)
            return {};
        const QByteArray info = tool(u"xwininfo"_s, {u"-id"_s, id});
        const QRect window(number(info, "Absolute upper-left X:"), number(info, "Absolute upper-left Y:"),
                           number(info, "Width:"), number(info, "Height:"));
        return window.adjusted(-extents[0].toInt(), -extents[2].toInt(), extents[1].toInt(), extents[3].toInt());
    }

    // The shown windows of the program other than its main window.
    QStringList otherWindows() const
    {
        QStringList others;
        const QByteArray found =
            tool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_process.processId())});
        for (const QByteArray &id : found.trimmed().split('\n')) {
            if (!id.isEmpty() && QString::fromUtf8(id) != m_window)
                others.append(QString::fromUtf8(id));
        }
        return others;
    }

    // A click at `point` of the program's window.
    void click(QPoint point)
    {
        tool(u"xdotool"_s,
             {u"mousemove"_s, u"--window"_s, m_window, QString::number(point.x()), QString::number(point.y())});
        tool(u"xdotool"_s, {u"click"_s, u"1"_s});
    }

    // How many windows of the program are shown.
    int shownWindows() const
    {
        const QByteArray found =
            tool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_process.processId())});
        return static_cast<int>(found.trimmed().split('\n').size());
    }

    void keys(const QStringList &keys)
    {
        tool(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, m_window});
        tool(u"xdotool"_s, QStringList{u"key"_s, u"--clearmodifiers"_s} + keys);
    }

    void type(const QString &text) { tool(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"30"_s, text}); }

    // "E&xit", as the user presses it.
    bool exit()
    {
        keys({u"alt+x"_s});
        return m_process.waitForFinished(20000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    QString m_root;
    QProcess m_process;
    QString m_window;
    QHash<QString, QString> m_variables;
};

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QProcess m_windowManager;

private slots:
    void initTestCase()
    {
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start(u"openbox"_s, {u"--config-file"_s, qEnvironmentVariable("QUILLSONG_OPENBOX_RC")});
        QVERIFY(m_windowManager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(tool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains("window id"),
                                 20000);
    }

    void cleanupTestCase()
    {
        m_windowManager.terminate();
        m_windowManager.waitForFinished();
    }

    // Nothing stored, and stored numbers that no window can have, which count as nothing stored.
    void theDesignedClientAreaWhereTheWindowManagerPutsIt_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("first start") << QByteArray();
        QTest::newRow("unusable numbers")
            << QByteArray("FormLeft=nan\nFormTop=inf\nFormWidth=1e30\nFormHeight=99999999\n");
    }

    void theDesignedClientAreaWhereTheWindowManagerPutsIt()
    {
        QFETCH(QByteArray, stored);
        Program quillsong(QString::fromUtf8(QTest::currentDataTag()));
        if (!stored.isEmpty())
            quillsong.storeSettings(stored);
        QVERIFY(quillsong.start(builtProgram()));
        const QRect window = quillsong.window();
        QCOMPARE(window.size(), QSize(kClientWidth, kClientHeight + menuBarHeight()));
        // No position of its own: the window manager chose the place (this one centres).
        const QByteArray hints = quillsong.xprop(u"WM_NORMAL_HINTS"_s);
        QVERIFY2(!hints.contains("location"), hints.constData());
        const QRect frame = quillsong.frame();
        QVERIFY(qAbs(frame.left() - (kScreenWidth - frame.width()) / 2) <= 1);
        QVERIFY(qAbs(frame.top() - (kScreenHeight - frame.height()) / 2) <= 1);
        QCOMPARE(quillsong.setting(u"FormWidth"_s), u"9930"_s);
        QCOMPARE(quillsong.setting(u"FormHeight"_s), u"4995"_s);
        // Start-up stores no place the window manager has not chosen: a program killed before its
        // exit pins nothing.
        if (stored.isEmpty())
            QCOMPARE(quillsong.setting(u"FormLeft"_s), u"<none>"_s);

        QVERIFY(quillsong.exit());
        // The exit stores where the window really was.
        QCOMPARE(quillsong.setting(u"FormLeft"_s), QString::number(frame.left() * 15));
        QCOMPARE(quillsong.setting(u"FormTop"_s), QString::number(frame.top() * 15));
        QCOMPARE(quillsong.setting(u"FormWidth"_s), u"9930"_s);
        QCOMPARE(quillsong.setting(u"FormHeight"_s), u"4995"_s);
    }

    void aMaximisedGeometryFromABiggerScreenFitsThisOne()
    {
        // Saved while maximised on 3840 x 2160 pixels.
        Program quillsong(u"bigger screen"_s);
        quillsong.storeSettings("FormLeft=-120\nFormTop=-120\nFormWidth=57840\nFormHeight=32520\n");
        QVERIFY(quillsong.start(builtProgram()));
        const QRect frame = quillsong.frame();
        QVERIFY2(
            QRect(0, 0, kScreenWidth, kScreenHeight).contains(frame),
            qPrintable(u"frame %1,%2 %3x%4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        QVERIFY(quillsong.exit()); // the keyboard reaches "E&xit", and the window is gone
        QVERIFY(quillsong.setting(u"FormWidth"_s).toInt() <= kScreenWidth * 15);
        QVERIFY(quillsong.setting(u"FormHeight"_s).toInt() <= kScreenHeight * 15);
        QVERIFY(quillsong.setting(u"FormTop"_s).toInt() >= 0);
    }

    // The Help window as designed is 627 x 536 pixels at 96 dots per inch: more than half this
    // screen's height, so twice the scale or a large desktop font takes it past the screen unless it
    // is fitted, its frame and title bar included.
    void theHelpWindowFitsTheScreen_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("points");
        QTest::newRow("scale 2") << u"2"_s << 0;
        QTest::newRow("scale 2, 20 pt font") << u"2"_s << 20;
        QTest::newRow("20 pt font") << u"1"_s << 20;
    }

    void theHelpWindowFitsTheScreen()
    {
        QFETCH(QString, scale);
        QFETCH(int, points);
        Program quillsong(u"help at scale "_s + QString::fromUtf8(QTest::currentDataTag()));
        quillsong.setVariable(u"QT_SCALE_FACTOR"_s, scale);
        if (points > 0)
            quillsong.setDesktopFont(points);
        QVERIFY(quillsong.start(builtProgram()));
        quillsong.keys({u"F1"_s});
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT(quillsong.otherWindows().size() == 1
                                     && !(frame = Program::frameOf(quillsong.otherWindows().constFirst())).isEmpty(),
                                 20000);
        // Where the window manager lets windows go: the whole screen here, less any panel.
        const QStringList area =
            QString::fromUtf8(tool(u"xprop"_s, {u"-root"_s, u"_NET_WORKAREA"_s})).section(u'=', 1).split(u',');
        QVERIFY(area.size() >= 4);
        const QRect available(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt());
        QVERIFY2(available.contains(frame),
                 qPrintable(u"frame %1,%2 %3x%4 in %5x%6"_s.arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(available.width())
                                .arg(available.height())));
        // Fitted, not shrunk to nothing: the page keeps most of the screen's height.
        QVERIFY(frame.height() > available.height() / 2);
        QVERIFY(quillsong.exit());
    }

    void anUpdateWhileRunningKeepsTheSettingsWhereTheyWere()
    {
        Program quillsong(u"updated"_s);
        const QString folder = quillsong.root() + u"/program folder"_s;
        const QString program = folder + u"/Quillsong"_s;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(builtProgram(), program));
        QVERIFY(quillsong.start(program));
        const QRect frame = quillsong.frame();

        // The update: the running file is replaced by a new one under the same name.
        QVERIFY(QFile::remove(program));
        QVERIFY(QFile::copy(builtProgram(), program));
        const QString running = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(quillsong.pid()));
        QVERIFY2(running.endsWith(u" (deleted)"_s), qPrintable(running));

        QVERIFY(quillsong.exit());
        QCOMPARE(QDir(quillsong.root() + u"/config"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{u"Quillsong"_s});
        QCOMPARE(quillsong.setting(u"FormLeft"_s), QString::number(frame.left() * 15));
        QCOMPARE(quillsong.setting(u"EXEPath"_s), folder);
    }

    // A second start ends at once with status 0 and brings the running window back: restored from
    // minimised, mapped, and the active window.
    void aSecondStartBringsTheFirstWindowForward()
    {
        Program quillsong(u"second start"_s);
        QVERIFY(quillsong.start(builtProgram()));
        tool(u"xdotool"_s, {u"windowminimize"_s, u"--sync"_s, quillsong.windowId()});
        QTRY_VERIFY_WITH_TIMEOUT(quillsong.xprop(u"WM_STATE"_s).contains("Iconic"), 10000);
        QVERIFY(quillsong.xprop(u"_NET_WM_STATE"_s).contains("_NET_WM_STATE_HIDDEN"));
        QVERIFY(tool(u"xdotool"_s, {u"getactivewindow"_s}).trimmed() != quillsong.windowId().toUtf8());

        QCOMPARE(quillsong.startAgain(builtProgram()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(quillsong.xprop(u"WM_STATE"_s).contains("Normal"), 10000);
        QVERIFY(!quillsong.xprop(u"_NET_WM_STATE"_s).contains("_NET_WM_STATE_HIDDEN"));
        QVERIFY(tool(u"xwininfo"_s, {u"-id"_s, quillsong.windowId()}).contains("IsViewable"));
        QTRY_COMPARE_WITH_TIMEOUT(tool(u"xdotool"_s, {u"getactivewindow"_s}).trimmed(), quillsong.windowId().toUtf8(),
                                  10000);
        QVERIFY(quillsong.exit()); // and it is the same program, answering the keyboard
    }

    // While the version check waits for a slow home page, the window answers the keyboard: a text
    // typed and converted then is in the WAV file before the page is through.
    void theWindowAnswersWhileTheVersionCheckWaits()
    {
        LocalHttpServer server;
        server.mode = LocalHttpServer::Mode::Trickle;
        server.trickleInterval = std::chrono::milliseconds(500);
        server.trickleBytes = 30; // fifteen seconds, then too short a page: message 36
        const quint16 port = server.startListening();
        QVERIFY(port != 0);

        Program quillsong(u"version check"_s);
        quillsong.storeSettings("ToolsHost=127.0.0.1:" + QByteArray::number(port) + '\n');
        QVERIFY(quillsong.start(builtProgram()));
        quillsong.keys({u"Tab"_s}); // from "&Browse..." to the text
        quillsong.click(helpMenuTitle());
        QTRY_COMPARE_WITH_TIMEOUT(quillsong.shownWindows(), 2, 10000); // the menu is open
        quillsong.keys({u"Up"_s, u"Return"_s});                        // its last entry: "Check for updated version"
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);

        quillsong.type(u"HI"_s);
        quillsong.keys({u"alt+c"_s});
        QTRY_VERIFY_WITH_TIMEOUT(readFile(quillsong.outputFile()).startsWith("RIFF"), 10000);
        QCOMPARE(quillsong.shownWindows(), 1); // the outcome of the check is not there yet
        const QByteArray decoded =
            tool(u"minimodem"_s, {u"--rx"_s, u"-q"_s, u"tdd"_s, u"-f"_s, quillsong.outputFile()});
        QCOMPARE(decoded.simplified(), QByteArray("HI"));

        // Then the check ends as it always did: the page was too short to name a version.
        QTRY_COMPARE_WITH_TIMEOUT(quillsong.shownWindows(), 2, 30000);
        tool(u"xdotool"_s, {u"key"_s, u"Return"_s});
        QTRY_COMPARE_WITH_TIMEOUT(quillsong.shownWindows(), 1, 10000);

        // "E&xit" while a second check waits ends the program at once, as ever.
        quillsong.click(helpMenuTitle());
        QTRY_COMPARE_WITH_TIMEOUT(quillsong.shownWindows(), 2, 10000);
        quillsong.keys({u"Up"_s, u"Return"_s});
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
        QVERIFY(quillsong.exit());
    }

    void theWavStaysOnTheClipboardAfterTheProgramEnds()
    {
        QProcess keeper;
        keeper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keeper.start(qEnvironmentVariable("QUILLSONG_CLIPBOARD_KEEPER"), {});
        QVERIFY(keeper.waitForReadyRead(20000));
        QCOMPARE(keeper.readLine().trimmed(), QByteArray("ready"));

        Program quillsong(u"clipboard"_s);
        QVERIFY(quillsong.start(builtProgram()));
        quillsong.keys({u"Tab"_s}); // from "&Browse..." to the text
        quillsong.type(u"HELLO 123"_s);
        quillsong.keys({u"alt+c"_s});
        QTRY_VERIFY_WITH_TIMEOUT(
            tool(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"TARGETS"_s, u"-o"_s}).contains("audio/wav"),
            30000);
        const QByteArray wav = readFile(quillsong.outputFile());
        QVERIFY(wav.startsWith("RIFF"));

        QVERIFY(quillsong.exit());
        // The manager takes the clipboard over once the program's windows are gone.
        QByteArray pasted;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(pasted = tool(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"audio/wav"_s, u"-o"_s})).isEmpty(),
            10000);
        QCOMPARE(pasted.size(), wav.size());
        QVERIFY(pasted == wav);

        // And it is still the text as a TTY hears it.
        const QString pastedFile = quillsong.root() + u"/pasted.wav"_s;
        QFile file(pastedFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pasted);
        file.close();
        const QByteArray decoded = tool(u"minimodem"_s, {u"--rx"_s, u"-q"_s, u"tdd"_s, u"-f"_s, pastedFile});
        QCOMPARE(decoded.simplified(), QByteArray("HELLO 123"));

        keeper.terminate();
        keeper.waitForFinished();
    }
};

namespace {

// Xvfb on a display number that no other server uses: it picks one and writes it to a pipe.
std::unique_ptr<testsupport::SpawnedProcess> startXServer()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return nullptr;
    ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC); // the server has only the end it writes to
    const std::string screen = std::to_string(kScreenWidth) + 'x' + std::to_string(kScreenHeight) + "x24";
    testsupport::SpawnOptions ownStreams;
    ownStreams.output = testsupport::Stream::Inherited;
    ownStreams.errors = testsupport::Stream::Inherited;
    // The writing end is inherited across the exec, under its own number.
    auto server = std::make_unique<testsupport::SpawnedProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen, "-nolisten",
                                 "tcp"},
        ownStreams);
    ::close(pipeFds[1]);
    std::string display;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipeFds[0]);
    if (!server->Started() || display.empty())
        return nullptr;
    // Before the application and any thread of it starts.
    ::setenv("DISPLAY", (':' + display).c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    return server;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<testsupport::SpawnedProcess> xserver = startXServer();
    if (!xserver) {
        std::fprintf(stderr, "desktop_test: Xvfb did not start\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1); // NOLINT(concurrency-mt-unsafe): no thread runs yet
    int status = 1;
    {
        QApplication app(argc, argv);
        DesktopTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    xserver->Signal(SIGTERM);
    xserver->Wait();
    return status;
}

#include "DesktopTest.moc"
