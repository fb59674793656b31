// Which help page the help window shows.
#pragma once

#include <QString>
#include <QUrl>

// The page of the language with `code` (<folder>/<baseName>_<code>.htm) when that file exists,
// else the page without a language (<folder>/<baseName>.htm), existing or not; names are found
// without regard to case, like language modules. Always a proper file URL, whatever characters
// the folder name holds.
QUrl HelpPageUrl(const QString &folder, const QString &baseName, const QString &code);
