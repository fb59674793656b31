#include "platform/SettingsStore.h"

#include "platform/ErrorText.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

QString matchingName(const QStringList &names, const QString &wanted)
{
    for (const QString &name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

bool storeUsable(const QSettings &settings, SettingsError *error, const QString &doing)
{
    if (settings.status() == QSettings::NoError)
        return true;
    if (error != nullptr) {
        error->number = kPathFileAccessError;
        error->description = QStringLiteral("cannot %1 the settings file %2").arg(doing, settings.fileName());
    }
    return false;
}

// Qt guards a write with "<file>.lock": it creates the file exclusively, takes an flock on it and only
// then writes its process id, name and host into it. A writer killed before that last step leaves a
// lock that names no one, and Qt takes such a lock for a living writer's until it is thirty seconds
// old: every write in between waits. A lock without its three lines that nobody holds an flock on
// is such a leftover and goes. A living writer's lock stays: it holds its flock from the moment it
// made the file, so ours is refused.
void removeIfAbandoned(const QString &lock)
{
    const QByteArray lockName = QFile::encodeName(lock);
    const int fd = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat held { };
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char identity[512];
        const ssize_t length = ::read(fd, identity, sizeof identity);
        struct stat named { };
        // Still the file under that name, not one made anew since we opened it.
        if (length >= 0 && std::count(identity, identity + length, '\n') < 3
            && ::stat(lockName.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(lockName.constData());
    }
    ::close(fd);
}

// The store's lock, and the locks Qt takes in turn to remove a stale one ("<lock>.rmlock"), which a
// writer killed at the wrong moment leaves the same way; the innermost first, so that Qt can then
// clear a stale lock itself.
void removeAbandonedLocks(const QString &settingsFile)
{
    constexpr int kLevels = 3;
    QStringList locks{settingsFile + QStringLiteral(".lock")};
    while (locks.size() < kLevels)
        locks.append(locks.last() + QStringLiteral(".rmlock"));
    for (auto lock = locks.crbegin(); lock != locks.crend(); ++lock)
        removeIfAbandoned(*lock);
}

} // namespace

// A missing entry and an unreadable store both give the default; only `error` tells them apart,
// and success does not clear it.
QString GetSetting(const QString &application, const QString &section, const QString &key, const QString &defaultValue,
                   SettingsError *error)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, application, application);
    if (!storeUsable(settings, error, QStringLiteral("read")))
        return defaultValue;
    const QString group = matchingName(settings.childGroups(), section);
    if (group.isEmpty())
        return defaultValue;
    settings.beginGroup(group);
    const QString name = matchingName(settings.childKeys(), key);
    if (name.isEmpty())
        return defaultValue;
    return settings.value(name).toString();
}

bool SaveSetting(const QString &application, const QString &section, const QString &key, const QString &value,
                 SettingsError *error)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, application, application);
    if (!storeUsable(settings, error, QStringLiteral("read")))
        return false;
    QString group = matchingName(settings.childGroups(), section);
    settings.beginGroup(group.isEmpty() ? section : group);
    // One value per name: a spelling in another letter case gives way to this one.
    for (const QString &name : settings.childKeys()) {
        if (name.compare(key, Qt::CaseInsensitive) == 0 && name != key)
            settings.remove(name);
    }
    settings.setValue(key, value);
    settings.endGroup();
    removeAbandonedLocks(settings.fileName());
    settings.sync();
    return storeUsable(settings, error, QStringLiteral("write"));
}
