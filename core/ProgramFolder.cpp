#include "ProgramFolder.h"

#include "OutputFormat.h"

#include <QDir>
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

// The file that `path` finally stands for, links followed (a last one that points nowhere included).
QString followLinks(const QString &path)
{
    QString current = path;
    for (int i = 0; i < kMostLinks && QFileInfo(current).isSymLink(); ++i)
        current = QFileInfo(current).symLinkTarget();
    return current;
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
bool isFileOf(const QFileInfo &target, const std::optional<FileIdentity> &file, const QString &folder)
{
    const bool inFolder = sameFile(identityOf(target.absolutePath()), identityOf(folder));
    if (!file && !inFolder)
        return false;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (inFolder && entry.fileName().compare(target.fileName(), Qt::CaseInsensitive) == 0)
            return true;
        if (file && sameFile(file, identityOf(entry.absoluteFilePath())))
            return true;
    }
    return false;
}

} // namespace

bool IsProgramFile(const QString &fileName, const QString &programFolder)
{
    const QFileInfo target(followLinks(fileName));
    const std::optional<FileIdentity> file = identityOf(target.absoluteFilePath());
    const bool inProgramFolder = sameFile(identityOf(target.absolutePath()), identityOf(programFolder));
    if (inProgramFolder && isModuleOrHelpName(target.fileName()))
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
