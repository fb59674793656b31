#include "ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>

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

void SetProgramFolder(const QString &folder) { decided().folderOverride = folder; }

QString ExecutableBaseName() { return identity().name; }

namespace {

// As many links as the system follows before it gives up.
constexpr int kMostLinks = 40;

// `path` and every name its links lead to, in order: the last is the file it finally stands for
// (one that points nowhere included).
QStringList linkChain(const QString &path)
{
    QStringList chain{path};
    for (int i = 0; i < kMostLinks && QFileInfo(chain.last()).isSymLink(); ++i)
        chain.append(QFileInfo(chain.last()).symLinkTarget());
    return chain;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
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
    std::filesystem::path folder = std::filesystem::path(QFile::encodeName(path).toStdString()).parent_path();
    std::error_code error;
    while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path())
        folder = folder.parent_path();
    return QFile::decodeName(folder.c_str());
}

// Whether `folder` is the program folder or lies inside it. Compared as files, not as names, so
// links, another case of a name on a file system that ignores case, and bind mounts all count.
bool isWithinProgramFolder(const QString &folder, const std::optional<FileIdentity> &programFolder)
{
    QString current = QFileInfo(folder).canonicalFilePath();
    while (!current.isEmpty()) {
        if (sameFile(identityOf(current), programFolder))
            return true;
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    return false;
}

// Whether `file` is one of the program folder's files under a name elsewhere (a hard link).
bool isLinkedProgramFile(const QString &file, const QString &programFolder)
{
    struct stat status {};
    if (::stat(QFile::encodeName(file).constData(), &status) != 0 || status.st_nlink < 2)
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
    const QStringList chain = linkChain(QDir::current().absoluteFilePath(fileName));
    for (const QString &name : chain) {
        if (isWithinProgramFolder(nearestExistingFolder(name), folder))
            return true;
    }
    return isLinkedProgramFile(chain.last(), programFolder);
}
