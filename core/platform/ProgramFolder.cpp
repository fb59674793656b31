#include "platform/ProgramFolder.h"

#include "platform/FileNameBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

struct Decided {
    std::optional<ProgramIdentity> identity;
    QString folderOverride;
};

Decided &decided()
{
    static Decided state;
    return state;
}

QString executableLinkText()
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QString() : QFile::decodeName(target.native().c_str());
}

// The folder of a program that never decided its name (the converter, tests) is still its own.
const ProgramIdentity &identity()
{
    std::optional<ProgramIdentity> &identity = decided().identity;
    if (!identity) {
        identity = IdentityFromExecutableLink(executableLinkText());
        identity->name = QStringLiteral("Quillsong");
    }
    return *identity;
}

} // namespace

ProgramIdentity IdentityFromExecutableLink(const QString &linkText)
{
    const QLatin1StringView deleted(" (deleted)");
    QString path = linkText;
    // A file that really is called so is still there under its name.
    if (path.endsWith(deleted) && !QFileInfo::exists(path))
        path.chop(deleted.size());
    const QFileInfo file(path);
    return {file.absolutePath(), file.completeBaseName()};
}

void DecideProgramIdentity()
{
    decided().identity = IdentityFromExecutableLink(executableLinkText());
}

QString ProgramFolder()
{
    if (!decided().folderOverride.isEmpty())
        return decided().folderOverride;
    return identity().folder;
}

void SetProgramFolder(const QString &folder)
{
    decided().folderOverride = folder;
}

QString ExecutableBaseName()
{
    return identity().name;
}

namespace {

// As many links as the system follows before it gives up.
constexpr int kMostLinks = 40;

// The folder part of an absolute path, split at its last slash. Plain string work: the name may
// hold bytes that are not UTF-8 (see FileNameBytes).
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// What the symbolic link `path` points to, or nothing when it is no link.
std::optional<QString> linkTarget(const QString &path)
{
    const QByteArray bytes = FileNameBytes(path);
    struct stat status { };
    if (::lstat(bytes.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    QByteArray target(status.st_size > 0 ? status.st_size + 1 : 4096, '\0');
    const ssize_t length = ::readlink(bytes.constData(), target.data(), static_cast<size_t>(target.size()));
    if (length < 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return FileNameFromBytes(target);
}

// `path` (absolute) and every name its links lead to, in order: the last is the file it finally
// stands for (one that points nowhere included).
QStringList linkChain(const QString &path)
{
    QStringList chain{path};
    for (int i = 0; i < kMostLinks; ++i) {
        const std::optional<QString> target = linkTarget(chain.last());
        if (!target)
            break;
        chain.append(target->startsWith(QLatin1Char('/')) ? *target
                                                          : folderOf(chain.last()) + QLatin1Char('/') + *target);
    }
    return chain;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status { };
    if (::stat(FileNameBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

bool sameFile(const std::optional<FileIdentity> &a, const std::optional<FileIdentity> &b)
{
    return a && b && a->device == b->device && a->inode == b->inode;
}

// The nearest folder of `path` that exists, found by walking up its name as the system reads it
// (a ".." after a linked folder leads out of the folder linked to): a file to be written may name
// folders that are not there yet.
QString nearestExistingFolder(const QString &path)
{
    std::filesystem::path folder = std::filesystem::path(FileNameBytes(path).toStdString()).parent_path();
    std::error_code error;
    while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path())
        folder = folder.parent_path();
    return FileNameFromBytes(QByteArray(folder.c_str()));
}

// Whether `folder` is the program folder or lies inside it. Compared as files, not as names, so
// links, another case of a name on a file system that ignores case, and bind mounts all count.
bool isWithinProgramFolder(const QString &folder, const std::optional<FileIdentity> &programFolder)
{
    char resolved[PATH_MAX];
    if (::realpath(FileNameBytes(folder).constData(), resolved) == nullptr)
        return false;
    QString current = FileNameFromBytes(QByteArray(resolved));
    while (true) {
        if (sameFile(identityOf(current), programFolder))
            return true;
        if (current == QStringLiteral("/"))
            return false;
        current = folderOf(current);
    }
}

// Whether `file` is one of the program folder's files under a name elsewhere (a hard link).
bool isLinkedProgramFile(const QString &file, const QString &programFolder)
{
    struct stat status { };
    if (::stat(FileNameBytes(file).constData(), &status) != 0 || status.st_nlink < 2)
        return false;
    const std::optional<FileIdentity> identity = FileIdentity{status.st_dev, status.st_ino};
    QDirIterator entries(programFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        if (sameFile(identity, identityOf(entries.next())))
            return true;
    }
    return false;
}

} // namespace

bool IsProgramFile(const QString &fileName, const QString &programFolder)
{
    // The name given, every link on the way and the file knotwell finally writes: a link that
    // lies in the program folder is the program's even when it points out of it.
    const std::optional<FileIdentity> folder = identityOf(programFolder);
    const QString absolute =
        fileName.startsWith(QLatin1Char('/')) ? fileName : QDir::currentPath() + QLatin1Char('/') + fileName;
    const QStringList chain = linkChain(absolute);
    for (const QString &name : chain) {
        if (isWithinProgramFolder(nearestExistingFolder(name), folder))
            return true;
    }
    return isLinkedProgramFile(chain.last(), programFolder);
}
