#include "LiveSound.h"

#include "ConversionEngine.h"
#include "HalfDuplex.h"
#include "LineListener.h"
#include "Localizer.h"
#include "MessageIds.h"
#include "SoundDevices.h"
#include "SoundPlayer.h"
#include "TtyTalker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

void PrintLine(const QString &line)
{
    const QByteArray text = line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

void PrintHeard(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// An interrupt or a termination request ends the event loop, which then stops cleanly: a signal
// handler only writes a byte into a pipe that the loop watches.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stopRequested = 0;

void OnSignal(int)
{
    g_stopRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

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
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~StopOnSignal()
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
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
std::optional<QAudioDevice> ChooseDevice(SoundDirection direction, const QStringList &names)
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

int Play(const QString &fileName, const QAudioDevice &device)
{
    SoundPlayer player;
    int status = 0;
    QObject::connect(&player, &SoundPlayer::failed, [&status](const QString &message) {
        PrintLine(message);
        status = 1;
        QCoreApplication::exit(1);
    });
    QObject::connect(&player, &SoundPlayer::finished, [] {
        PrintLine(myLoadResString(MessageIds::resPlayFinished));
        QCoreApplication::quit();
    });
    if (!player.Play(fileName, device))
        return 1;
    PrintLine(myLoadResString(MessageIds::resPlaying).arg(fileName, SoundDeviceLabel(device)));
    if (!StopOnSignal::Requested())
        QCoreApplication::exec();
    player.Stop();
    return status;
}

} // namespace

int RunLiveSound(const LiveSoundOptions &options, const QString &programFolder)
{
    StopOnSignal stopOnSignal;
    if (!options.playFile.isEmpty()) {
        const std::optional<QAudioDevice> output = ChooseDevice(SoundDirection::Output, options.devices);
        return output ? Play(options.playFile, *output) : 1;
    }

    int status = 0;
    const auto failed = [&status](const QString &message) {
        PrintLine(message);
        status = 1;
        QCoreApplication::exit(1);
    };

    LineListener listener;
    QObject::connect(&listener, &LineListener::heard, PrintHeard);
    QObject::connect(&listener, &LineListener::failed, failed);
    QObject::connect(&listener, &LineListener::recordingDone, [](const QString &file) {
        PrintLine(myLoadResString(MessageIds::resRecordingWritten).arg(file));
    });
    TtyTalker talker;
    QObject::connect(&talker, &TtyTalker::failed, failed);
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
        const std::optional<QAudioDevice> input = ChooseDevice(SoundDirection::Input, options.devices);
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
        const std::optional<QAudioDevice> output = ChooseDevice(SoundDirection::Output, options.devices);
        if (!output || !talker.Start(*output, programFolder))
            return 1;
        PrintLine(myLoadResString(MessageIds::resTalking).arg(SoundDeviceLabel(*output)));
        // Talking alone ends when everything read is sent; with listening, at an interrupt.
        QObject::connect(&talker, &TtyTalker::drained, [&] {
            if (typingEnded && !options.listen)
                QCoreApplication::quit();
        });
        typing.emplace(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&*typing, &QSocketNotifier::activated, [&] {
            char buffer[4096];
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
            }
        });
    }

    if (!StopOnSignal::Requested())
        QCoreApplication::exec();
    talker.Stop();
    if (listener.Listening()) {
        listener.Stop();
        PrintLine(myLoadResString(MessageIds::resListenStopped));
    }
    return status;
}
