/*
 * Spawns one program at a time per object and hands back what it printed. Each start opens a fresh
 * capture file, builds the argument and environment vectors and attaches the file to the child's
 * output and error; output later reads it back. The object owns that descriptor until the next
 * start or its destruction. Waiting for the child is left to the caller, who gets its process id.
 */
#include "CapturedChild.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.constData());
    return fd;
}

} // namespace

CapturedChild::~CapturedChild()
{
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

int CapturedChild::start(const QString &program, const QString &name, const QStringList &arguments,
                         const QStringList &environment)
{
    // A repeated start drops the earlier output and process id first, so after a failure
    // processId() is -1 and not the previous child's.
    if (m_outputFd >= 0) {
        ::close(m_outputFd);
        m_outputFd = -1;
    }
    m_pid = -1;

    m_outputFd = openUnnamedTemporaryFile();
    if (m_outputFd < 0)
        return errno;

    const QByteArray programPath = QFile::encodeName(program);
    // Owns the bytes that argv only points at, so it must stay unchanged until the spawn has
    // returned.
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(name));
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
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
        // The name is kept with its equals sign, so an added "LANG=C" replaces "LANG=de" but
        // leaves "LANGUAGE=de" alone. An entry without an equals sign gives an empty name and is
        // passed on.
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
    // Both dup2 copies share one file offset, so output and error follow each other in the file
    // instead of overwriting. The copies lose close-on-exec; the original descriptor closes in the
    // child.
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

// Reads with pread, which leaves the offset shared with the child untouched, so calling it early
// or twice does no harm. Without a file the result is empty.
QByteArray CapturedChild::output(qint64 limit) const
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
