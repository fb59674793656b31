// The program's language: the message lookup, the language module of the current language and the
// list of modules beside the executable. The fonts that suit the language are the window library's
// (LanguageFonts.h).
#pragma once

#include "localization/LanguageCodes.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Localization state, one for the program.
extern qint32 CurrentLangID;        // 0 until a language is chosen
extern qint32 LangModuleHandle;     // 0 while no language module is loaded
extern QStringList LoadedLanguages; // codes of the modules found; empty before InitalizeLanguages

// The text of message `ID`: from the loaded language module, else built in. A number found nowhere
// shows "error in myLoadResString: ..." and gives an empty text.
QString myLoadResString(const qint32 &ID);

// Adopts the user's language when none is chosen, loads the module of the current language (or,
// when it has none, one of the same language, which then becomes the current language), lists the
// modules beside the executable, and sets Qt's own texts and the language's fonts to match.
void InitalizeLanguages();

// Sets the language's fonts on every open window: installed by the window library when it is linked
// in; a program without windows has none to set.
using LanguageFontsApplier = void (*)();
void SetLanguageFontsApplier(LanguageFontsApplier applier);

// Display name of a language ID for the language menu; "(error)" when it has none.
QString GetLanguageName(qint32 langId);
QString GetLanguageNameFromCode(const QString &code);
