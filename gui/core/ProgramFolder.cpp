#include "ProgramFolder.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>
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
