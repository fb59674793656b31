// The text of a caught error as message boxes and the diagnostic pane show it:
// the prefix ("(error):" or its translation), the error number, " (", the description and a tail
// that names the procedure, such as ") in procedure SaveSettings of Module Module1".
#pragma once

#include <QString>

// The number a path or file that cannot be opened, read or written is reported with.
inline constexpr int kPathFileAccessError = 75;

QString ComposeErrorText(const QString &prefix, int number, const QString &description, const QString &tail);

// The system's description of an errno value.
QString SystemErrorDescription(int errorNumber);
