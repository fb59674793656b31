// Qt's own texts (the standard buttons of message boxes, the file dialog) in the language the
// program speaks, from the translations Qt ships.
#pragma once

#include <QLocale>

// Replaces the Qt translations installed before by those of `language`; English needs none, so
// it only removes them. Without an application object there is nothing to translate.
void InstallQtTranslations(const QLocale &language);
