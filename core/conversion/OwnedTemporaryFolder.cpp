#include "OwnedTemporaryFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The process id in a folder name "<prefix><pid>-XXXXXX", or 0 when the name is not of that form.
pid_t ownerInName(const QString &name, const QString &prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    const qsizetype dash = name.indexOf(QLatin1Char('-'), prefix.size());
    bool number = false;
    const qint64 pid = name.mid(prefix.size(), dash - prefix.size()).toLongLong(&number);
    return dash > prefix.size() && number && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool processRuns(pid_t pid)
{
    // EPERM: it runs, as another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes the folders `base`/`prefix`<pid>-* of this user whose process no longer runs.
void removeAbandoned(const QString &base, const QString &prefix)
{
    const QDir folder(base);
    const QFileInfoList entries = folder.entryInfoList(
        {prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const pid_t owner = ownerInName(entry.fileName(), prefix);
        if (owner == 0 || owner == ::getpid() || entry.ownerId() != ::geteuid() || processRuns(owner))
            continue;
        QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

} // namespace

OwnedTemporaryFolder::OwnedTemporaryFolder(const QString &base, const QString &prefix)
{
    removeAbandoned(base, prefix);
    m_folder = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + prefix + QString::number(::getpid())
                                               + QStringLiteral("-XXXXXX"));
}
