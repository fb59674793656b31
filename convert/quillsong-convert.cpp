// quillsong-convert: turns text into a TTY/TDD WAV file without a window, for scripts.
// The same conversion as the window's button, its diagnostic lines on standard error.
#include "conversion/ConversionEngine.h"
#include "convert/ConverterOptions.h"
#include "platform/ErrorText.h"
#include "platform/FileNameBytes.h"
#include "localization/Localizer.h"
#include "platform/MessageBoxSeam.h"
#include "conversion/OutputFormat.h"
#include "platform/ProgramFolder.h"
#include "conversion/ReadBackCheck.h"
#include "conversion/TtyRecordingReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <variant>
#include <unistd.h>

namespace {

const QString kSoundProgram = QStringLiteral("quillsong-convert-sound");

// A file name in the line is written as the bytes it is on disk, as the user typed it.
void printError(const QString &line)
{
    const QByteArray text = FileNameBytes(line) + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

// A standard descriptor that we were started without is taken by /dev/null, read-only: a file
// opened later cannot take its number and receive what was meant for the terminal, and writing to
// it fails, so that the failure is seen.
void occupyClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number, which is `fd`: the lower ones are open by now.
        if (const int null = ::open("/dev/null", O_RDONLY); null >= 0 && null != fd)
            ::close(null);
    }
}

// Arguments as the bytes they are: a file name that is not UTF-8 still names its file.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNameFromBytes(argv[i]));
    return arguments;
}

// The text of the words as the user's locale reads it.
QString textOf(const QStringList &words)
{
    QByteArrayList bytes;
    for (const QString &word : words)
        bytes.append(FileNameBytes(word));
    return QString::fromLocal8Bit(bytes.join(' '));
}

// The first failure to write standard output (its errno value): what is written there is the
// product, so a run whose text did not arrive ends as a failure.
int g_outputError = 0;

void writeOut(const QByteArray &bytes)
{
    errno = 0;
    if (g_outputError == 0
        && std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout)
            != static_cast<size_t>(bytes.size()))
        g_outputError = errno != 0 ? errno : EIO;
}

// A file name in the text keeps its bytes, as on standard error.
void writeOut(const QString &text)
{
    writeOut(FileNameBytes(text));
}

bool flushOut()
{
    if (g_outputError == 0 && std::fflush(stdout) != 0)
        g_outputError = errno;
    return g_outputError == 0;
}

// Flushes and closes standard output: `status` when everything arrived, else `failure` after saying
// on standard error why it did not.
int finishOut(int status, int failure)
{
    if (flushOut() && std::fclose(stdout) != 0)
        g_outputError = errno;
    if (g_outputError == 0)
        return status;
    printError(QStringLiteral("quillsong-convert: cannot write to standard output: ")
               + SystemErrorDescription(g_outputError));
    return failure;
}

// Each recording's text on standard output as it is heard, under a line naming its file when there
// are several (as head and tail do); what went wrong on standard error. Every file is tried.
int decodeRecordings(const QStringList &files, const ConverterOptions &options)
{
    int status = 0;
    bool anyHeaded = false;
    bool atLineStart = true;
    for (const QString &file : files) {
        bool headed = files.size() == 1;
        const auto head = [&] {
            if (headed)
                return;
            if (anyHeaded)
                writeOut(atLineStart ? QStringLiteral("\n") : QStringLiteral("\n\n"));
            writeOut(QStringLiteral("==> %1 <==\n").arg(file));
            headed = anyHeaded = atLineStart = true;
        };
        TtyReadCallbacks callbacks;
        if (options.timestamps) {
            callbacks.character = [&](QChar character, double seconds) {
                head();
                writeOut(QString::number(seconds, 'f', 3) + QLatin1Char(' ') + OnOneLine(QString(character))
                         + QLatin1Char('\n'));
            };
        } else {
            callbacks.text = [&](const QString &piece) {
                head();
                writeOut(piece);
                atLineStart = piece.endsWith(QLatin1Char('\n'));
            };
        }
        const TtyReading reading = ReadTtyRecording(file, callbacks, {options.bitRate});
        if (reading.status == TtyReadStatus::Read)
            head(); // heard, if only shifts or garbled characters
        // Nobody takes the text of the files that are left.
        if (!flushOut())
            break;
        if (const QString rate = TtyHeardRateLine(reading); !rate.isEmpty())
            printError(QStringLiteral("quillsong-convert: %1: %2").arg(file, rate));
        const QString problem = TtyReadProblem(reading, file);
        if (!problem.isEmpty())
            printError(QStringLiteral("quillsong-convert: ") + problem);
        if (reading.status != TtyReadStatus::Read)
            status = 1;
    }
    return finishOut(status, 1);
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
    occupyClosedStandardDescriptors();
    // A reader that went away makes writes fail with EPIPE, which is reported, instead of killing
    // us while knotwell runs on.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillsong"));
    // No window to show a message in: messages go to standard error.
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall &call) {
        printError(call.text);
        return platform::MbAnswerOk;
    });

    const auto parsed = ParseConverterArguments(argumentsOf(argc, argv));
    if (const ArgumentRefusal *refusal = std::get_if<ArgumentRefusal>(&parsed)) {
        printError(refusal->message);
        return 2;
    }
    const ConverterOptions *options = std::get_if<ConverterOptions>(&parsed);
    if (options->version || options->help) {
        writeOut(options->version ? ConverterVersionText() : ConverterHelpText());
        return finishOut(0, 1);
    }

    // Live sound runs in our place, in a program of its own that loads the sound libraries, so
    // that conversions start without them.
    if (options->sound.Requested()) {
        const QByteArray sound = FileNameBytes(QDir(ProgramFolder()).absoluteFilePath(kSoundProgram));
        ::execv(sound.constData(), argv);
        const int error = errno;
        printError(QStringLiteral("quillsong-convert: cannot start %1: %2")
                       .arg(FileNameFromBytes(sound), SystemErrorDescription(error)));
        return 1;
    }

    InitalizeLanguages();
    if (options->decode)
        return decodeRecordings(options->words, *options);

    const auto format = ChooseOutputFormat(options->encoding, options->rate);
    if (const FormatRefusal *refusal = std::get_if<FormatRefusal>(&format)) {
        printError(QStringLiteral("quillsong-convert: ") + FormatRefusalMessage(*refusal));
        return 2;
    }

    const QString text = WithTypedLineBreaks(options->words.isEmpty() ? readStandardInput() : textOf(options->words));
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
                           .arg(output, SystemErrorDescription(errno)));
            return 1;
        }
        output = QDir(FileNameFromBytes(current)).absoluteFilePath(output);
        std::free(current);
    }
    if (const QString refusal = ConversionEngine::OutputRefusal(output, ProgramFolder()); !refusal.isEmpty()) {
        printError(refusal);
        return 1;
    }
    const ConversionTexts texts = LoadConversionTexts();
    const ConversionPane pane = printError;
    ConversionEngine conversion;
    conversion.SetOutputFormat(std::get<OutputFormat>(format));
    if (!conversion.Convert(std::get<PreparedText>(prepared), output, ProgramFolder(), texts, pane)) {
        printError(QStringLiteral("quillsong-convert: the conversion into %1 failed").arg(output));
        return 1;
    }
    if (conversion.ReplacedBeforeReadBack()) {
        printError(QStringLiteral("quillsong-convert: %1 was replaced by another program before it could be read back")
                       .arg(output));
        return 3;
    }
    if (!conversion.ReadsBack()) {
        printError(QStringLiteral("quillsong-convert: %1 does not read back as the text sent").arg(output));
        return 3;
    }
    return 0;
}
