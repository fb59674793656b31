#include "ChildProcess.h"

#include "FileNameBytes.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// An unnamed file: nothing is left behind whatever happens to us. In memory where the system
// allows it, else in the temporary folder.
int openUnnamedTemporaryFile()
{
    if (const int fd = ::memfd_create("quillsong-child-output", MFD_CLOEXEC); fd >= 0)
        return fd;
    const QByteArray folder = FileNameBytes(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    QByteArray pattern = folder + "/quillsong-child-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.constData());
    return fd;
}

int openProcess(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// poll() with the remaining time kept across interruptions; -1: poll failed.
int pollUntilReadable(int pidfd, int32_t timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd entry{pidfd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return -1;
    }
}

void reapOwnChild(int pidfd, ProcessExit *exit)
{
    siginfo_t info{};
    int result;
    do
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    while (result < 0 && errno == EINTR);
    // ECHILD: not our child, someone else collects its status.
    if (result != 0 || info.si_pid == 0 || exit == nullptr)
        return;
    exit->reaped = true;
    exit->exited = info.si_code == CLD_EXITED;
    exit->exitCode = exit->exited ? info.si_status : 0;
    exit->signal = exit->exited ? 0 : info.si_status;
}

// In the child between fork and exec: only async-signal-safe calls. The child is ended with
// SIGTERM when the thread that started it ends, so a parent that is killed leaves no child behind
// to finish its work later (knotwell takes its unfinished file away on SIGTERM). Standard input is
// /dev/null, standard output and error go to `outputFd`, and the signals we changed are the
// defaults again. When exec fails, its errno value goes up `errorPipe`.
[[noreturn]] void becomeChild(pid_t parent, const char *program, char *const argv[], char *const envp[], int outputFd,
                              int errorPipe)
{
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        error = errno;
    // The parent may have died before the request above: then nobody is there to take the result.
    if (error == 0 && ::getppid() != parent)
        ::_exit(127);
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    if (error == 0)
        ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    if (error == 0)
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (int target : {STDOUT_FILENO, STDERR_FILENO}) {
        if (error != 0)
            break;
        // dup2 onto itself keeps close-on-exec set.
        if (outputFd == target ? ::fcntl(target, F_SETFD, 0) != 0 : ::dup2(outputFd, target) < 0)
            error = errno;
    }
    if (error == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || (input != STDIN_FILENO && (::dup2(input, STDIN_FILENO) < 0 || ::close(input) != 0)))
            error = errno;
    }
    if (error == 0) {
        ::execve(program, argv, envp);
        error = errno;
    }
    while (::write(errorPipe, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(127);
}

// Starts the child; its process id, or minus the errno value of what failed.
pid_t spawnTiedToUs(const char *program, char *const argv[], char *const envp[], int outputFd)
{
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return -errno;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(parent, program, argv, envp, outputFd, errorPipe[1]);
    const int forkError = errno;
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return -forkError;
    }
    // The pipe closes at a successful exec: nothing to read. Else the child's errno value.
    int error = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got != static_cast<ssize_t>(sizeof error))
        return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return -(error != 0 ? error : ECHILD);
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

int ChildProcess::start(const QString &program, const QString &name, const QStringList &arguments,
                        const QStringList &environment)
{
    if (m_outputFd >= 0) {
        ::close(m_outputFd);
        m_outputFd = -1;
    }
    m_pid = -1;

    m_outputFd = openUnnamedTemporaryFile();
    if (m_outputFd < 0)
        return errno;

    const QByteArray programPath = FileNameBytes(program);
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(FileNameBytes(name));
    for (const QString &argument : arguments)
        storage.push_back(FileNameBytes(argument));
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentStorage;
    for (const QString &entry : environment)
        environmentStorage.push_back(FileNameBytes(entry));
    std::vector<char *> envp;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const QByteArray existing(*entry);
        const QByteArray existingName = existing.left(existing.indexOf('=') + 1);
        const bool replaced = !existingName.isEmpty()
            && std::any_of(environmentStorage.begin(), environmentStorage.end(),
                           [&](const QByteArray &added) { return added.startsWith(existingName); });
        if (!replaced)
            envp.push_back(*entry);
    }
    for (QByteArray &added : environmentStorage)
        envp.push_back(added.data());
    envp.push_back(nullptr);

    const pid_t pid = spawnTiedToUs(programPath.constData(), argv.data(), envp.data(), m_outputFd);
    if (pid < 0)
        return -pid;
    m_pid = pid;
    return 0;
}

QByteArray ChildProcess::output(qint64 limit) const
{
    QByteArray text;
    struct stat status { };
    if (m_outputFd < 0 || ::fstat(m_outputFd, &status) != 0)
        return text;
    // Messages about a failure come last, so a long output keeps its end.
    qint64 offset = std::max<qint64>(0, status.st_size - limit);
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::pread(m_outputFd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, got);
        offset += got;
    }
    return text;
}

bool WaitForProcess(int32_t processId, int32_t timeoutMs, ProcessExit *exit)
{
    if (exit != nullptr)
        *exit = ProcessExit{};
    if (processId <= 0)
        return false;
    const int pidfd = openProcess(processId);
    if (pidfd < 0)
        return false;
    const int ready = pollUntilReadable(pidfd, timeoutMs);
    if (ready > 0)
        reapOwnChild(pidfd, exit);
    ::close(pidfd);
    return ready >= 0;
}
