// Where the program's own files live: the folder of the running executable.
#pragma once

#include <QString>

// The folder of the running executable (from /proc/self/exe), or the folder set below.
QString ProgramFolder();

// Makes ProgramFolder() answer `folder` instead (tests point it at a folder of their own);
// an empty string restores the executable's folder.
void SetProgramFolder(const QString &folder);

// The name that language modules and help pages are named after: the window program's name.
QString ExecutableBaseName();
