#include "PulseServer.h"

#include "SpawnedProcess.h"

#include <QDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    if (m_server) {
        m_server->Signal(SIGTERM);
        m_server->Signal(SIGCONT); // a paused server hears the end only once it goes on
        m_server->Wait();
    }
}

std::optional<QString> PulseServer::Pactl(const QStringList &arguments)
{
    // By fork, not QProcess: ThreadSanitizer loses sight of this thread's locks after QProcess's
    // clone(CLONE_VM), and the sound line's threads meet this one through them.
    std::vector<std::string> argv{"pactl"};
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    testsupport::SpawnOptions options;
    options.input = std::string();
    options.errors = testsupport::Stream::Discarded;
    const testsupport::ChildEnd end = testsupport::Run(argv, options, std::chrono::seconds(10));
    if (!end.ended || end.exitCode != 0)
        return std::nullopt;
    return QString::fromStdString(end.out);
}

bool PulseServer::Start()
{
    // The server refuses to start without a home; its cookie and state go there.
    QDir().mkpath(QDir::homePath());
    testsupport::SpawnOptions options;
    options.output = testsupport::Stream::Inherited;
    options.errors = testsupport::Stream::Inherited;
    m_server = std::make_unique<testsupport::SpawnedProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                                 "--log-level=error", "--load=module-native-protocol-unix",
                                 std::string("--load=module-null-sink sink_name=") + kSink},
        options);
    if (!m_server->Started()) {
        m_server.reset();
        m_problem = QStringLiteral("pulseaudio could not be started");
        return false;
    }
    // It answers once it is up; between tries, the wait ends early should the server end instead.
    for (int attempt = 0; attempt < 100 && !Pactl({QStringLiteral("info")}); ++attempt) {
        if (m_server->EndedWithin(std::chrono::milliseconds(100))) {
            m_server.reset();
            m_problem = QStringLiteral("pulseaudio ended at its start");
            return false;
        }
    }
    const QString source = QString::fromLatin1(kSource);
    if (!Pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                QStringLiteral("master=%1.monitor").arg(QLatin1StringView(kSink)),
                QStringLiteral("source_name=") + source})
        || !Pactl({QStringLiteral("set-default-source"), source})) {
        m_problem = QStringLiteral("the line's input could not be made");
        return false;
    }
    // The first samples of a fresh server's first stream can be lost.
    QThread::msleep(1000);
    return true;
}

void PulseServer::Pause(bool paused)
{
    if (m_server)
        m_server->Signal(paused ? SIGSTOP : SIGCONT);
}

void PulseServer::Kill()
{
    if (!m_server)
        return;
    m_server->Signal(SIGKILL);
    m_server->Wait();
    m_server.reset();
}
