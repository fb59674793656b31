// Live sound against a real PulseAudio of its own: how soon a typed character sounds and a heard one
// shows, what listening costs in processor time beside minimodem's receiver, and whether listening
// grows in memory over a long run.
//
//   bench_sound [--minutes N] [--no-memory] [--no-talk-memory] [--quick] [--loaded]
//     N: the memory run's length (default 60); --quick: only the latencies and talk memory;
//     --loaded: every core busy and this process (talker and listener) at nice 10
#include "sound/FileSoundLine.h"
#include "sound/LineListener.h"
#include "PulseServer.h"
#include "sound/SoundPlayer.h"
#include "conversion/TtyRecordingReader.h"
#include "sound/SoundDevices.h"
#include "sound/SoundExit.h"
#include "sound/TalkSignal.h"
#include "sound/TtyTalker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

const QString kProgramFolder = QStringLiteral(QUILLSONG_PROGRAM_DIR);

void Wait(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

double SecondsOf(const QString &wav)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
    if (file == nullptr)
        return 0;
    sf_close(file);
    return static_cast<double>(info.frames) / info.samplerate;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Typed to heard, in one process: a talker on the line, a listener on its input.
void Latency()
{
    TtyTalker talker;
    LineListener listener;
    QElapsedTimer clock;
    qint64 heardAt = -1;
    QObject::connect(&listener, &LineListener::heard, [&](const QString &) {
        if (heardAt < 0)
            heardAt = clock.nsecsElapsed();
    });
    const SoundDevice output = FindSoundDevice(SoundDirection::Output, QStringLiteral("line")).device;
    const SoundDevice input = FindSoundDevice(SoundDirection::Input, QStringLiteral("linein")).device;
    if (output.isNull() || input.isNull() || !talker.Start(output, kProgramFolder) || !listener.Start(input)) {
        std::printf("latency: the devices could not be opened\n");
        return;
    }
    Wait(1500);
    // After the carrier was off a character goes out as: the lead mark, its shift, itself; it is
    // heard when its last stop bit is in.
    const QString letters = QStringLiteral("ETAOINSHRDLUCMFWYPVB");
    std::vector<double> beyond;
    for (QChar letter : letters) {
        const QString prompt = kProgramFolder + QLatin1Char('/') + letter.toLower() + QStringLiteral(".wav");
        const double signal =
            TalkSignal::kLeadMs / 1000.0 + SecondsOf(kProgramFolder + QStringLiteral("/LTRS.wav")) + SecondsOf(prompt);
        heardAt = -1;
        clock.start();
        talker.Type(letter);
        while (heardAt < 0 && clock.elapsed() < 3000)
            Wait(1);
        if (heardAt < 0) {
            std::printf("latency: %c was not heard\n", letter.toLatin1());
            continue;
        }
        beyond.push_back(static_cast<double>(heardAt) / 1e6 - signal * 1000.0);
        Wait(1200); // the carrier goes off before the next one
    }
    std::sort(beyond.begin(), beyond.end());
    std::printf("typed character to shown character, beyond the signal's own length (lead mark, shift, character),\n"
                "over %zu characters: median %.1f ms, max %.1f ms\n",
                beyond.size(), Median(beyond), beyond.empty() ? 0.0 : beyond.back());
    std::printf("  this is the output's latency (typed -> sounding, target 100 ms) plus the input's and the\n"
                "  receiver's (last stop bit in -> shown, target 150 ms): each is at most this figure\n");
    talker.Stop();
    listener.Stop();
}

long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Typed to the first sound of it on the line, as the sink's monitor hears it (its own capture
// latency included, so the output's latency is at most this).
void FirstTone()
{
    TtyTalker talker;
    const SoundDevice output = FindSoundDevice(SoundDirection::Output, QStringLiteral("line")).device;
    const SoundDevice input = FindSoundDevice(SoundDirection::Input, QStringLiteral("linein")).device;
    LineOpenResult result = LineOpenResult::OpenFailed;
    std::unique_ptr<LineInput> monitor = TheSoundLine().OpenInput(input, 8000, 10, result);
    if (output.isNull() || !monitor || !talker.Start(output, kProgramFolder)) {
        std::printf("first tone: the devices could not be opened\n");
        return;
    }
    Wait(1500);
    std::vector<double> delays;
    std::vector<std::int16_t> samples;
    QElapsedTimer clock;
    for (const QChar letter : QStringLiteral("ETAOINSHRD")) {
        samples.clear();
        monitor->Read(samples); // what came before the character
        samples.clear();
        clock.start();
        talker.Type(letter);
        qint64 toneAt = -1;
        while (toneAt < 0 && clock.elapsed() < 3000) {
            Wait(1);
            const std::size_t before = samples.size();
            monitor->Read(samples);
            const qint64 now = clock.nsecsElapsed();
            for (std::size_t i = before; i < samples.size(); ++i) {
                if (std::abs(int{samples[i]}) > 100) {
                    // The sample came in with the later ones of this read: it sounded that much earlier.
                    toneAt = now - static_cast<qint64>(samples.size() - i) * 1000000000 / 8000;
                    break;
                }
            }
        }
        if (toneAt >= 0)
            delays.push_back(static_cast<double>(toneAt) / 1e6);
        Wait(1500); // the carrier goes off before the next one
    }
    std::sort(delays.begin(), delays.end());
    std::printf("typed character to its first tone on the line (capture latency included), over %zu characters:\n"
                "  median %.1f ms, max %.1f ms (target: 100 ms)\n",
                delays.size(), Median(delays), delays.empty() ? 0.0 : delays.back());
    talker.Stop();
}

// Last stop bit to character shown, per character, for a call minimodem sends: played on a file
// line at real time, where the line's clock says exactly where every sample lies, and read back
// by the listener as it comes.
void ShownDelay()
{
    const QString text = QStringLiteral("MY NUMBER IS 5551234 AND I WILL WAIT FOR YOUR CALL TOMORROW MORNING GA");
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("call.wav"));
    QProcess minimodem;
    minimodem.start(QStringLiteral("minimodem"),
                    {QStringLiteral("--tx"), QStringLiteral("tdd"), QStringLiteral("-R"), QStringLiteral("8000"),
                     QStringLiteral("-f"), wav});
    minimodem.write(text.toLatin1());
    minimodem.closeWriteChannel();
    minimodem.waitForFinished();
    const QString lineFolder = folder.filePath(QStringLiteral("line"));
    auto owned = std::make_unique<FileSoundLine>(lineFolder, 1.0);
    FileSoundLine *line = owned.get();
    UseSoundLine(std::move(owned));
    LineListener listener;
    std::vector<qint64> shownAt; // line time, for each character shown
    QString shown;
    QObject::connect(&listener, &LineListener::heard, [&](const QString &piece) {
        for (int i = 0; i < piece.size(); ++i)
            shownAt.push_back(line->Now());
        shown += piece;
    });
    SoundPlayer player;
    bool done = false;
    QObject::connect(&player, &SoundPlayer::finished, [&done] { done = true; });
    listener.Start(FindSoundDevice(SoundDirection::Input, {}).device);
    player.Play(wav, FindSoundDevice(SoundDirection::Output, {}).device);
    while (!done)
        Wait(10);
    Wait(1000);
    listener.Stop();
    UseSoundLine(nullptr);

    // Where each character's last stop bit lay on the line: its start, read from the line itself,
    // and 7.5 bits (start, five data bits, one and a half stop bits).
    std::vector<double> stopEnds;
    const QString raw = lineFolder + QStringLiteral("/line.raw");
    const QString lineWav = folder.filePath(QStringLiteral("line.wav"));
    {
        QFile rawFile(raw);
        rawFile.open(QIODevice::ReadOnly);
        const QByteArray bytes = rawFile.readAll();
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(QFile::encodeName(lineWav).constData(), SFM_WRITE, &info);
        sf_write_short(file, reinterpret_cast<const short *>(bytes.constData()), bytes.size() / 2);
        sf_close(file);
    }
    TtyReadCallbacks callbacks;
    callbacks.character = [&stopEnds](QChar, double seconds) { stopEnds.push_back(seconds + 7.5 / 45.45); };
    ReadTtyRecording(lineWav, callbacks);
    std::vector<double> delays;
    for (std::size_t i = 0; i < std::min(stopEnds.size(), shownAt.size()); ++i)
        delays.push_back(static_cast<double>(shownAt[i]) / 8.0 - stopEnds[i] * 1000.0);
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const auto late = std::count_if(delays.begin(), delays.end(), [](double ms) { return ms > 150.0; });
    std::printf("last stop bit to character shown, \"MY NUMBER IS 5551234 AND I WILL WAIT...\" from minimodem,\n"
                "  %zu characters (%s): median %.1f ms, max %.1f ms, %lld later than 150 ms (target: none)\n",
                delays.size(), shown == text ? "read exactly" : "NOT read exactly", Median(sorted),
                sorted.empty() ? 0.0 : sorted.back(), static_cast<long long>(late));
}

