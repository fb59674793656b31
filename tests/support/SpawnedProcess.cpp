/*
 * Forks children for the tests and collects how they ended. Both constructors turn their work into
 * a callable for start(), which makes the stream files before the fork and connects them in the
 * child before the work runs. In the parent, the waits pass the status of an ended child to
 * finish(), which marks it reaped and reads the captured files into m_end. From then on the pid
 * may belong to another process, so the methods check m_reaped before they signal or wait.
 */
#include "SpawnedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

extern char **environ; // NOLINT(readability-redundant-declaration): unistd.h declares it only with _GNU_SOURCE

namespace testsupport {

namespace {

    // A file for a captured stream, made before the fork so that the child only opens it.
    std::string captureFile()
    {
        const char *tmp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): nothing sets it meanwhile
        std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/child-stream.XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0)
            return {};
        ::close(fd);
        return path;
    }

    // The file the child reads as its input, written before the fork; empty when it cannot be made.
    std::string inputFile(const std::string &text)
    {
        std::string path = captureFile();
        if (path.empty())
            return {};
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the check, because buffered bytes may reach the disk only now and a failed
        // write shows in the stream's state only afterwards.
        out.close();
        if (!out) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }

    // Reads a captured stream whole and deletes its file. An empty path, as for a stream that was
    // not captured, gives empty text.
    std::string takeFile(const std::string &path)
    {
        if (path.empty())
            return {};
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ::unlink(path.c_str());
        return text.str();
    }

    // The test's environment with the assignments of `extra` added, each replacing its name.
    std::vector<std::string> mergedEnvironment(const std::vector<std::string> &extra)
    {
        std::vector<std::string> merged;
        for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string assignment(*entry);
            // The name keeps its '=' so that only whole names match: "HOME=" is replaced by
            // "HOME=/elsewhere" but not by "HOMEDIR=/x".
            const std::string name = assignment.substr(0, assignment.find('=') + 1);
            if (std::none_of(extra.begin(), extra.end(),
                             [&](const std::string &added) { return added.starts_with(name); }))
                merged.push_back(assignment);
        }
        merged.insert(merged.end(), extra.begin(), extra.end());
        return merged;
    }

    // Builds the null-terminated array that exec expects. The pointers lead into `strings`, which
    // must stay alive and unchanged as long as the array is used.
    std::vector<char *> pointersTo(std::vector<std::string> &strings)
    {
        std::vector<char *> pointers;
        pointers.reserve(strings.size() + 1);
        for (std::string &text : strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // In the child, before its work: only calls that are safe after a fork of a threaded process.
    bool pointStream(int target, Stream stream, const std::string &path, int pipeEnd)
    {
        int fd = -1;
        switch (stream) {
        case Stream::Inherited:
            return true;
        case Stream::Captured:
            fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            break;
        case Stream::Discarded:
            fd = ::open("/dev/null", O_WRONLY);
            break;
        case Stream::ClosedPipe:
            fd = pipeEnd;
            break;
        }
        // A pipe that could not be made arrives here as -1 and fails like a file that did not
        // open, so the child exits instead of running with the wrong stream.
        return fd >= 0 && ::dup2(fd, target) == target;
    }

    // Kills `pid` unless cancelled before `limit`: the guard of a wait that cannot time out itself.
    class HangGuard {
    public:
        HangGuard(pid_t pid, std::chrono::milliseconds limit)
            : m_thread([this, pid, limit] {
                std::unique_lock<std::mutex> lock(m_mutex);
                // False only when the limit passed with m_done still unset. A Cancel() that came
                // before the wait began is seen at once through the predicate, so its notification
                // cannot be missed.
                if (!m_cancelled.wait_for(lock, limit, [this] { return m_done; })) {
                    m_fired = true;
                    ::kill(pid, SIGKILL);
                }
            })
        {
        }
        ~HangGuard() { Cancel(); }
        HangGuard(const HangGuard &) = delete;
        HangGuard &operator=(const HangGuard &) = delete;

        // Whether it had to kill.
        bool Cancel()
        {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true;
            }
            m_cancelled.notify_all();
            if (m_thread.joinable())
                m_thread.join();
            // Read without the lock, since the thread has been joined and nothing else writes it.
            // A second call, such as the destructor's, skips the join and gives the same answer.
            return m_fired;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cancelled;
        bool m_done = false;
        bool m_fired = false;
        // Declared last so that the mutex, the condition and both flags exist before the thread
        // starts using them.
        std::thread m_thread;
    };

    // Waits without a limit, going on after an interrupting signal; -1 means that waitpid itself
    // failed. With WUNTRACED in `flags` it also returns for a stopped child, which is then not
    // reaped.
    int blockingWait(pid_t pid, int flags)
    {
        int status = 0;
        while (::waitpid(pid, &status, flags) < 0) {
            if (errno != EINTR)
                return -1;
        }
        return status;
    }

} // namespace

SpawnedProcess::SpawnedProcess(const std::vector<std::string> &argv, const SpawnOptions &options)
{
    if (argv.empty())
        return;
    // All strings and pointer arrays are built before the fork, because allocating in the child of
    // a threaded process could block on a lock that another thread held at the fork.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char *> args = pointersTo(arguments);
    std::vector<char *> envp = pointersTo(environment);
    // execvpe returns only when it fails; start() then ends the child with 127.
    start([&] { ::execvpe(args[0], args.data(), envp.data()); }, options);
}

SpawnedProcess::SpawnedProcess(const std::function<int()> &body, const SpawnOptions &options)
{
    // putenv keeps the pointer it is given, so these strings must outlive body. They do, as the
    // child leaves through _exit and never returns from this constructor.
    std::vector<std::string> assignments = options.environment;
    start(
        [&] {
            for (std::string &assignment : assignments)
                ::putenv(assignment.data()); // NOLINT(concurrency-mt-unsafe): the child's one thread
            const int code = body();
            // _exit does not flush stdio, so without this the text body printed could be lost.
            std::fflush(nullptr);
            ::_exit(code);
        },
        options);
}

void SpawnedProcess::start(const std::function<void()> &inChild, const SpawnOptions &options)
{
    if (options.input) {
        m_inPath = inputFile(*options.input);
        if (m_inPath.empty())
            return; // not started: no child runs without the input it was meant to read
    }
    if (options.output == Stream::Captured)
        m_outPath = captureFile();
    if (options.errors == Stream::Captured)
        m_errPath = captureFile();
    int pipeEnds[2] = {-1, -1};
    // One pipe serves both streams when both ask for it.
    if ((options.output == Stream::ClosedPipe || options.errors == Stream::ClosedPipe) && ::pipe(pipeEnds) == 0)
        ::close(pipeEnds[0]); // before the fork: no process ever holds a reading end
    // Empties the buffers before they are copied by the fork; otherwise the child could write the
    // same pending text a second time.
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        if (options.newSession)
            ::setsid();
        if (!m_inPath.empty()) {
            const int fd = ::open(m_inPath.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) != STDIN_FILENO)
                ::_exit(126);
            ::close(fd);
        }
        if (!pointStream(STDOUT_FILENO, options.output, m_outPath, pipeEnds[1])
            || !pointStream(STDERR_FILENO, options.errors, m_errPath, pipeEnds[1]))
            ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of killing
        // the child. Ignored signals stay ignored across exec, so this holds for a started program
        // too.
        if (options.fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        // Comes back only when exec failed, as a function body ends in its own _exit. So 127 marks
        // a program that could not be started and 126 a failed preparation above, as in a shell.
        inChild();
        ::_exit(127);
    }
    // The parent's copy of the writing end; the child has its own.
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
}

