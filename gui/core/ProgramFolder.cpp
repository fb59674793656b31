#include "ProgramFolder.h"

#include <QFile>
#include <QFileInfo>

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString ProgramFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(executable).absolutePath();
}

void SetProgramFolder(const QString &folder) { overrideFolder() = folder; }

QString ExecutableBaseName() { return QStringLiteral("Quillsong"); }
