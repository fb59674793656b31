#include "knotwell/Report.h"

#include "knotwell/DescriptorVariable.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Mortise/TraceTap.h"

namespace {

// Reasons at level 1, the failure details (which part failed, what became of the destination) at 3.
constexpr int kReportedLevels = 3;

int g_reportFd = -1;
thread_local bool t_offTheReport = false;

// How the report is written so that no write waits for a reader.
enum class Writing {
    Plainly,   // a regular file or block device: nobody has to read it
    Unblocked, // our own non-blocking opening of a pipe, FIFO or terminal
    Sent,      // a socket: each send asks not to wait
    Polled,    // no opening of our own to be had: written only where poll finds room, a pipe's atomic size at a time
};
Writing g_writing = Writing::Plainly;

// The descriptor that `value` names, when it is one the report may use; -1 otherwise.
int ReportDescriptor(const char *value)
{
    const int fd = knotwell::DescriptorFromVariable(value);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return -1;
    return fd;
}

// The descriptor the report is written to, for the one the runner handed on. Where a write could
// wait for a reader (a pipe nobody reads, a stopped terminal), it is an opening of our own that
// never blocks: setting O_NONBLOCK on the runner's own would change it for the runner too.
int WithoutWaiting(int fd)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return -1;
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        g_writing = Writing::Plainly;
        return fd;
    }
    if (S_ISSOCK(status.st_mode)) {
        g_writing = Writing::Sent;
        return fd;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    const std::string handle = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(handle.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (flags & O_APPEND));
    if (own >= 0) {
        g_writing = Writing::Unblocked;
        return own;
    }
    g_writing = Writing::Polled;
    return fd;
}

// Writes all of `text` unless that would mean waiting; false when it would, or when the write fails.
bool WriteWithoutWaiting(const char *text, size_t length)
{
    while (length > 0) {
        ssize_t written = -1;
        if (g_writing == Writing::Sent) {
            written = ::send(g_reportFd, text, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else if (g_writing == Writing::Polled) {
            pollfd entry{g_reportFd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready != 1 || (entry.revents & POLLOUT) == 0)
                return false;
            written = ::write(g_reportFd, text, std::min<size_t>(length, PIPE_BUF));
        } else {
            written = ::write(g_reportFd, text, length);
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// A write that fails or would have to wait (a reader gone or not reading, a full disk) costs only the
// report: the rest of it is dropped, the join goes on and its exit status still tells how it went.
void Report(int, const char *text)
{
    if (t_offTheReport || g_reportFd < 0)
        return;
    const size_t length = std::strlen(text);
    if (length == 0)
        return;
    if (!WriteWithoutWaiting(text, length) || (text[length - 1] != '\n' && !WriteWithoutWaiting("\n", 1)))
        g_reportFd = -1;
}

} // namespace

bool knotwell::StartReport()
{
    const int handedOn = ReportDescriptor(std::getenv(kReportVariable));
    if (handedOn < 0)
        return false;
    g_reportFd = WithoutWaiting(handedOn);
    if (g_reportFd < 0)
        return false;
    mortise::SetTraceTap(Report, kReportedLevels);
    return true;
}

void knotwell::ReportWritten(const struct stat &file)
{
    if (g_reportFd < 0)
        return;
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "knotwell: destination written: device %llu, inode %llu, %lld bytes, modified "
                                     "%lld.%09ld\n",
                                     static_cast<unsigned long long>(file.st_dev),
                                     static_cast<unsigned long long>(file.st_ino), static_cast<long long>(file.st_size),
                                     static_cast<long long>(file.st_mtim.tv_sec), file.st_mtim.tv_nsec);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line
        || !WriteWithoutWaiting(line, static_cast<size_t>(length)))
        g_reportFd = -1;
}

knotwell::OffTheReport::OffTheReport()
{
    t_offTheReport = true;
}

knotwell::OffTheReport::~OffTheReport()
{
    t_offTheReport = false;
}
