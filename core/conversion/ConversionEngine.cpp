#include "ConversionEngine.h"

#include "ChildProcess.h"
#include "ErrorText.h"
#include "FileNameBytes.h"
#include "Localizer.h"
#include "MessageIds.h"
#include "ProgramFolder.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kErrorPrefix = QStringLiteral("(error):");

QString errorLine(int number, const QString &description)
{
    return ComposeErrorText(kErrorPrefix, number, description, ConversionEngine::ErrorTail());
}

// An existing file that its owner may not write gets that permission back; nothing else changes.
// 0, or the errno value of the failing call.
int makeOwnerWritable(const QString &fileName)
{
    const QByteArray path = FileNameBytes(fileName);
    struct stat status { };
    if (::stat(path.constData(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) != 0)
        return 0;
    return ::chmod(path.constData(), (status.st_mode & 07777) | S_IWUSR) == 0 ? 0 : errno;
}

// knotwell gives the reason of a failure at every trace level, but the details around it (which
// part of the file failed, what became of the destination) only from level 3 on, and the user's
// trace.ini may ask for less, or name an output that knotwell cannot set up. Its report has them
// all, one a line, whatever trace.ini says, on a descriptor of its own.
constexpr int kReportFd = 3;
const QString kReportRequest = QStringLiteral("KNOTWELL_REPORT_FD=%1").arg(kReportFd);

// The messages of knotwell's report, in one line.
QString knotwellMessages(const QByteArray &report)
{
    // The names knotwell repeats keep their bytes.
    QString text = FileNameFromBytes(report);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList messages;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString message = line.trimmed();
        if (!message.isEmpty())
            messages.append(message);
    }
    return messages.join(QStringLiteral("; "));
}

QString describeFailure(const ProcessExit &exit, const QByteArray &report)
{
    QString description = exit.exited ? QStringLiteral("knotwell failed with exit code %1").arg(exit.exitCode)
                                      : QStringLiteral("knotwell was ended by signal %1").arg(exit.signal);
    const QString messages = knotwellMessages(report);
    if (!messages.isEmpty())
        description += QStringLiteral(": ") + messages;
    return description;
}

} // namespace

ConversionTexts LoadConversionTexts()
{
    using namespace MessageIds;
    return {myLoadResString(resOriginalString),
            myLoadResString(resNewText),
            myLoadResString(resConversionComplete),
            {myLoadResString(resReadBackMatches), myLoadResString(resReadBackDiffers),
             myLoadResString(resRecordingUnreadable), myLoadResString(resNoTtyCarrier),
             myLoadResString(resGarbledCharacters)}};
}

QString WithTypedLineBreaks(const QString &text)
{
    QString typed = text;
    typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    typed.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return typed;
}

std::variant<PreparedText, TextRefusal> ConversionEngine::Prepare(const QString &text)
{
    if (text.isEmpty())
        return TextRefusal::Empty;
    PromptSequence sequence = BuildPromptList(text);
    if (sequence.TooLong)
        return TextRefusal::TooLong;
    return PreparedText(std::move(sequence));
}

qsizetype ConversionEngine::LongestConvertibleText()
{
    return kLongestPromptText;
}

QString ConversionEngine::RefusalMessage(TextRefusal refusal)
{
    switch (refusal) {
    case TextRefusal::Empty:
        return myLoadResString(MessageIds::resEnterTextFirst);
    case TextRefusal::TooLong:
        break;
    }
    return myLoadResString(MessageIds::resTextTooLong)
        .replace(QStringLiteral("%1"), QString::number(LongestConvertibleText()));
}

QString ConversionEngine::OutputRefusal(const QString &fileName, const QString &programFolder)
{
    const QString path = QDir(programFolder).absoluteFilePath(fileName);
    if (!IsProgramFile(path, programFolder))
        return QString();
    // A file that is there is one of the program's; a new name would only land in its folder.
    struct stat status { };
    const bool exists = ::stat(FileNameBytes(path).constData(), &status) == 0;
    const qint32 why = exists ? MessageIds::resOutputIsProgramFile : MessageIds::resOutputInProgramFolder;
    return myLoadResString(why) + QLatin1Char('\n') + path + QLatin1Char('\n')
        + myLoadResString(MessageIds::resChooseAnotherOutputFile);
}

QString ConversionEngine::ErrorTail()
{
    return QStringLiteral(") in procedure cmdConstructWavFromString_Click of Form frmMain");
}

bool ConversionEngine::Convert(const PreparedText &text, const QString &outputFileName, const QString &programFolder,
                               const ConversionTexts &texts, const ConversionPane &pane)
{
    m_command.Reset();
    m_readsBack = false;

    // Prompt files are passed by names relative to the program folder, so they are found there.
    if (::chdir(FileNameBytes(programFolder).constData()) != 0) {
        const int error = errno;
        pane(errorLine(error,
                       QStringLiteral("cannot change to the program folder %1: %2")
                           .arg(programFolder, SystemErrorDescription(error))));
    }

    const PromptSequence &sequence = text.Sequence();
    pane(texts.originalString + sequence.UpperText);
    for (const QString &notice : sequence.Notices)
        pane(notice);
    // The default set is in the program folder itself, every other one in a folder of it.
    const QString promptFolder = m_format.PromptFolder();
    const QString promptPrefix = promptFolder.isEmpty() ? QString() : promptFolder + QLatin1Char('/');
    for (const QString &prompt : sequence.Prompts)
        AddJoinerArgument(promptPrefix + prompt);
    m_command.AddOutputFileArgument(outputFileName);

    if (const int error = makeOwnerWritable(outputFileName))
        pane(errorLine(error, SystemErrorDescription(error) + QStringLiteral(": ") + outputFileName));

    const QString knotwell = QDir(programFolder).absoluteFilePath(QStringLiteral("knotwell"));
    ChildProcess child;
    // Its progress reports are for a console; what the conversion tells comes from the report.
    child.discardOutput();
    child.openChannelAt(kReportFd);
    bool succeeded = false;
    QString failure;
    if (const int error = child.start(knotwell, QStringLiteral("knotwell"), m_command.Arguments(), {kReportRequest})) {
        // Not started: there is nothing to wait for, and nothing was written.
        pane(errorLine(error, QStringLiteral("cannot start %1: %2").arg(knotwell, SystemErrorDescription(error))));
    } else {
        const ProcessExit exit = child.wait();
        succeeded = exit.reaped && exit.exited && exit.exitCode == 0;
        if (!exit.reaped)
            failure = errorLine(ECHILD, QStringLiteral("cannot learn how knotwell ended"));
        else if (!succeeded)
            failure =
                errorLine(exit.exited ? exit.exitCode : 128 + exit.signal, describeFailure(exit, child.channel()));
    }

    pane(texts.newText + sequence.NewText);
    if (succeeded) {
        pane(texts.complete);
        // What was made: format, length and size, as the finished file itself says.
        if (const std::optional<RecordingFacts> facts = ReadRecordingFacts(outputFileName))
            pane(RecordingSummary(*facts));
        // Heard as a US TTY hears it, at the rate the prompts are sent at.
        const TtyReading reading = ReadTtyRecording(outputFileName, {}, {TtyBitRate::Us45});
        m_readsBack = ReadsBackAs(reading, sequence.NewText);
        pane(ReadBackLine(reading, sequence.NewText, outputFileName, texts.readBack));
    } else if (!failure.isEmpty())
        pane(failure);
    pane(QString());
    return succeeded;
}
