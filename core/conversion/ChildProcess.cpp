#include "conversion/ChildProcess.h"

#include "platform/FileNameBytes.h"

#include <Mortise/DescriptorPassing.h>

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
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

// `fd` moved above the standard three where it is one of them (a parent started with them closed
// gets its new descriptors there), so that giving the child its standard output and error cannot
// close it. -1, with errno set, when that fails.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// The descriptors a child starts with besides standard input: standard output and error go to
// `output`; `channel`, when it is not -1, is open as `channelTarget` too.
struct ChildFiles {
    int output = -1;
    int channel = -1;
    int channelTarget = -1;
    int socket = -1; // likewise, as `socketTarget`
    int socketTarget = -1;
    const char *folder = nullptr; // where the child starts; null: where we are
};

// Makes `fd` (close-on-exec) the child's descriptor `target`, which stays open across exec. 0, or
// the errno value. dup2 onto itself would keep close-on-exec set.
int passAs(int fd, int target)
{
    if (fd == target)
        return ::fcntl(target, F_SETFD, 0) == 0 ? 0 : errno;
    return ::dup2(fd, target) < 0 ? errno : 0;
}

// In the child between vfork and exec: only async-signal-safe calls, which change nothing of ours
// but errno. The child is ended with SIGTERM when the thread that started it ends, so a parent
// that is killed leaves no child behind to finish its work later (knotwell takes its unfinished
// file away on SIGTERM). Standard input is /dev/null, the other descriptors are those of `files`,
// it runs in the folder `files` names, and the signals we changed are the defaults again. When
// exec fails, its errno value goes up `errorPipe`.
[[noreturn]] void becomeChild(pid_t parent, const char *program, char *const argv[], char *const envp[],
                              const ChildFiles &files, int errorPipe)
{
    int error = 0;
    // Our memory is borrowed until exec: a handler of ours must not run here once signals are
    // let through again, so every signal we catch is taken back to the default (exec would).
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current { };
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool caught =
            (current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (caught)
            ::sigaction(signal, &standard, nullptr);
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        error = errno;
    // The parent may have died before the request above: then nobody is there to take the result.
    if (error == 0 && ::getppid() != parent)
        ::_exit(127);
    if (error == 0)
        ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    if (error == 0)
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (int target : {STDOUT_FILENO, STDERR_FILENO}) {
        if (error == 0)
            error = passAs(files.output, target);
    }
    // After the output: the channel's and the socket's numbers may be ones the output's file had
    // here. The pipe that tells a failed exec moves away from those numbers first, above both.
    const int highestTarget = std::max(files.channelTarget, files.socketTarget);
    if (error == 0 && (errorPipe == files.channelTarget || errorPipe == files.socketTarget)) {
        const int moved = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, highestTarget + 1);
        if (moved < 0)
            error = errno;
        else
            errorPipe = moved;
    }
    if (error == 0 && files.channel >= 0)
        error = passAs(files.channel, files.channelTarget);
    // The socket's end was put above the channel's number by the parent, so passing the channel
    // cannot have closed it.
    if (error == 0 && files.socket >= 0)
        error = passAs(files.socket, files.socketTarget);
    if (error == 0 && files.folder != nullptr && ::chdir(files.folder) != 0)
        error = errno;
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
pid_t spawnTiedToUs(const char *program, char *const argv[], char *const envp[], const ChildFiles &files)
{
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return -errno;
    errorPipe[1] = aboveStandard(errorPipe[1]);
    if (errorPipe[1] < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        return -error;
    }
    const pid_t parent = ::getpid();
    // The child borrows our memory until it execs (vfork), which spares copying our page tables
    // and the copies on write after: every signal stays blocked here meanwhile, so that no handler
    // of ours runs in the child before it has set them back to the default.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // posix_spawn would spare the copy too, but cannot ask for PR_SET_PDEATHSIG. The analyzer
    // allows only exec and _exit after vfork; becomeChild makes only async-signal-safe system
    // calls before them.
    const pid_t pid = ::vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork): see above
    if (pid == 0)
        becomeChild(parent, program, argv, envp, files, errorPipe[1]); // NOLINT(clang-analyzer-unix.Vfork)
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

// What the child wrote to the unnamed file `fd`: all of it, or its last `limit` bytes.
QByteArray readWritten(int fd, qint64 limit)
{
    QByteArray text;
    struct stat status { };
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return text;
    // Messages about a failure come last, so a long text keeps its end.
    qint64 offset = std::max<qint64>(0, status.st_size - limit);
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, got);
        offset += got;
    }
    return text;
}

