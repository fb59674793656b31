#include "Mortise/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string_view>

namespace mortise {
namespace {

    // As many links as the system itself follows before it gives up with ELOOP.
    constexpr int kMostLinks = 40;

    // A temporary file's name: hidden, named after the file it will become so that a leftover is
    // recognisable, with mkostemps' six random characters and a tail that says what it is.
    const char kRandomPart[] = "XXXXXX";
    const char kTail[] = ".part";
    constexpr size_t kRandomLength = sizeof kRandomPart - 1;
    constexpr size_t kTailLength = sizeof kTail - 1;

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

    // What every temporary file of `name` begins with: "." and the name and "." where that leaves room
    // within the folder's longest name for the rest; else the name is cut (at a character's start, so
    // a UTF-8 name stays readable), which is still recognisable.
    std::string TemporaryPrefix(const std::string &folder, const std::string &name)
    {
        const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
        const size_t room = (longest > 0 ? static_cast<size_t>(longest) : NAME_MAX) - 2 - kRandomLength - kTailLength;
        size_t keep = name.size();
        if (keep > room) {
            keep = room;
            while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                --keep;
        }
        return "." + name.substr(0, keep) + ".";
    }

    bool IsRandomPart(std::string_view text)
    {
        for (const char c : text)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                return false;
        return true;
    }

    // Whether `name` has the form of a temporary file of ours for any file of the folder: "." and a
    // name that is not empty, ".", the six random characters and the tail.
    bool IsTemporaryName(std::string_view name)
    {
        constexpr size_t kShortest = 1 + 1 + 1 + kRandomLength + kTailLength;
        if (name.size() < kShortest || name.front() != '.' || !name.ends_with(kTail))
            return false;
        const size_t random = name.size() - kTailLength - kRandomLength;
        return name[random - 1] == '.' && IsRandomPart(name.substr(random, kRandomLength));
    }

    // Removes the temporary files of ours that killed runs left in the folder, whatever file each was
    // to become. One still in use is locked by the process that writes it; only one that nobody
    // holds, a regular file of our own user, goes.
    void RemoveLeftovers(const std::string &folder)
    {
        DIR *dir = opendir(folder.c_str());
        if (dir == nullptr)
            return;
        while (const dirent *entry = readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (!IsTemporaryName(name))
                continue;
            const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st { };
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()
                && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Still the file that was locked: not one just made anew under the same name.
                struct stat now { };
                if (fstatat(dirfd(dir), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino
                    && now.st_dev == st.st_dev)
                    unlinkat(dirfd(dir), entry->d_name, 0);
            }
            close(fd);
        }
        closedir(dir);
    }

    // Six characters of the kind mkostemps puts in a name, from the system's random source (or, where
    // it gives none, the clock and our process id: a name taken already is only tried again).
    std::string RandomPart()
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        constexpr size_t kLetters = sizeof kAlphabet - 1;
        std::uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            bits = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec)
                ^ (static_cast<std::uint64_t>(getpid()) << 40);
        }
        std::string part(kRandomLength, 'X');
        for (char &c : part) {
            c = kAlphabet[bits % kLetters];
            bits /= kLetters;
        }
        return part;
    }

    // Holds every signal that can be held while a name is made and made known to a signal handler,
    // so that no handler runs between the two. Holds nothing where no handler is to know.
    class SignalsHeld {
    public:
        explicit SignalsHeld(bool hold)
        {
            sigset_t all;
            sigfillset(&all);
            m_held = hold && pthread_sigmask(SIG_BLOCK, &all, &m_before) == 0;
        }
        ~SignalsHeld()
        {
            if (m_held)
                pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
        }
        SignalsHeld(const SignalsHeld &) = delete;
        SignalsHeld &operator=(const SignalsHeld &) = delete;

    private:
        sigset_t m_before{};
        bool m_held = false;
    };

    // A new empty file named after `prefix` in its folder, locked while this process holds it, and
    // known to `known` (where given) from the moment it has its name.
    int CreateLockedTemporary(std::string &path, const std::string &prefix, SignalSafeTemporary *known)
    {
        for (;;) {
            std::string candidate = prefix + kRandomPart + kTail;
            int fd = -1;
            {
                const SignalsHeld held(known != nullptr);
                fd = mkostemps(candidate.data(), static_cast<int>(kTailLength), O_CLOEXEC);
                if (fd >= 0 && known != nullptr)
                    known->Publish(candidate.c_str(), fd);
            }
            if (fd < 0)
                return -1;
            flock(fd, LOCK_EX);
            // Between creating and locking, a run cleaning up could have taken it for a leftover.
            struct stat mine {
            }, named{};
            if (fstat(fd, &mine) == 0 && stat(candidate.c_str(), &named) == 0 && mine.st_ino == named.st_ino
                && mine.st_dev == named.st_dev) {
                path = candidate;
                return fd;
            }
            if (known != nullptr)
                known->Withdraw();
            close(fd);
        }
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
        if (next.front() == '/') {
            current = next;
        } else {
            current = FolderOf(current);
            current += '/';
            current += next;
        }
    }
    errno = ELOOP;
    return {};
}

