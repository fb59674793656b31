#include "ProgramFolder.h"

#include "FileNameBytes.h"
#include "OutputFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void SetProgramFolder(const QString &folder) { decided().folderOverride = folder; }

QString ExecutableBaseName() { return identity().name; }

namespace {

// As many links as the system follows before it gives up.
constexpr int kMostLinks = 40;

// The folder part and the name part of an absolute path, split at its last slash. Plain string
// work: the name may hold bytes that are not UTF-8 (see FileNameBytes).
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// What the symbolic link `path` points to, or nothing when it is no link.
std::optional<QString> linkTarget(const QString &path)
{
    const QByteArray bytes = FileNameBytes(path);
    struct stat status {};
    if (::lstat(bytes.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    QByteArray target(status.st_size > 0 ? status.st_size + 1 : 4096, '\0');
    const ssize_t length = ::readlink(bytes.constData(), target.data(), static_cast<size_t>(target.size()));
    if (length < 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return FileNameFromBytes(target);
}

// The file that the absolute `path` finally stands for, links followed (a last one that points
// nowhere included).
QString followLinks(const QString &path)
{
    QString current = path;
    for (int i = 0; i < kMostLinks; ++i) {
        const std::optional<QString> target = linkTarget(current);
        if (!target)
            break;
        current = target->startsWith(QLatin1Char('/')) ? *target : folderOf(current) + QLatin1Char('/') + *target;
    }
    return current;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status {};
    if (::stat(FileNameBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

bool sameFile(const std::optional<FileIdentity> &a, const std::optional<FileIdentity> &b)
{
    return a && b && a->device == b->device && a->inode == b->inode;
}

// Names the program picks up from its folder by pattern: language modules and help pages.
bool isModuleOrHelpName(const QString &name)
{
    const QString base = ExecutableBaseName();
    return (name.startsWith(base + QLatin1Char('_'), Qt::CaseInsensitive) && name.endsWith(QLatin1String("dll"), Qt::CaseInsensitive))
        || (name.startsWith(base, Qt::CaseInsensitive) && name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive));
}

} // namespace

namespace {

// Whether `target` (the file `file` where it exists) is a file of `folder`: there under another case
// of its name, or the same file under any other name.
bool isFileOf(const QString &target, const std::optional<FileIdentity> &file, const QString &folder)
{
    const bool inFolder = sameFile(identityOf(folderOf(target)), identityOf(folder));
    if (!file && !inFolder)
        return false;
    const QString targetName = nameOf(target);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (inFolder && entry.fileName().compare(targetName, Qt::CaseInsensitive) == 0)
            return true;
        if (file && sameFile(file, identityOf(entry.absoluteFilePath())))
            return true;
    }
    return false;
}

} // namespace

bool IsProgramFile(const QString &fileName, const QString &programFolder)
{
    const QString target = followLinks(fileName);
    const QString targetName = nameOf(target);
    const std::optional<FileIdentity> file = identityOf(target);
    const bool inProgramFolder = sameFile(identityOf(folderOf(target)), identityOf(programFolder));
    if (inProgramFolder && isModuleOrHelpName(targetName))
        return true;
    if (isFileOf(target, file, programFolder))
        return true;
    // The prompt sets of the other output formats live in folders of their own.
    for (const OutputFormat &format : kOutputFormats) {
        const QString promptFolder = format.PromptFolder();
        if (!promptFolder.isEmpty() && isFileOf(target, file, QDir(programFolder).filePath(promptFolder)))
            return true;
    }
    return false;
}
