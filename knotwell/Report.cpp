#include "Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Mortise/TraceTap.h"
#include "Mortise/WholeWrite.h"

namespace {

// Reasons at level 1, the failure details (which part failed, what became of the destination) at 3.
constexpr int kReportedLevels = 3;

int g_reportFd = -1;
thread_local bool t_offTheReport = false;

// The descriptor that `value` names, when it is one the report may use; -1 otherwise.
int ReportDescriptor(const char *value)
{
    if (value == nullptr || !std::isdigit(static_cast<unsigned char>(value[0])))
        return -1;
    errno = 0;
    char *end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || number <= STDERR_FILENO || number > INT_MAX)
        return -1;
    const int fd = static_cast<int>(number);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return -1;
    return fd;
}

// A write that fails (a reader gone, a full disk) costs only the report: the join goes on and its
// exit status still tells how it went.
void Report(int, const char *text)
{
    if (t_offTheReport)
        return;
    const size_t length = std::strlen(text);
    if (length == 0)
        return;
    if (mortise::WriteWhole(g_reportFd, text, length) && text[length - 1] != '\n')
        mortise::WriteWhole(g_reportFd, "\n", 1);
}

} // namespace

bool knotwell::StartReport()
{
    g_reportFd = ReportDescriptor(std::getenv(kReportVariable));
    if (g_reportFd < 0)
        return false;
    mortise::SetTraceTap(Report, kReportedLevels);
    return true;
}

knotwell::OffTheReport::OffTheReport()
{
    t_offTheReport = true;
}

knotwell::OffTheReport::~OffTheReport()
{
    t_offTheReport = false;
}
