#include "Mortise/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mortise {
namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string FollowLinks(const std::string &path)
{
    std::string current = path;
    for (int i = 0; i < kMostLinks; ++i) {
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target);
        if (length < 0)
            return current; // no link (or nothing there): this is the file
        if (static_cast<size_t>(length) >= sizeof target) {
            errno = ENAMETOOLONG;
            return {};
        }
        const std::string next(target, static_cast<size_t>(length));
        current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
    }
    errno = ELOOP;
    return {};
}

bool FileReplacement::Begin(const std::string &path)
{
    Discard();
    m_target = FollowLinks(path);
    if (m_target.empty())
        return false;
    struct stat old {};
    m_replacesExisting = stat(m_target.c_str(), &old) == 0;
    if (m_replacesExisting) {
        if (S_ISDIR(old.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        m_mode = old.st_mode & 0777;
        m_owner = old.st_uid;
        m_group = old.st_gid;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        m_mode = 0666 & ~mask;
    }
    // Hidden, and named after the file it will become, so a leftover is recognisable.
    std::string temporary = FolderOf(m_target) + "/." + NameOf(m_target) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    m_temporary = temporary;
    m_fd = fd;
    return true;
}

bool FileReplacement::Commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (m_replacesExisting && fchown(m_fd, m_owner, m_group) != 0) {
        // Only the owner may be kept where the system allows it; ours stays otherwise.
    }
    bool done = fchmod(m_fd, m_mode) == 0 && fsync(m_fd) == 0;
    int error = done ? 0 : errno;
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = error;
        return false;
    }
    m_temporary.clear();
    // Make the rename itself durable.
    const int folder = open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void FileReplacement::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace mortise
