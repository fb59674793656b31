/*
 * Launches a PulseAudio daemon as a child process and sets it up through separate pactl runs. The
 * child's process id is the state the methods share: a positive value means a child still to be
 * signalled and reaped, -1 means none. Start() must succeed before sound can flow; after that
 * either Kill() or the destructor ends the child.
 */
#include "PulseServer.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<QString> PulseServer::Pactl(const QStringList &arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    // A pactl that cannot be started also ends here, since the wait then returns false.
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

bool PulseServer::Start()
{
    // The server refuses to start without a home; its cookie and state go there.
    QDir().mkpath(QDir::homePath());
    const QByteArray sink = QByteArrayLiteral("module-null-sink sink_name=") + kSink;
    const QByteArray load = QByteArrayLiteral("--load=") + sink;
    const char *argv[] = {"pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "--log-target=stderr",
                          "--log-level=error",
                          "--load=module-native-protocol-unix",
                          load.constData(),
                          nullptr};
    // Spawned directly, so its id is the server's own and Kill() reaches the server itself.
    if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
        // A failed spawn leaves the id unspecified, and the destructor would signal whatever it
        // held.
        m_pid = -1;
        m_problem = QStringLiteral("pulseaudio could not be started");
        return false;
    }
    // The pauses add up to at most 10 seconds, besides the time pactl itself takes.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Pactl({QStringLiteral("info")}))
            break;
        // With WNOHANG this gives 0 while the server runs; its id comes back once it has ended and
        // been reaped, after which that id must not be signalled.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            m_problem = QStringLiteral("pulseaudio ended at its start");
            return false;
        }
        QThread::msleep(100);
    }
    const QString source = QString::fromLatin1(kSource);
    // Gives master=line.monitor and source_name=linein; the source must exist before it can become
    // the default.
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

void PulseServer::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}
