/*
 * Turns the command line of quillsong-convert into a ConverterOptions, or into an ArgumentRefusal
 * carrying the sentence to show. One table, kOptions, feeds a fresh parser for both parsing and
 * the help text, so the two list the same options. Parsing goes in two stages: Qt's parser judges
 * spelling and missing values, then combinationProblem judges what may stand together. No file is
 * opened and nothing is printed here; the caller acts on the returned value or text.
 */
#include "convert/ConverterOptions.h"

#include "conversion/OutputFormat.h"
#include "platform/VersionText.h"

#include <QCommandLineParser>

#include <optional>

namespace {

// Prefixes refusals and goes into the version line. kDescription spells the name out itself, so a
// new name has to go in both places.
const QString kProgram = QStringLiteral("quillsong-convert");

// The usage forms follow the parser's own "Usage:" line, lined up under it. %1 and %2 are the
// encodings and rates of the output formats.
const char kDescription[] =
    "       quillsong-convert [-o FILE] [--encoding %1] [--rate %2] [TEXT...]\n"
    "       quillsong-convert --decode [--timestamps] [--baud 45.45|50] FILE...\n"
    "       quillsong-convert --play FILE | --listen [--baud 45.45|50] [--record FILE] | --talk [--device NAME]\n"
    "\n"
    "Writes TEXT as US TTY/TDD tones (45.45-baud Baudot) into the WAV file FILE\n"
    "(default: TTYOutput.wav in the current folder). The words of TEXT are joined\n"
    "by single blanks; without TEXT the text is read from standard input, where each\n"
    "line break is sent as a blank and the line breaks at its end are dropped.\n"
    "What was sent and what was skipped is reported on standard error.";

// Appended to the parser's help as it stands, without withFormats, so a %1 written here would be
// shown literally.
const char kAfterTheOptions[] = "\n"
                                "The WAV file written is read back as a TTY would hear it; a recording that\n"
                                "does not read back as the text sent is a failure.\n"
                                "\n"
                                "Exit status: 0 when the WAV file was written and reads back as sent, or when\n"
                                "every FILE was read and its text written; 2 for options it does not take;\n"
                                "non-zero otherwise.\n";

// One option as the parser, the help and parseProblem see it. A new entry is accepted and listed
// at once, but has no effect until ParseConverterArguments reads it.
struct OptionSpec {
    // Without dashes; spellingOf adds them.
    const char *name;
    const char *valueName; // empty for an option that takes no value; %1, %2 as in kDescription
    const char *description;
    // Empty for an option without a value, which parseProblem then passes over.
    const char *withoutValue; // what is said when the value is missing
};

// In the order --help lists them.
const OptionSpec kOptions[] = {
    {"o", "FILE", "the WAV file to write", "-o needs a file name"},
    {"encoding", "%1", "16-bit PCM (the default), G.711 mu-law or A-law", "--encoding needs a value (see --help)"},
    {"rate", "%2", "samples per second (default 8000); mu-law and A-law are written at 8000 only",
     "--rate needs a value (see --help)"},
    {"decode", "",
     "reads each FILE as a TTY recording and writes its text to standard output; with several files each text "
     "comes under a line \"==> FILE <==\"",
     ""},
    {"timestamps", "",
     "with --decode: one line per character, the time its start bit began (seconds, three decimals), a blank and "
     "the character (a line break or bell written <CR>, <LF>, <BEL>)",
     ""},
    {"baud", "45.45|50",
     "with --decode: hear every FILE at 45.45 or 50 bit/s; by default each call's rate is found on its opening "
     "characters and said on standard error. With --listen: hear the line at this rate; by default each call's "
     "rate is found on its opening characters and said on standard error",
     "--baud takes 45.45 or 50"},
    {"play", "FILE", "plays a sound file", "--play needs a value"},
    {"listen", "", "prints the characters heard on the sound input as they come, until interrupted (Ctrl-C)", ""},
    {"record", "FILE", "while listening, records the input into the WAV file FILE", "--record needs a value"},
    {"talk", "",
     "sends standard input as TTY tones on the sound output, each character as it comes; with --listen, a "
     "half-duplex conversation",
     ""},
    {"device", "NAME",
     "the sound device, as the sound server names it (pactl list short sinks / sources) or its description; give "
     "it twice for the output and the input. Default: the desktop's default device",
     "--device needs a value"},
};

// The option as it is typed: "o" gives "-o", "rate" gives "--rate". A long name with one dash
// would be read by the parser as a row of one-letter options.
QString spellingOf(const OptionSpec &option)
{
    const QString name = QString::fromLatin1(option.name);
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The encodings and rates of the output formats filled into `text`.
QString withFormats(const char *text)
{
    // Text without a placeholder comes back unchanged, so "FILE" and the empty value name can pass
    // through here too.
    return QString::fromLatin1(text)
        .replace(QStringLiteral("%1"), EncodingChoices())
        .replace(QStringLiteral("%2"), RateChoices());
}

void setUp(QCommandLineParser &parser)
{
    parser.setApplicationDescription(withFormats(kDescription));
    // An empty value name is what makes the parser treat the option as a plain switch. The
    // description is not passed through withFormats, so placeholders work only in the value name.
    for (const OptionSpec &option : kOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromLatin1(option.description),
                                            withFormats(option.valueName)));
    // Positional arguments declared here only shape the help; the parser itself already stops
    // reading options at "--".
    parser.addPositionalArgument(QStringLiteral("--"), QStringLiteral("ends the options: every later argument is text"),
                                 QStringLiteral("[--]"));
    parser.addPositionalArgument(QStringLiteral("TEXT"),
                                 QStringLiteral("the text to write; with --decode, the recordings (FILE) to read"),
                                 QStringLiteral("[TEXT...]"));
    parser.addHelpOption();
    parser.addVersionOption();
}

QString refusal(const QString &problem)
{
    return kProgram + QStringLiteral(": ") + problem;
}

// The parser takes a value from the next argument, whatever it is, so only the last argument can
// lack its value: that is said in the words of the option, anything else in the parser's words.
QString parseProblem(const QCommandLineParser &parser, const QStringList &arguments)
{
    // The list must hold at least the program name, as parse() also expects; last() on an empty
    // list is not allowed.
    const QString &last = arguments.last();
    const QString quotedLast = QLatin1Char('\'') + last + QLatin1Char('\'');
    // The quotes make the whole argument match, not a part of another one. With `quillsong-convert
    // --rate` the parser's message quotes '--rate', the table entry matches, and the answer is
    // "--rate needs a value (see --help)". An unknown option anywhere leads to the parser's words
    // instead.
    if (parser.unknownOptionNames().isEmpty() && parser.errorText().contains(quotedLast)) {
        for (const OptionSpec &option : kOptions) {
            if (*option.withoutValue != '\0' && last == spellingOf(option))
                return refusal(QString::fromLatin1(option.withoutValue));
        }
    }
    return refusal(parser.errorText() + QStringLiteral(" (see --help)"));
}

// The options that only make sense together with another, and the values the parser cannot judge.
std::optional<QString> combinationProblem(ConverterOptions &options, const QStringList &bitRates, bool outputGiven)
{
    // Every value given is checked, though the last one counts: "--baud 50 --baud 45.45" gives
    // Us45, while "--baud 300 --baud 50" is refused. The comparison is by text, so "50.0" is
    // refused as well.
    for (const QString &rate : bitRates) {
        if (rate == QStringLiteral("45.45"))
            options.bitRate = TtyBitRate::Us45;
        else if (rate == QStringLiteral("50"))
            options.bitRate = TtyBitRate::Fifty;
        else
            return refusal(QStringLiteral("--baud takes 45.45 or 50"));
    }
    const bool bitRateGiven = !bitRates.isEmpty();
    if (options.timestamps && !options.decode)
        return refusal(QStringLiteral("--timestamps goes with --decode"));
    if (bitRateGiven && !options.decode && !options.sound.listen)
        return refusal(QStringLiteral("--baud goes with --decode or --listen"));
    // A live line, like a file, finds each call's rate unless told.
    if (bitRateGiven)
        options.sound.bitRate = options.bitRate;
    if (options.decode && options.words.isEmpty())
        return refusal(QStringLiteral("--decode needs at least one file"));
    // Past this check a play file excludes listening and talking, while those two may still be
    // combined.
    if (!options.sound.playFile.isEmpty() && (options.sound.listen || options.sound.talk))
        return refusal(QStringLiteral("--play goes alone, without --listen or --talk"));
    if (!options.sound.recordTo.isEmpty() && !options.sound.listen)
        return refusal(QStringLiteral("--record needs --listen"));
    // Live sound takes none of a conversion's or a reading's options, and no text after them: each
    // would be silently ignored.
    if (options.sound.Requested()) {
        if (options.decode)
            return refusal(QStringLiteral("--decode goes alone, without --play, --listen or --talk"));
        if (outputGiven || !options.encoding.isEmpty() || !options.rate.isEmpty())
            return refusal(
                QStringLiteral("-o, --encoding and --rate go with a conversion, not with --play, --listen or --talk"));
        if (!options.sound.playFile.isEmpty() && !options.words.isEmpty())
            return refusal(QStringLiteral("--play takes one file"));
        // Asked before --listen, so "--listen --talk HELLO" is told to use standard input.
        if (options.sound.talk && !options.words.isEmpty())
            return refusal(QStringLiteral("--talk sends standard input: give the text there, not as arguments"));
        if (options.sound.listen && !options.words.isEmpty())
            return refusal(QStringLiteral("--listen takes no text"));
    } else if (!options.sound.devices.isEmpty()) {
        return refusal(QStringLiteral("--device goes with --play, --listen or --talk"));
    }
    return std::nullopt;
}

} // namespace