// Resident memory of `yes HELLO | quillsong-convert --talk`: read as the line takes it, it stays flat.
void TalkMemory()
{
    QProcess yes;
    QProcess talker;
    yes.setStandardOutputProcess(&talker);
    yes.start(QStringLiteral("yes"), {QStringLiteral("HELLO")});
    talker.start(kProgramFolder + QStringLiteral("/quillsong-convert"), {QStringLiteral("--talk")});
    talker.waitForStarted();
    Wait(5000);
    const long early = ResidentKiB(talker.processId());
    long highest = early;
    for (int second = 5; second < 60; second += 5) {
        Wait(5000);
        highest = std::max(highest, ResidentKiB(talker.processId()));
    }
    std::printf("talk memory, 60 s of `yes HELLO | quillsong-convert --talk`: %ld KiB at 5 s, at most %ld KiB\n"
                "  (target: flat, under 50 MB)\n",
                early, highest);
    talker.terminate();
    yes.kill();
    talker.waitForFinished();
    yes.waitForFinished();
}

double CpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

QString MakeWav(const QString &text)
{
    QString wav = QDir::temp().absoluteFilePath(QStringLiteral("bench-sound.wav"));
    QProcess::execute(kProgramFolder + QStringLiteral("/quillsong-convert"), {QStringLiteral("-o"), wav, text});
    return wav;
}

