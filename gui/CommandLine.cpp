/*
 * Answers or refuses the program's command line and tells the caller whether to go on. Each of the
 * two entry points builds a parser of its own through the same setup, so both know the same
 * options. A returned number is the exit status to end with; an empty result means start up as
 * usual. Help and version texts go to standard output, complaints to standard error.
 */
#include "gui/CommandLine.h"

#include "platform/ProgramFolder.h"
#include "platform/VersionText.h"

#include <QCommandLineParser>
#include <QSettings>

#include <cstdio>

namespace commandline {

namespace {

    // The helper below fills %1 with the program's name, %2 with the settings file and %3 with the
    // program folder. It is read as Latin-1, so characters outside that set would come out
    // garbled.
    const char kHelp[] =
        "Usage: %1 [options]\n"
        "\n"
        "Turns typed text into a WAV recording of US TTY/TDD tones (45.45-baud Baudot, as text\n"
        "telephones send it) and reads TTY recordings back. It opens its window: type the text,\n"
        "choose the output file with \"Browse...\" and press \"Create WAV File\"; the WAV is also put\n"
        "on the clipboard. File, Open TTY Recording reads a recording's text into the window.\n"
        "One window runs at a time: starting the program again brings it to the front.\n"
        "quillsong-convert does the same from scripts.\n"
        "\n"
        "Options:\n"
        "  -h, --help     shows this help\n"
        "  -v, --version  shows the version\n"
        "\n"
        "The window's position and size are kept in %2.\n"
        "Language modules and help pages are read from the program folder, %3.\n";

    void setUp(QCommandLineParser &parser)
    {
        parser.addHelpOption();
        parser.addVersionOption();
    }

    void write(std::FILE *stream, const QString &text)
    {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    }

    QString helpText()
    {
        const QString name = ExecutableBaseName();
        // The store's own answer, so the text names the file the program really uses.
        const QString settings = QSettings(QSettings::IniFormat, QSettings::UserScope, name, name).fileName();
        // All three values go in with one call, so a percent sign followed by a digit in a path is
        // not taken for a placeholder.
        return QString::fromLatin1(kHelp).arg(name, settings, ProgramFolder());
    }

    QString versionText()
    {
        return versiontext::VersionLine(ExecutableBaseName());
    }

} // namespace

std::optional<int> AnswerQuestions(const QStringList &arguments)
{
    QCommandLineParser parser;
    setUp(parser);
    // What the toolkit takes for itself is still here and unknown: only the questions count now.
    parser.parse(arguments);
    // Help is tested first, so it wins when both options are given.
    if (parser.isSet(QStringLiteral("help"))) {
        write(stdout, helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        write(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

std::optional<int> RefuseUnknown(const QStringList &arguments)
{
    QCommandLineParser parser;
    setUp(parser);
    QString problem;
    // A bad option is reported before a stray argument, and of several stray arguments only the
    // first is named.
    if (!parser.parse(arguments))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    if (problem.isEmpty())
        return std::nullopt;
    const QString name = ExecutableBaseName();
    write(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(name, problem));
    return 2;
}

} // namespace commandline
