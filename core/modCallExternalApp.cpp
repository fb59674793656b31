/*
 * Waits for a process to end through a pidfd, which keeps referring to the same process even if
 * its number is reused. The descriptor is opened, polled within the time limit, used to collect
 * the exit status of an own child, and closed.
 */
#include "modCallExternalApp.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
        // A negative timeout keeps -1, which makes poll wait without limit.
        int wait = -1;
        if (timeoutMs >= 0) {
            // After a signal only the rest is waited: 1000 ms interrupted after 300 leaves about
            // 700.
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
    // si_status holds the exit code after a normal exit, otherwise the signal number.
    exit->exitCode = exit->exited ? info.si_status : 0;
    exit->signal = exit->exited ? 0 : info.si_status;
}

} // namespace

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
    // A timeout (0) also counts as success; `exit` then keeps its defaults.
    return ready >= 0;
}
