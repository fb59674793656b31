// Live sound against a real PulseAudio of its own: how soon a typed character sounds and a heard one
// shows, what listening costs in processor time beside minimodem's receiver, and whether listening
// grows in memory over a long run.
//
//   bench_sound [--minutes N] [--no-memory]   N: the memory run's length (default 60)
#include "LineListener.h"
#include "PulseServer.h"
#include "SoundDevices.h"
#include "SoundExit.h"
#include "TalkSignal.h"
#include "TtyTalker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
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
    Latency();
    std::fflush(stdout);
    const QString wav = MakeWav(QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 ").repeated(3));
    Cpu(wav);
    std::fflush(stdout);
    if (!arguments.contains(QStringLiteral("--no-memory")))
        Memory(wav, minutes);
    EndIfSoundWasUsed(0);
    return 0;
}
