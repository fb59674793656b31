// The per-user settings store, addressed by application name, section and key, with names matched
// without regard to case. An INI file per application in the user's configuration folder.
#pragma once

#include <QString>

struct SettingsError {
    int number = 0;
    QString description;
};

// The value stored under the key, found whatever the letter case of section and key, or
// `defaultValue` when there is none. Sets `error` when the store cannot be read.
QString GetSetting(const QString &application, const QString &section, const QString &key, const QString &defaultValue,
                   SettingsError *error = nullptr);

// Stores the value, replacing one stored under any letter case of the same names.
// False, with `error` set, when the store cannot be written.
bool SaveSetting(const QString &application, const QString &section, const QString &key, const QString &value,
                 SettingsError *error = nullptr);