SpawnedProcess::~SpawnedProcess()
{
    if (Started() && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        blockingWait(m_pid, 0);
    }
    // The captured files are still here only if finish() never ran, since it clears their paths.
    // The input file is kept until now in every case.
    for (const std::string &path : {m_inPath, m_outPath, m_errPath}) {
        if (!path.empty())
            ::unlink(path.c_str());
    }
}

void SpawnedProcess::Signal(int signalNumber) const
{
    if (Started() && !m_reaped)
        ::kill(m_pid, signalNumber);
}

ChildEnd SpawnedProcess::finish(int status, bool ended)
{
    m_reaped = true;
    m_end.ended = ended;
    m_end.status = status;
    // Only one of the two branches applies to an ended child, and the other field keeps its
    // default: "exit 7" gives exitCode 7 and signal 0, a SIGKILL gives exitCode -1 and signal 9.
    if (WIFEXITED(status))
        m_end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        m_end.signal = WTERMSIG(status);
    m_end.out = takeFile(m_outPath);
    m_end.err = takeFile(m_errPath);
    m_outPath.clear();
    m_errPath.clear();
    return m_end;
}

ChildEnd SpawnedProcess::Wait(std::chrono::milliseconds limit)
{
    // A child already reaped gives its kept end again; one that never started gives the defaults,
    // with ended false and exitCode -1.
    if (!Started() || m_reaped)
        return m_end;
    if (const std::optional<int> status = WaitForEnd(m_pid, limit))
        return finish(*status, true);
    ::kill(m_pid, SIGKILL);
    return finish(blockingWait(m_pid, 0), false);
}