// Keeps a TTY text playing into the line, file after file.
class Talking {
public:
    explicit Talking(const QString &wav)
        : m_wav(wav)
    {
        QObject::connect(&m_player, &QProcess::finished, [this] { start(); });
        start();
    }
    ~Talking()
    {
        m_stopping = true;
        m_player.kill();
        m_player.waitForFinished();
    }

private:
    void start()
    {
        if (!m_stopping)
            m_player.start(kProgramFolder + QStringLiteral("/quillsong-convert"), {QStringLiteral("--play"), m_wav});
    }
    QString m_wav;
    QProcess m_player;
    bool m_stopping = false;
};

// The processor time of a receiver that listens for a minute while TTY text plays, started alone: a
// second client of the same input would change the fragments the server hands to both.
double CpuShare(const QString &program, const QStringList &arguments, const QString &wav, qint64 &shown)
{
    constexpr int kSeconds = 60;
    QProcess receiver;
    receiver.start(program, arguments);
    receiver.waitForStarted();
    Talking talking(wav);
    Wait(2000);
    const double start = CpuSeconds(receiver.processId());
    Wait(kSeconds * 1000);
    const double used = CpuSeconds(receiver.processId()) - start;
    shown = receiver.readAllStandardOutput().size();
    receiver.terminate();
    receiver.waitForFinished();
    return 100.0 * used / kSeconds;
}

