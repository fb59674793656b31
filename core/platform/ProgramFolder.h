// Where the program's own files live and the name that they, its settings and its running-instance
// lock go by: decided once, as the program starts, from the running executable's real path.
#pragma once

#include <QString>

struct ProgramIdentity {
    QString folder; // the folder that holds the executable
    QString name;   // the executable's file name without its extension
};

// What the text of the /proc/self/exe link says about the program. Once the executable has been
// replaced or removed while it runs (an update), the kernel appends " (deleted)" to that text;
// the suffix is not part of the name.
ProgramIdentity IdentityFromExecutableLink(const QString &linkText);

// Decides the window program's folder and name from its own executable. Run once as it starts,
// before anything is read or stored: replacing the executable later changes neither.
void DecideProgramIdentity();

// The folder of the running executable, or the folder set below.
QString ProgramFolder();

// Makes ProgramFolder() answer `folder` instead (tests point it at a folder of their own);
// an empty string restores the executable's folder.
void SetProgramFolder(const QString &folder);

// The name that settings, language modules and help pages are named after: the name decided at
// start, else the window program's own, whose modules and pages the converter shares.
QString ExecutableBaseName();

// True when writing `fileName` (an absolute path) would write into the program folder: any name
// inside it or a folder below it, existing or new, reached directly, through linked folders or in
// another case of a name, or one of its files under another name elsewhere (a hard link). Symbolic
// links are followed as knotwell follows them: the file they point to is written. `fileName` may be
// a name made by FileNameFromBytes.
bool IsProgramFile(const QString &fileName, const QString &programFolder);
