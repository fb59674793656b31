/*
 * Reads or writes one value per call through a QSettings object that lives only for that call, so
 * calls share nothing but the file. Both operations check the store's status, then look for the
 * spelling the file already uses for the section and key; a save checks the status again at its
 * end.
 */
#include "SettingsStore.h"

#include "ErrorText.h"

#include <QSettings>
#include <QStringList>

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
    // Keeps the stored spelling: saving to "window" when "Window" exists adds to that group
    // instead of starting a second one.
    settings.beginGroup(group.isEmpty() ? section : group);
    // One value per name: a spelling in another letter case gives way to this one.
    for (const QString &name : settings.childKeys()) {
        if (name.compare(key, Qt::CaseInsensitive) == 0 && name != key)
            settings.remove(name);
    }
    settings.setValue(key, value);
    settings.endGroup();
    // Writes out now, so that the status checked next covers this save; left to the destructor, a
    // failure would come too late to report.
    settings.sync();
    return storeUsable(settings, error, QStringLiteral("write"));
}
