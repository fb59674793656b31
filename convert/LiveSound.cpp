#include "convert/LiveSound.h"

#include "conversion/ConversionEngine.h"
#include "sound/HalfDuplex.h"
#include "sound/LineListener.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "sound/SoundDevices.h"
#include "sound/SoundPlayer.h"
#include "sound/TtyTalker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Heard text goes to standard output as it comes; the lines about it go to standard error. When
// both are the same terminal, a line starts on a line of its own, never run into heard text.
bool g_heardMidLine = false;

bool SameTerminal()
{
    struct stat out {
    }, err{};
    return ::isatty(STDOUT_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0 && ::fstat(STDOUT_FILENO, &out) == 0
        && ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

void PrintLine(const QString &line)
{
    QByteArray text = line.toLocal8Bit() + '\n';
    if (g_heardMidLine && SameTerminal())
        text.prepend('\n');
    g_heardMidLine = false;
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

void PrintHeard(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    if (!bytes.isEmpty())
        g_heardMidLine = !bytes.endsWith('\n');
}

// The sound library's own complaints about a stream that went away (one per read attempt) are left
// out: the loss is told once, in our words.
QtMessageHandler g_previousHandler = nullptr;

void QuietSoundWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool fromSound = (context.category != nullptr && qstrncmp(context.category, "qt.multimedia", 13) == 0)
        || message.startsWith(QLatin1String("pa_")) || message.contains(QLatin1String("Stream error"));
    if (type == QtWarningMsg && fromSound)
        return;
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

// An interrupt, a hang-up or a termination request ends the event loop, which then stops cleanly:
// a signal handler only writes a byte into a pipe that the loop watches.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stopRequested = 0;

void OnSignal(int)
{
    g_stopRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

class StopOnSignal {
public:
    // A signal that came while no event loop ran (while a device was opened) is not lost.
    static bool Requested() { return g_stopRequested != 0; }

    StopOnSignal()
    {
        g_stopRequested = 0;
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier.emplace(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, qApp, [] {
            char byte;
            while (::read(g_signalPipe[0], &byte, 1) > 0) { }
            QCoreApplication::quit();
        });
        struct sigaction action { };
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : kStopSignals)
            sigaction(signal, &action, nullptr);
    }
    ~StopOnSignal()
    {
        for (const int signal : kStopSignals)
            std::signal(signal, SIG_DFL);
        m_notifier.reset();
        for (int &fd : g_signalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    std::optional<QSocketNotifier> m_notifier;
};

// A terminal hands over each character as it is typed, not line by line; put back as it was.
class CharacterInput {
public:
    CharacterInput()
    {
        if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m_terminal = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~CharacterInput()
    {
        if (m_terminal)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    bool Terminal() const { return m_terminal; }

private:
    termios m_saved{};
    bool m_terminal = false;
};

// The device for one direction: the first of the names given that names one, else the default.
std::optional<SoundDevice> ChooseDevice(SoundDirection direction, const QStringList &names)
{
    if (names.isEmpty()) {
        const SoundDeviceLookup lookup = FindSoundDevice(direction, {});
        if (lookup.device.isNull()) {
            PrintLine(lookup.problem);
            return std::nullopt;
        }
        return lookup.device;
    }
    QString problem;
    for (const QString &name : names) {
        const SoundDeviceLookup lookup = FindSoundDevice(direction, name);
        if (!lookup.device.isNull())
            return lookup.device;
        if (problem.isEmpty())
            problem = lookup.problem;
    }
    PrintLine(problem);
    return std::nullopt;
}

int Play(const QString &fileName, const SoundDevice &device)
{
    SoundPlayer player;
    int status = 0;
    bool ended = false;
    QObject::connect(&player, &SoundPlayer::failed, [&status, &ended](const QString &message) {
        PrintLine(message);
        status = 1;
        ended = true;
        QCoreApplication::exit(1);
    });
    QObject::connect(&player, &SoundPlayer::finished, [&ended] {
        PrintLine(myLoadResString(MessageIds::resPlayFinished));
        ended = true;
        QCoreApplication::quit();
    });
    if (!player.Play(fileName, device))
        return 1;
    PrintLine(myLoadResString(MessageIds::resPlaying).arg(fileName, SoundDeviceLabel(device)));
    if (!StopOnSignal::Requested())
        QCoreApplication::exec();
    if (!ended) {
        // Interrupted: what was not played is said, and it is not a success.
        PrintLine(myLoadResString(MessageIds::resPlayUnfinished));
        status = 1;
    }
    player.Stop();
    return status;
}

// Reads what is typed or piped as the line takes it: never more than a little ahead of the sound,
// so a long or endless input costs no more memory than a short one.
constexpr int kReadBytes = 64;

} // namespace

int RunLiveSound(const LiveSoundOptions &options, const QString &programFolder)
{
    g_previousHandler = qInstallMessageHandler(QuietSoundWarnings);
    StopOnSignal stopOnSignal;
    if (!options.playFile.isEmpty()) {
        const std::optional<SoundDevice> output = ChooseDevice(SoundDirection::Output, options.devices);
        return output ? Play(options.playFile, *output) : 1;
    }

    int status = 0;
    const auto failed = [&status](const QString &message) {
        PrintLine(message);
        status = 1;
        QCoreApplication::exit(1);
    };

    LineListener listener;
    // A terminal cannot take back what it printed: a word begun in doubt is printed once it is
    // judged (LineListener::stood), every other word as it is heard.
    QObject::connect(&listener, &LineListener::stood, PrintHeard);
    // What was shown of a call at the wrong rate is not unprinted: a line says that the call
    // follows again, read at its rate.
    QObject::connect(&listener, &LineListener::heardAgain, [](double bitsPerSecond, int) {
        PrintLine(myLoadResString(MessageIds::resReadAgainAtRate)
                      .replace(QStringLiteral("%1"), QString::number(bitsPerSecond)));
    });
    QObject::connect(&listener, &LineListener::failed, failed);
    QObject::connect(&listener, &LineListener::rateHeard, [](double bitsPerSecond) {
        PrintLine(
            myLoadResString(MessageIds::resHeardAtRate).replace(QStringLiteral("%1"), QString::number(bitsPerSecond)));
    });
    QObject::connect(&listener, &LineListener::recordingDone, [](const QString &file) {
        PrintLine(myLoadResString(MessageIds::resRecordingWritten).arg(file));
    });
    TtyTalker talker;
    QObject::connect(&talker, &TtyTalker::failed, failed);
    QObject::connect(&talker, &TtyTalker::underrun, [](const QString &characters) {
        PrintLine(myLoadResString(MessageIds::resTalkUnderrun).arg(characters));
    });
    HalfDuplex halfDuplex(talker, listener);

    if (options.listen) {
        // The program's own files never take a recording, as they never take a conversion.
        if (!options.recordTo.isEmpty()) {
            const QString refusal =
                ConversionEngine::OutputRefusal(QFileInfo(options.recordTo).absoluteFilePath(), programFolder);
            if (!refusal.isEmpty()) {
                PrintLine(refusal);
                return 1;
            }
        }
        const std::optional<SoundDevice> input = ChooseDevice(SoundDirection::Input, options.devices);
        listener.SetBitRate(options.bitRate);
        if (!input || !listener.Start(*input, options.recordTo))
            return 1;
        PrintLine(myLoadResString(MessageIds::resListening).arg(SoundDeviceLabel(*input)));
    }

    CharacterInput characterInput;
    std::optional<QSocketNotifier> typing;
    QStringDecoder decoder(QStringDecoder::System);
    bool typingEnded = false;
    if (options.talk) {
        const std::optional<SoundDevice> output = ChooseDevice(SoundDirection::Output, options.devices);
        if (!output || !talker.Start(*output, programFolder))
            return 1;
        PrintLine(myLoadResString(MessageIds::resTalking).arg(SoundDeviceLabel(*output)));
        // Talking alone ends when everything read is sent; with listening, at an interrupt.
        QObject::connect(&talker, &TtyTalker::drained, [&] {
            if (typingEnded && !options.listen)
                QCoreApplication::quit();
        });
        typing.emplace(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&talker, &TtyTalker::wantsMore, [&] {
            if (!typingEnded)
                typing->setEnabled(true);
        });
        QObject::connect(&*typing, &QSocketNotifier::activated, [&] {
            char buffer[kReadBytes];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                return;
            QByteArray bytes(buffer, got > 0 ? got : 0);
            // A terminal without line editing sends Ctrl-D as a character: the end of the input.
            const qsizetype endOfText = characterInput.Terminal() ? bytes.indexOf('\x04') : -1;
            if (endOfText >= 0)
                bytes.truncate(endOfText);
            for (const QString &notice : talker.Type(decoder.decode(bytes)))
                PrintLine(notice);
            if (got <= 0 || endOfText >= 0) {
                typing->setEnabled(false);
                typingEnded = true;
                if (!talker.Busy() && !options.listen)
                    QCoreApplication::quit();
                return;
            }
            // More is read when the line has taken this.
            if (!talker.WantsMore())
                typing->setEnabled(false);
        });
    }

    if (!StopOnSignal::Requested())
        QCoreApplication::exec();
    const bool talking = talker.Talking();
    talker.Stop();
    const int unsent = talking ? talker.Unsent() : 0;
    if (unsent > 0 && status == 0) {
        PrintLine(myLoadResString(MessageIds::resTalkUnsent).arg(unsent));
        status = 1;
    }
    if (listener.Listening()) {
        listener.Stop();
        PrintLine(myLoadResString(MessageIds::resListenStopped));
    }
    qInstallMessageHandler(g_previousHandler);
    return status;
}