// Uses parse() rather than process(), which would itself print and end the program on an error,
// --help or --version. On a refusal the partly filled options are dropped.
std::variant<ConverterOptions, ArgumentRefusal> ParseConverterArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    setUp(parser);
    if (!parser.parse(arguments))
        return ArgumentRefusal{parseProblem(parser, arguments)};

    // An option given more than once counts as given last, but --device, which names two devices.
    ConverterOptions options;
    options.words = parser.positionalArguments();
    // Guarded because value() returns an empty string for an option not given, which would
    // overwrite the file name ConverterOptions starts with.
    if (parser.isSet(QStringLiteral("o")))
        options.outputFileName = parser.value(QStringLiteral("o"));
    // Empty when not given; combinationProblem relies on that to tell whether --encoding, --rate,
    // --play or --record was used.
    options.encoding = parser.value(QStringLiteral("encoding"));
    options.rate = parser.value(QStringLiteral("rate"));
    options.help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    options.version = parser.isSet(QStringLiteral("version"));
    options.decode = parser.isSet(QStringLiteral("decode"));
    options.timestamps = parser.isSet(QStringLiteral("timestamps"));
    options.sound.playFile = parser.value(QStringLiteral("play"));
    options.sound.listen = parser.isSet(QStringLiteral("listen"));
    options.sound.talk = parser.isSet(QStringLiteral("talk"));
    options.sound.recordTo = parser.value(QStringLiteral("record"));
    // values() keeps every --device in the order given, where value() would keep only the last.
    options.sound.devices = parser.values(QStringLiteral("device"));
    if (const std::optional<QString> problem =
            combinationProblem(options, parser.values(QStringLiteral("baud")), parser.isSet(QStringLiteral("o"))))
        return ArgumentRefusal{*problem};
    return options;
}

// Needs no parsed arguments, but a QCoreApplication must exist, since helpText() takes the program
// name in the usage line from it.
QString ConverterHelpText()
{
    QCommandLineParser parser;
    setUp(parser);
    return parser.helpText() + QString::fromLatin1(kAfterTheOptions);
}

QString ConverterVersionText()
{
    return versiontext::VersionLine(kProgram);
}
