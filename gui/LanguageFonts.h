// The fonts that suit the program's language, on the windows.
#pragma once

#include <QList>

class QFont;
class QWidget;

// Every window of the program, shown or not (the language switch walks them all).
QList<QWidget *> ProgramWindows();

// Sets the face that suits CurrentLangID on every control of `window` (not on the window itself).
void ApplyFormFonts(QWidget *window);
void ApplyLanguageFont(QFont &font);

// Makes a language switch set the fonts of every window (see InstallWindowSeams).
void InstallLanguageFonts();
