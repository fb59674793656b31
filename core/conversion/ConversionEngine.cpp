#include "conversion/ConversionEngine.h"

#include "conversion/ChildProcess.h"
#include "conversion/TtyRecordingInParts.h"
#include "platform/ErrorText.h"
#include "platform/FileNameBytes.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kErrorPrefix = QStringLiteral("(error):");

QString errorLine(int number, const QString &description)
{
    return ComposeErrorText(kErrorPrefix, number, description, ConversionEngine::ErrorTail());
}

// A file whose read-only bit the conversion took off, and the mode it had.
struct Unprotected {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
};

// An existing file that its owner may not write gets that permission back; nothing else changes.
// 0, or the errno value of the failing call; `changed` says what was changed.
int makeOwnerWritable(const QString &fileName, std::optional<Unprotected> &changed)
{
    const QByteArray path = FileNameBytes(fileName);
    struct stat status { };
    if (::stat(path.constData(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) != 0)
        return 0;
    if (::chmod(path.constData(), (status.st_mode & 07777) | S_IWUSR) != 0)
        return errno;
    changed = Unprotected{status.st_dev, status.st_ino, static_cast<mode_t>(status.st_mode & 07777)};
    return 0;
}

// After a join that failed, the old file is still there as it was: it gets its read-only bit back,
// unless someone else has changed it meanwhile.
void protectAgain(const QString &fileName, const Unprotected &was)
{
    const QByteArray path = FileNameBytes(fileName);
    struct stat status { };
    if (::stat(path.constData(), &status) == 0 && status.st_dev == was.device && status.st_ino == was.inode
        && (status.st_mode & 07777) == (was.mode | S_IWUSR))
        ::chmod(path.constData(), was.mode);
}

// Why knotwell would refuse to replace the existing file `path`, as the errno value and the reason
// naming it `shownName`; {0, ""} when it would not. knotwell replaces a file only by a whole new one
// made beside it (links followed), so a folder that takes no new file is refused; the conversion
// refuses it first, before it takes the read-only bit off, so that a refused conversion changes nothing.
std::pair<int, QString> whyNotReplaceable(const QString &path, const QString &shownName)
{
    const QByteArray bytes = FileNameBytes(path);
    struct stat status { };
    if (::stat(bytes.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {0, QString()};
    char *target = ::realpath(bytes.constData(), nullptr);
    if (target == nullptr)
        return {0, QString()};
    QByteArray folder(target);
    std::free(target);
    folder.truncate(std::max<qsizetype>(folder.lastIndexOf('/'), 1));
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return {0, QString()};
    const int error = errno;
    if (error == EACCES)
        return {error, QStringLiteral("cannot replace %1 safely: its folder is not writable").arg(shownName)};
    return {error, QStringLiteral("cannot replace %1: %2").arg(shownName, SystemErrorDescription(error))};
}

// knotwell gives the reason of a failure at every trace level, but the details around it (which
// part of the file failed, what became of the destination) only from level 3 on, and the user's
// trace.ini may ask for less, or name an output that knotwell cannot set up. Its report has them
// all, one a line, whatever trace.ini says, on a descriptor of its own.
constexpr int kReportFd = 3;
const QString kReportRequest = QStringLiteral("KNOTWELL_REPORT_FD=%1").arg(kReportFd);
// knotwell hands the finished file over a socket of its own before it flushes it to disk and puts it
// in place, so the file can be read back while the disk works.
constexpr int kContentFd = 4;
const QString kContentRequest = QStringLiteral("KNOTWELL_CONTENT_FD=%1").arg(kContentFd);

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

// The file knotwell put in place, as the last line of its report names it.
struct WrittenFile {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bytes = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;

    // Inode numbers are used again once a file is gone: its size and time must agree too.
    bool Is(const struct stat &status) const
    {
        return static_cast<quint64>(status.st_dev) == device && static_cast<quint64>(status.st_ino) == inode
            && status.st_size == bytes && status.st_mtim.tv_sec == seconds && status.st_mtim.tv_nsec == nanoseconds;
    }
};

std::optional<WrittenFile> writtenFile(const QByteArray &report)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\Aknotwell: destination written: device (\\d+), inode (\\d+), (\\d+) bytes, modified (\\d+)\\.(\\d{9})\\z"));
    if (!report.endsWith('\n'))
        return std::nullopt;
    const QByteArray text = report.chopped(1);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text.mid(text.lastIndexOf('\n') + 1)));
    if (!match.hasMatch())
        return std::nullopt;
    return WrittenFile{match.captured(1).toULongLong(), match.captured(2).toULongLong(), match.captured(3).toLongLong(),
                       match.captured(4).toLongLong(), match.captured(5).toLongLong()};
}

