// A child process for the tests: a program started by path or by name, or a function run in a
// forked copy of the test, with its standard output and error captured, discarded, inherited or
// given a pipe nobody reads; waited for with a limit that guards against a hang and is never a
// verdict. A child still there when its SpawnedProcess goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How long a wait goes on before it takes the child for hung: far beyond any run of the tests.
inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::minutes(5);

// Where a standard stream of the child goes.
enum class Stream {
    Captured,   // into ChildEnd::out or ChildEnd::err
    Inherited,  // the test's own
    Discarded,  // /dev/null
    ClosedPipe, // a pipe whose reading end is closed: every write meets EPIPE (SIGPIPE at its default)
};

struct SpawnOptions {
    std::vector<std::string> environment; // NAME=value, added to the test's environment or replacing a name in it
    Stream output = Stream::Captured;
    Stream errors = Stream::Captured;
    int64_t fileSizeLimit = 0; // > 0: every file the child writes is capped there, as on a full disk (SIGXFSZ ignored)
    bool newSession = false;   // a session of its own, so that it has no controlling terminal
    // What the child reads on its standard input, then the end of it; none: the test's own input.
    std::optional<std::string> input;
};

struct ChildEnd {
    bool ended = false; // false: it still ran when the wait gave up, and was killed
    int status = 0;     // the wait status
    int exitCode = -1;  // -1 when it did not exit by itself
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

class SpawnedProcess {
public:
    // Starts argv[0], a path or a name looked up in PATH, with the arguments after it.
    explicit SpawnedProcess(const std::vector<std::string> &argv, const SpawnOptions &options = {});
    // Runs `body` in a forked copy of this process; what it returns is the exit code.
    explicit SpawnedProcess(const std::function<int()> &body, const SpawnOptions &options = {});
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess &) = delete;
    SpawnedProcess &operator=(const SpawnedProcess &) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Sends a signal to the child while it is there.
    void Signal(int signalNumber) const;
    // Waits until the child ends, at most `limit`: a child still running then is killed and reaped,
    // and the end says it did not end by itself.
    ChildEnd Wait(std::chrono::milliseconds limit = kHangGuard);
    // Waits at most `limit` for the child to end, leaving it running when it does not: true once it
    // has ended (reaped, its end kept for Wait).
    bool EndedWithin(std::chrono::milliseconds limit);
    // Waits until the child stops (SIGSTOP and the like) or ends, at most `limit`: true when it
    // stopped. One that ended is reaped; one still running at the limit is killed.
    bool WaitForStop(std::chrono::milliseconds limit = kHangGuard);

private:
    void start(const std::function<void()> &inChild, const SpawnOptions &options);
    ChildEnd finish(int status, bool ended);

    pid_t m_pid = -1;
    bool m_reaped = false;
    ChildEnd m_end;
    std::string m_inPath;
    std::string m_outPath;
    std::string m_errPath;
};

// Runs argv to its end: SpawnedProcess(argv, options).Wait(limit).
ChildEnd Run(const std::vector<std::string> &argv, const SpawnOptions &options = {},
             std::chrono::milliseconds limit = kHangGuard);

// Waits for the end of `pid`, a child of this process (also one it adopted as a subreaper), at
// most `limit`, and reaps it: its wait status, or nothing while it still runs then (at once for a
// process that is not our child). It sleeps until the kernel says the process ended, in no steps of
// its own.
std::optional<int> WaitForEnd(pid_t pid, std::chrono::milliseconds limit = kHangGuard);

} // namespace testsupport