// Closes `fd` when it is open and marks it closed.
void closeOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::~ChildProcess()
{
    closeFiles();
}

void ChildProcess::closeFiles()
{
    closeOpen(m_outputFd);
    closeOpen(m_channelFd);
    closeOpen(m_socketFd);
}

int ChildProcess::receiveDescriptor()
{
    return m_socketFd < 0 ? -1 : mortise::ReceiveDescriptor(m_socketFd, 0);
}

int ChildProcess::start(const QString &program, const QString &name, const QStringList &arguments,
                        const QStringList &environment)
{
    closeFiles();
    m_pid = -1;

    if ((m_channelTarget >= 0 && m_channelTarget <= STDERR_FILENO)
        || (m_socketTarget >= 0 && (m_socketTarget <= STDERR_FILENO || m_socketTarget == m_channelTarget)))
        return EBADF;
    ChildFiles files;
    // Discarded output goes to /dev/null, which reads back as empty.
    m_outputFd = files.output =
        aboveStandard(m_keepOutput ? openUnnamedTemporaryFile() : ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (files.output < 0)
        return errno;
    if (m_channelTarget >= 0) {
        m_channelFd = files.channel = aboveStandard(openUnnamedTemporaryFile());
        files.channelTarget = m_channelTarget;
        if (m_channelFd < 0) {
            const int error = errno;
            closeFiles();
            return error;
        }
    }

    // The child's end: above every number the child is given, so that passing those cannot close it.
    int childSocket = -1;
    if (m_socketTarget >= 0) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            const int error = errno;
            closeFiles();
            return error;
        }
        m_socketFd = aboveStandard(ends[0]);
        childSocket = ::fcntl(ends[1], F_DUPFD_CLOEXEC, std::max(m_channelTarget, m_socketTarget) + 1);
        const int error = errno;
        ::close(ends[1]);
        if (m_socketFd < 0 || childSocket < 0) {
            if (childSocket >= 0)
                ::close(childSocket);
            closeFiles();
            return error != 0 ? error : EBADF;
        }
        files.socket = childSocket;
        files.socketTarget = m_socketTarget;
    }

    const QByteArray folder = FileNameBytes(m_folder);
    if (!m_folder.isEmpty())
        files.folder = folder.constData();
    const QByteArray programPath = FileNameBytes(program);
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(FileNameBytes(name));
    // A joined text names the same few prompts thousands of times, each time the same shared
    // string: each is converted once, and its bytes are shared too.
    struct Converted {
        qsizetype size;
        size_t at;
    };
    std::unordered_map<const QChar *, Converted> converted;
    for (const QString &argument : arguments) {
        const auto [known, added] = converted.try_emplace(argument.constData(), Converted{argument.size(), 0});
        if (!added && known->second.size == argument.size()) {
            storage.push_back(storage[known->second.at]);
            continue;
        }
        if (added)
            known->second.at = storage.size();
        storage.push_back(FileNameBytes(argument));
    }
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    // Read only, by exec: taking the bytes as they are keeps the shared ones shared.
    for (const QByteArray &argument : storage)
        argv.push_back(const_cast<char *>(argument.constData()));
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

    const pid_t pid = spawnTiedToUs(programPath.constData(), argv.data(), envp.data(), files);
    // Only the child holds its end now: once it ends, receiveDescriptor learns that nothing more comes.
    if (childSocket >= 0)
        ::close(childSocket);
    if (pid < 0) {
        closeOpen(m_socketFd);
        return -pid;
    }
    m_pid = pid;
    return 0;
}

ProcessExit ChildProcess::wait() const
{
    ProcessExit exit;
    if (m_pid <= 0)
        return exit;
    WaitForProcess(m_pid, -1, &exit);
    if (exit.reaped)
        return exit;
    // No process descriptor to watch it through (an older system, a sandbox): our own child can
    // still be waited for by its id.
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_pid, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result == m_pid) {
        exit.reaped = true;
        exit.exited = WIFEXITED(status);
        exit.exitCode = exit.exited ? WEXITSTATUS(status) : 0;
        exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return exit;
}

QByteArray ChildProcess::output(qint64 limit) const
{
    return readWritten(m_outputFd, limit);
}

QByteArray ChildProcess::channel(qint64 limit) const
{
    return readWritten(m_channelFd, limit);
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