ReplacementTarget KindOfTarget(const std::string &path)
{
    struct stat st { };
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return ReplacementTarget::File;
    return S_ISDIR(st.st_mode) ? ReplacementTarget::Folder : ReplacementTarget::Special;
}

bool FileReplacement::Begin(const std::string &path)
{
    Discard();
    m_folderClosed = false;
    m_target = FollowLinks(path);
    if (m_target.empty())
        return false;
    switch (KindOfTarget(m_target)) {
    case ReplacementTarget::File:
        break;
    case ReplacementTarget::Folder:
        errno = EISDIR;
        return false;
    case ReplacementTarget::Special:
        errno = ENODEV;
        return false;
    }
    struct stat old { };
    m_replacesExisting = stat(m_target.c_str(), &old) == 0;
    if (m_replacesExisting) {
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
    const std::string folder = FolderOf(m_target);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        // A file there that could be written in place, but not replaced as a whole.
        m_folderClosed = errno == EACCES && m_replacesExisting;
        return false;
    }
    // Named ones are left by runs killed where unnamed files could not be made, or between linking
    // the finished file in and renaming it; a later run may be for another file of the folder.
    RemoveLeftovers(folder);
    const int unnamed = CreateUnnamed(folder);
    return unnamed != 0 ? unnamed > 0 : CreateNamed(folder);
}

// A file without a name until Commit links it in: a run killed before that leaves nothing.
// 1 when made; 0 where the file system (or a missing /proc) allows no such file, so that a named
// one is made instead; -1 (errno set) on a failure that a named file would meet too.
int FileReplacement::CreateUnnamed(const std::string &folder)
{
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? 0 : -1;
    flock(fd, LOCK_EX);
    // Writers that open files by name (the WAV layer) reach it through /proc.
    const std::string handle = "/proc/self/fd/" + std::to_string(fd);
    if (access(handle.c_str(), W_OK) != 0) {
        close(fd);
        return 0;
    }
    m_fd = fd;
    m_temporary = handle;
    m_named = false;
    return 1;
}

bool FileReplacement::CreateNamed(const std::string &folder)
{
    const std::string prefix = folder + "/" + TemporaryPrefix(folder, NameOf(m_target));
    std::string temporary;
    const int fd = CreateLockedTemporary(temporary, prefix, m_signalSafe);
    if (fd < 0)
        return false;
    m_temporary = temporary;
    m_fd = fd;
    m_named = true;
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
    if (done && !m_named) {
        // A name of its own first: rename then replaces the old file in one step.
        const std::string folder = FolderOf(m_target);
        const std::string prefix = folder + "/" + TemporaryPrefix(folder, NameOf(m_target));
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A fresh random name, never made as a file of its own: an empty file under it, locked by
            // nobody, would be a leftover to another run cleaning up, which could remove the name
            // between finding it and the link below taking it.
            const std::string candidate = prefix + RandomPart() + kTail;
            // Known before it exists: a handler that runs first finds no file of ours under it.
            if (m_signalSafe != nullptr)
                m_signalSafe->Publish(candidate.c_str(), m_fd);
            if (linkat(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_temporary = candidate;
                m_named = true;
                break;
            }
            const int linkError = errno;
            ForgetName();
            errno = linkError;
            if (errno != EEXIST)
                break;
        }
        if (!m_named) {
            done = false;
            error = errno;
        }
    }
    const int fd = m_fd;
    m_fd = -1;
    if (done && rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done && m_named)
        unlink(m_temporary.c_str());
    // Only once the name is gone: until then a handler must still find it.
    ForgetName();
    // The lock goes with the descriptor, once the file is no leftover any more.
    if (close(fd) != 0 && done) {
        // The data is on disk already (fsync); nothing written is lost.
    }
    if (!done) {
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
    if (m_named && !m_temporary.empty())
        unlink(m_temporary.c_str());
    ForgetName();
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_temporary.clear();
    m_named = false;
}

void FileReplacement::ForgetName()
{
    if (m_signalSafe != nullptr)
        m_signalSafe->Withdraw();
}

} // namespace mortise
