// quillsong-convert: turns text into a TTY/TDD WAV file without a window, for scripts.
// The same conversion as the window's button, its diagnostic lines on standard error.
#include "ConversionEngine.h"
#include "LiveSound.h"
#include "Localizer.h"
#include "MessageBoxSeam.h"
#include "ProgramFolder.h"
#include "SoundExit.h"
#include "TtyRecordingReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: quillsong-convert [-o FILE] [TEXT...]\n"
    "       quillsong-convert --decode FILE...\n"
    "       quillsong-convert --play FILE | --listen [--record FILE] | --talk [--device NAME]\n"
    "\n"
    "Writes TEXT as US TTY/TDD tones (45.45-baud Baudot) into the WAV file FILE\n"
    "(default: TTYOutput.wav in the current folder). The words of TEXT are joined\n"
    "by single blanks; without TEXT the text is read from standard input, where each\n"
    "line break is sent as a blank and the line breaks at its end are dropped.\n"
    "What was sent and what was skipped is reported on standard error.\n"
    "\n"
    "  -o FILE     the WAV file to write\n"
    "  --decode    reads each FILE as a TTY recording and writes its text to\n"
    "              standard output, one file after another\n"
    "  --play FILE plays a sound file\n"
    "  --listen    prints the characters heard on the sound input as they come,\n"
    "              until interrupted (Ctrl-C)\n"
    "  --record FILE  while listening, records the input into the WAV file FILE\n"
    "  --talk      sends standard input as TTY tones on the sound output, each\n"
    "              character as it comes; with --listen, a half-duplex conversation\n"
    "  --device NAME  the sound device, as the sound server names it (pactl list\n"
    "              short sinks / sources) or its description; give it twice for\n"
    "              the output and the input. Default: the desktop's default device\n"
    "  --          ends the options: every later argument is text\n"
    "  -h, --help  shows this help\n"
    "\n"
    "The WAV file written is read back as a TTY would hear it; a recording that\n"
    "does not read back as the text sent is a failure.\n"
    "\n"
    "Exit status: 0 when the WAV file was written and reads back as sent, or when\n"
    "every FILE was read; non-zero otherwise.\n";

void printError(const QString &line)
{
    const QByteArray text = line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

struct Options {
    QString outputFileName = QStringLiteral("TTYOutput.wav");
    QStringList words;
    bool help = false;
    bool decode = false;
    LiveSoundOptions sound;
};

// The options, or nothing after telling what is wrong with them.
std::optional<Options> parseArguments(const QStringList &arguments)
{
    Options options;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("-")) {
            options.words.append(argument);
        } else if (argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (argument == QStringLiteral("--decode")) {
            options.decode = true;
        } else if (argument == QStringLiteral("--listen")) {
            options.sound.listen = true;
        } else if (argument == QStringLiteral("--talk")) {
            options.sound.talk = true;
        } else if (argument == QStringLiteral("--play") || argument == QStringLiteral("--device") ||
                   argument == QStringLiteral("--record")) {
            if (++i >= arguments.size()) {
                printError(QStringLiteral("quillsong-convert: %1 needs a value").arg(argument));
                return std::nullopt;
            }
            if (argument == QStringLiteral("--play"))
                options.sound.playFile = arguments[i];
            else if (argument == QStringLiteral("--device"))
                options.sound.devices.append(arguments[i]);
            else
                options.sound.recordTo = arguments[i];
        } else if (argument == QStringLiteral("-h") || argument == QStringLiteral("--help")) {
            options.help = true;
        } else if (argument == QStringLiteral("-o")) {
            if (++i >= arguments.size()) {
                printError(QStringLiteral("quillsong-convert: -o needs a file name"));
                return std::nullopt;
            }
            options.outputFileName = arguments[i];
        } else {
            printError(QStringLiteral("quillsong-convert: unknown option %1 (see --help)").arg(argument));
            return std::nullopt;
        }
    }
    if (options.decode && options.words.isEmpty()) {
        printError(QStringLiteral("quillsong-convert: --decode needs at least one file"));
        return std::nullopt;
    }
    if (!options.sound.playFile.isEmpty() && (options.sound.listen || options.sound.talk)) {
        printError(QStringLiteral("quillsong-convert: --play goes alone, without --listen or --talk"));
        return std::nullopt;
    }
    if (!options.sound.recordTo.isEmpty() && !options.sound.listen) {
        printError(QStringLiteral("quillsong-convert: --record needs --listen"));
        return std::nullopt;
    }
    return options;
}

void writeOut(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Each recording's text on standard output as it is heard; what went wrong on standard error.
int decodeRecordings(const QStringList &files)
{
    int status = 0;
    for (const QString &file : files) {
        TtyReadCallbacks callbacks;
        callbacks.text = writeOut;
        const TtyReading reading = ReadTtyRecording(file, callbacks);
        std::fflush(stdout);
        const QString problem = TtyReadProblem(reading, file);
        if (!problem.isEmpty())
            printError(QStringLiteral("quillsong-convert: ") + problem);
        if (reading.status != TtyReadStatus::Read)
            status = 1;
    }
    return status;
}

QString readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLocal8Bit(input.readAll());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillsong"));
    // No window to show a message in: messages go to standard error.
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall &call) {
        printError(call.text);
        return platform::MbAnswerOk;
    });

    const std::optional<Options> options = parseArguments(QCoreApplication::arguments());
    if (!options)
        return 2;
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    if (options->decode)
        return decodeRecordings(options->words);

    if (options->sound.Requested()) {
        InitalizeLanguages();
        const int status = RunLiveSound(options->sound, ProgramFolder());
        EndIfSoundWasUsed(status);
        return status;
    }

    InitalizeLanguages();

    const QString text = WithTypedLineBreaks(options->words.isEmpty() ? readStandardInput()
                                                                      : options->words.join(QLatin1Char(' ')));
    const auto prepared = ConversionEngine::Prepare(text);
    if (const TextRefusal *refusal = std::get_if<TextRefusal>(&prepared)) {
        printError(ConversionEngine::RefusalMessage(*refusal));
        return 1;
    }

    // Taken against the folder we were started in, before the conversion moves to the program folder.
    // A current folder that no longer exists has no place for a relative name.
    QString output = options->outputFileName;
    if (QFileInfo(output).isRelative()) {
        char *current = ::getcwd(nullptr, 0);
        if (current == nullptr) {
            printError(QStringLiteral("quillsong-convert: cannot write %1: the current folder is gone (%2)")
                           .arg(output, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        output = QDir(QFile::decodeName(current)).absoluteFilePath(output);
        std::free(current);
    }
    if (const QString refusal = ConversionEngine::OutputRefusal(output, ProgramFolder()); !refusal.isEmpty()) {
        printError(refusal);
        return 1;
    }
    const ConversionTexts texts = LoadConversionTexts();
    const ConversionPane pane{printError, printError};
    ConversionEngine conversion;
    if (!conversion.Convert(std::get<PreparedText>(prepared), output, ProgramFolder(), texts, pane)) {
        printError(QStringLiteral("quillsong-convert: the conversion into %1 failed").arg(output));
        return 1;
    }
    if (!conversion.ReadsBack()) {
        printError(QStringLiteral("quillsong-convert: %1 does not read back as the text sent").arg(output));
        return 3;
    }
    return 0;
}
