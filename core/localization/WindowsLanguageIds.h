// Windows language IDs for the user's locale, and their display names: the stand-ins for
// GetUserDefaultLangID and VerLanguageNameA.
#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// The Windows language ID of a locale: its language and territory, else the language's main ID,
// else 1033 (English, United States) for a locale the table does not know.
qint32 LangIDFromLocale(const QLocale &locale);

// The language ID of the user's locale (LC_ALL, LC_MESSAGES, LANG, LANGUAGE as Qt reads them).
qint32 UserDefaultLangID();

// The English name of the language of `langId`, such as "French (France)"; empty for an ID the
// table does not know.
QString LanguageDisplayName(qint32 langId);

// The locale of a language ID, for what takes its language from a locale (Qt's own translations);
// English (United States) for an ID the table does not know, TTY English included.
QLocale LocaleOfLangID(qint32 langId);