// A descriptor closed when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd = -1)
        : m_fd(fd)
    {
    }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return m_fd; }
    void take(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// What the finished file says, heard as a US TTY hears it at the rate the prompts are sent at.
struct FinishedFile {
    std::optional<RecordingFacts> facts;
    TtyReading reading;
};

// The file is read on all the machine's cores first; should that reading not be the text sent,
// or the file not be one to read in parts, it is read the ordinary way, whose reading is reported:
// a failure is told exactly as a reader from the start tells it.
FinishedFile readFinished(int fd, const QString &newText)
{
    FinishedFile file{ReadOpenRecordingFacts(fd), {}};
    std::optional<TtyReading> inParts = ReadOpenTtyRecordingInParts(fd, TtyBitRate::Us45);
    if (inParts && ReadsBackAs(*inParts, newText))
        file.reading = std::move(*inParts);
    else
        file.reading = ReadOpenTtyRecording(fd, {}, {TtyBitRate::Us45});
    return file;
}

// Whether the open files `a` and `b` are one file.
bool sameFile(int a, int b)
{
    struct stat first {
    }, second{};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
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
             myLoadResString(resGarbledCharacters)},
            myLoadResString(resReadBackReplaced)};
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
    m_replaced = false;

    const PromptSequence &sequence = text.Sequence();
    pane(texts.originalString + sequence.UpperText);
    for (const QString &notice : sequence.Notices)
        pane(notice);
    // The default set is in the program folder itself, every other one in a folder of it.
    const QString promptFolder = m_format.PromptFolder();
    const QString promptPrefix = promptFolder.isEmpty() ? QString() : promptFolder + QLatin1Char('/');
    for (const QString &prompt : sequence.Prompts)
        AddJoinerArgument(promptPrefix.isEmpty() ? prompt : promptPrefix + prompt);
    m_command.AddOutputFileArgument(outputFileName);

    // knotwell takes a relative name in the program folder, where it runs; so do we.
    const QString output = QDir(programFolder).absoluteFilePath(outputFileName);
    const auto [refusal, reason] = whyNotReplaceable(output, outputFileName);
    if (refusal != 0) {
        // Nothing is started and nothing changed.
        pane(errorLine(refusal, reason));
        pane(texts.newText + sequence.NewText);
        pane(QString());
        return false;
    }
    std::optional<Unprotected> unprotected;
    if (const int error = makeOwnerWritable(output, unprotected))
        pane(errorLine(error, SystemErrorDescription(error) + QStringLiteral(": ") + outputFileName));

    const QString knotwell = QDir(programFolder).absoluteFilePath(QStringLiteral("knotwell"));
    ChildProcess child;
    // Its progress reports are for a console; what the conversion tells comes from the report.
    child.discardOutput();
    child.openChannelAt(kReportFd);
    child.openSocketAt(kContentFd);
    // Prompt files are passed by names relative to the program folder, so they are found there.
    child.startIn(programFolder);
    bool succeeded = false;
    QString failure;
    // The file knotwell handed over, and what it says, read while knotwell still ran: used only when
    // it is the file that knotwell then names as put in place.
    OpenFile handed;
    std::optional<FinishedFile> early;
    if (const int error = child.start(knotwell, QStringLiteral("knotwell"), m_command.Arguments(),
                                      {kReportRequest, kContentRequest})) {
        // Not started: there is nothing to wait for, and nothing was written.
        pane(errorLine(error, QStringLiteral("cannot start %1: %2").arg(knotwell, SystemErrorDescription(error))));
    } else {
        handed.take(child.receiveDescriptor());
        if (handed.fd() >= 0)
            early = readFinished(handed.fd(), sequence.NewText);
        const ProcessExit exit = child.wait();
        succeeded = exit.reaped && exit.exited && exit.exitCode == 0;
        if (!exit.reaped)
            failure = errorLine(ECHILD, QStringLiteral("cannot learn how knotwell ended"));
        else if (!succeeded)
            failure =
                errorLine(exit.exited ? exit.exitCode : 128 + exit.signal, describeFailure(exit, child.channel()));
    }

    if (!succeeded && unprotected)
        protectAgain(output, *unprotected);

    pane(texts.newText + sequence.NewText);
    if (succeeded) {
        pane(texts.complete);
        // The file knotwell wrote, opened once: another program may have put another file under
        // its name since, and that one is not ours to judge. Without its name in the report (a
        // special file) whatever the name stands for is read.
        const OpenFile finished(
            ::open(FileNameBytes(output).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        const std::optional<WrittenFile> written = writtenFile(child.channel());
        struct stat status { };
        if (written && (finished.fd() < 0 || ::fstat(finished.fd(), &status) != 0 || !written->Is(status))) {
            m_replaced = true;
            pane(texts.replaced);
        } else {
            // What was made: format, length and size, as the finished file itself says, and how it
            // is heard; read already when knotwell handed this very file over.
            FinishedFile file;
            if (early && finished.fd() >= 0 && sameFile(handed.fd(), finished.fd()))
                file = std::move(*early);
            else if (finished.fd() >= 0)
                file = readFinished(finished.fd(), sequence.NewText);
            else
                file = {ReadRecordingFacts(output), ReadTtyRecording(output, {}, {TtyBitRate::Us45})};
            if (file.facts)
                pane(RecordingSummary(*file.facts));
            m_readsBack = ReadsBackAs(file.reading, sequence.NewText);
            pane(ReadBackLine(file.reading, sequence.NewText, outputFileName, texts.readBack));
        }
    } else if (!failure.isEmpty())
        pane(failure);
    pane(QString());
    return succeeded;
}
