/*
 * Starts a child whose output is captured in an unnamed file, and waits for a process by its id.
 * The two halves meet only in that id: start stores it, and WaitForProcess takes any id, opens a
 * descriptor for the process, polls it until the process ends or time runs out, then collects the
 * exit status if the process is our child. The usual order is start, wait, then output, since
 * reading earlier gives only what was written so far.
 */
#include "ChildProcess.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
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
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    QByteArray pattern = folder + "/quillsong-child-XXXXXX";
    // mkostemp writes the chosen name into pattern, which is why the unlink below uses the same
    // buffer.
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.constData());
    return fd;
}

int openProcess(pid_t pid)
{
    // Called by number, so no C library wrapper is needed. The descriptor keeps naming this
    // process even if its id is reused later, and it becomes readable when the process ends.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// poll() with the remaining time kept across interruptions; -1: poll failed.
int pollUntilReadable(int pidfd, int32_t timeoutMs)
{
    using clock = std::chrono::steady_clock;
    // A fixed deadline keeps signals from stretching the wait: with 500 ms asked and an
    // interruption after 200, the next poll gets about 300. A negative timeout waits without
    // limit, and 0 looks once.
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

// Called once the descriptor is readable. A null exit still collects the child, only its status is
// dropped.
void reapOwnChild(int pidfd, ProcessExit *exit)
{
    // Zeroed because WNOHANG can succeed with nothing to collect, which shows as si_pid still
    // being 0.
    siginfo_t info{};
    int result;
    do
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    while (result < 0 && errno == EINTR);
    // ECHILD: not our child, someone else collects its status.
    if (result != 0 || info.si_pid == 0 || exit == nullptr)
        return;
    exit->reaped = true;
    // si_status holds an exit code or a signal number, depending on si_code: a return of 3 gives
    // exitCode 3 and signal 0, a SIGKILL gives exitCode 0 and signal 9.
    exit->exited = info.si_code == CLD_EXITED;
    exit->exitCode = exit->exited ? info.si_status : 0;
    exit->signal = exit->exited ? 0 : info.si_status;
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
    // Set before anything can fail, so an early return never leaves the previous child's id
    // behind.
    m_pid = -1;

    m_outputFd = openUnnamedTemporaryFile();
    if (m_outputFd < 0)
        return errno;

    const QByteArray programPath = QFile::encodeName(program);
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(name));
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    // These pointers borrow from storage, which is complete by now and outlives the spawn. The
    // closing null marks the end of the list.
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentStorage;
    for (const QString &entry : environment)
        environmentStorage.push_back(QFile::encodeName(entry));
    std::vector<char *> envp;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const QByteArray existing(*entry);
        // Comparing up to and including the equals sign keeps "PATH=" from matching an added
        // "PATHEXT=x".
        const QByteArray existingName = existing.left(existing.indexOf('=') + 1);
        const bool replaced = !existingName.isEmpty() && std::any_of(environmentStorage.begin(), environmentStorage.end(),
                                          [&](const QByteArray &added) { return added.startsWith(existingName); });
        if (!replaced)
            envp.push_back(*entry);
    }
    for (QByteArray &added : environmentStorage)
        envp.push_back(added.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int result = ::posix_spawn_file_actions_init(&actions);
    if (result != 0)
        return result;
    // posix_spawn functions return the error number instead of setting errno, so result is passed
    // on, and the first failure skips the remaining steps.
    result = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (result == 0)
        result = ::posix_spawn_file_actions_adddup2(&actions, m_outputFd, STDOUT_FILENO);
    if (result == 0)
        result = ::posix_spawn_file_actions_adddup2(&actions, m_outputFd, STDERR_FILENO);
    pid_t pid = -1;
    if (result == 0)
        result = ::posix_spawn(&pid, programPath.constData(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (result == 0)
        m_pid = pid;
    return result;
}

// The limit picks the starting point from the size at the call: 3000 bytes with a limit of 1000
// start at 2000. Reading then runs to the end of the file, at an offset of its own that does not
// move the child's.
QByteArray ChildProcess::output(qint64 limit) const
{
    QByteArray text;
    struct stat status {};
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

// False means the process could not be watched: an id of 0 or less, one that cannot be opened, or
// a failed poll. True also covers a timeout, so a caller tells an ended child by exit->reaped,
// which stays false for a process that is not our child.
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
