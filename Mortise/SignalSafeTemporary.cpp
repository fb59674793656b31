#include "Mortise/SignalSafeTemporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace mortise {

void SignalSafeTemporary::Publish(const char *path, int fd)
{
    // A handler that runs in the middle sees no name rather than half of one.
    Withdraw();
    const size_t length = std::strlen(path);
    if (length >= sizeof m_path)
        return; // longer than any path the system takes: no such file can exist
    std::memcpy(m_path, path, length + 1);
    m_fd.store(fd, std::memory_order_release);
}

void SignalSafeTemporary::RemoveFromSignalHandler() const
{
    const int fd = m_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && fstatat(AT_FDCWD, m_path, &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        unlink(m_path);
}

} // namespace mortise