void Cpu(const QString &wav)
{
    qint64 oursShown = 0, peerShown = 0;
    const double ours =
        CpuShare(kProgramFolder + QStringLiteral("/quillsong-convert"), {QStringLiteral("--listen")}, wav, oursShown);
    const double peer = CpuShare(QStringLiteral("minimodem"),
                                 {QStringLiteral("--rx"), QStringLiteral("-q"), QStringLiteral("tdd")}, wav, peerShown);
    std::printf(
        "listening for a minute while TTY text plays, each alone: quillsong-convert --listen %.2f%% of one core\n"
        "  (%lld characters shown), minimodem --rx tdd %.2f%% (%lld), ratio %.2f (target: under 2%%)\n",
        ours, static_cast<long long>(oursShown), peer, static_cast<long long>(peerShown), peer > 0 ? ours / peer : 0.0);
}

void Memory(const QString &wav, int minutes)
{
    QProcess ours;
    ours.start(kProgramFolder + QStringLiteral("/quillsong-convert"), {QStringLiteral("--listen")});
    ours.waitForStarted();
    Talking talking(wav);
    Wait(60000);
    const long first = ResidentKiB(ours.processId());
    long highest = first;
    std::printf("listening memory, minute 1: %ld KiB resident\n", first);
    std::fflush(stdout);
    qint64 shown = ours.readAllStandardOutput().size();
    for (int minute = 2; minute <= minutes; ++minute) {
        Wait(60000);
        shown += ours.readAllStandardOutput().size();
        const long now = ResidentKiB(ours.processId());
        highest = std::max(highest, now);
        if (minute % 10 == 0 || minute == minutes) {
            std::printf("  minute %d: %ld KiB resident, %lld characters shown\n", minute, now,
                        static_cast<long long>(shown));
            std::fflush(stdout);
        }
    }
    std::printf("listening memory over %d minutes: from %ld KiB to at most %ld KiB (%+ld KiB)\n", minutes, first,
                highest, highest - first);
    ours.terminate();
    ours.waitForFinished();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int minutes = 60;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--minutes"));
        at > 0 && arguments.value(at + 1).toInt() > 0)
        minutes = arguments.value(at + 1).toInt();

    PulseServer server;
    if (!server.Start()) {
        std::printf("bench-sound: %s\n", qPrintable(server.Problem()));
        return 1;
    }
    const bool loaded = arguments.contains(QStringLiteral("--loaded"));
    std::vector<qint64> busy;
    if (loaded) {
        // One busy loop per core, at normal priority, the talker and listener in this process at nice 10.
        for (long core = 0; core < sysconf(_SC_NPROCESSORS_ONLN); ++core) {
            qint64 pid = 0;
            QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")},
                                    {}, &pid);
            busy.push_back(pid);
        }
        [[maybe_unused]] const int niced = nice(10);
        std::printf("== loaded: %zu busy loops, this process at nice 10\n", busy.size());
    } else {
        std::printf("== unloaded\n");
    }
    FirstTone();
    std::fflush(stdout);
    Latency();
    std::fflush(stdout);
    ShownDelay();
    std::fflush(stdout);
    if (!arguments.contains(QStringLiteral("--no-talk-memory")))
        TalkMemory();
    std::fflush(stdout);
    if (arguments.contains(QStringLiteral("--quick"))) {
        for (const qint64 pid : busy)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        EndIfSoundWasUsed(0);
        return 0;
    }
    const QString wav = MakeWav(QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 ").repeated(3));
    Cpu(wav);
    std::fflush(stdout);
    if (!arguments.contains(QStringLiteral("--no-memory")))
        Memory(wav, minutes);
    for (const qint64 pid : busy)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    EndIfSoundWasUsed(0);
    return 0;
}
