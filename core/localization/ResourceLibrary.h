// Language modules loaded as data files, addressed by small integer handles like Windows module
// handles. Handle 0 stands for the program itself: its built-in message table.
#pragma once

#include <QString>
#include <QtGlobal>

// Reads the library at `path` and keeps the texts of its string table, in the language chosen for
// `wantedLanguage`. Returns a handle above 0, or 0 when the file is missing or no loadable library.
qint32 LoadLibraryAsDataFile(const QString &path, qint32 wantedLanguage);

// Copies message `id` of the module into `buffer`, cut to `bufferLength` - 1 characters and ended
// by U+0000, and returns the number of characters copied: 0 when the module has no text (or an
// empty one) under that number or the handle is unknown.
int LoadStringFromLibrary(qint32 handle, qint32 id, char16_t *buffer, int bufferLength);

// Releases a module; returns false for an unknown handle (0 included).
bool FreeResourceLibrary(qint32 handle);