bool SpawnedProcess::EndedWithin(std::chrono::milliseconds limit)
{
    // A child that never started also counts as ended, so nobody waits for it in vain.
    if (!Started() || m_reaped)
        return true;
    if (const std::optional<int> status = WaitForEnd(m_pid, limit)) {
        finish(*status, true);
        return true;
    }
    return false;
}

bool SpawnedProcess::WaitForStop(std::chrono::milliseconds limit)
{
    if (!Started() || m_reaped)
        return false;
    // waitpid has no time limit of its own, so the guard kills the child at the limit, which makes
    // the wait below return.
    HangGuard guard(m_pid, limit);
    const int status = blockingWait(m_pid, WUNTRACED);
    const bool killed = guard.Cancel();
    // A stopped child is not reaped and m_reaped stays false, so it can still be continued with
    // Signal() and collected by Wait().
    if (WIFSTOPPED(status))
        return true;
    finish(status, !killed);
    return false;
}

ChildEnd Run(const std::vector<std::string> &argv, const SpawnOptions &options, std::chrono::milliseconds limit)
{
    return SpawnedProcess(argv, options).Wait(limit);
}

std::optional<int> WaitForEnd(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    // A first look without blocking settles a child that has already ended, even with a limit of
    // 0, and tells a process that is not ours.
    const pid_t seen = ::waitpid(pid, &status, WNOHANG);
    if (seen == pid)
        return status;
    if (seen < 0)
        return std::nullopt; // not a child of ours: there is no end to wait for
    // Through syscall(): the C library's header for it is not ready for C++ here.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // A kernel without process descriptors: waitpid alone, without a limit.
        if (::waitpid(pid, &status, 0) == pid)
            return status;
        return std::nullopt;
    }
    // The deadline is fixed once, so a poll restarted after a signal waits only for the time left.
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    pollfd ended{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        // poll takes an int and would wait forever on a negative value, so a passed deadline
        // becomes 0 and a very long one is cut: 24 hours are 86400000 ms and fit, 30 days would be
        // cut to 2147483647 ms.
        ready = ::poll(&ended, 1,
                       static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0,
                                                                                   std::numeric_limits<int>::max())));
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready <= 0)
        return std::nullopt;
    // The descriptor only tells that the process ended; this call fetches the status and reaps it,
    // without a real wait.
    status = blockingWait(pid, 0);
    if (status < 0)
        return std::nullopt;
    return status;
}

} // namespace testsupport
