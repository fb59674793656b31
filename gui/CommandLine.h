// The window program's command line. It takes no arguments of its own: --help and --version are
// answered on standard output, anything else is refused as command-line programs do.
#pragma once

#include <QStringList>

#include <optional>

namespace commandline {

// Answers --help and --version before the application object exists, so that they work without a
// display. The exit status when one was answered, else nothing.
std::optional<int> AnswerQuestions(const QStringList &arguments);

// Once the application object has taken the toolkit's own options: the exit status 2 after saying
// what is wrong on standard error when an option or argument is left that the program does not
// know, else nothing.
std::optional<int> RefuseUnknown(const QStringList &arguments);

} // namespace commandline
