// The talker on a file-backed line: what it sends is read by minimodem from the line itself, a
// starved feeder that lets the line fall silent inside a burst is reported with the characters it
// touched, and no character is ever cut: silence never falls inside one.
#include "ConvertTestSupport.h"
#include "sound/FileSoundLine.h"
#include "sound/SoundDevices.h"
#include "sound/TtyTalker.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

namespace {

constexpr double kSpeed = 4.0;

// The line's timeline as a WAV file, for minimodem.
QString LineAsWav(const QString &folder, std::vector<std::int16_t> &samples)
{
    const QByteArray raw = ReadFile(folder + QStringLiteral("/line.raw"));
    samples.assign(reinterpret_cast<const std::int16_t *>(raw.constData()),
                   reinterpret_cast<const std::int16_t *>(raw.constData()) + raw.size() / 2);
    QString wav = folder + QStringLiteral("/line.wav");
    SF_INFO info{};
    info.samplerate = FileSoundLine::kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(wav).constData(), SFM_WRITE, &info);
    if (file == nullptr)
        return {};
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return wav;
}

// Runs of exact silence between the first and the last sound, in samples.
std::vector<std::size_t> SilentRuns(const std::vector<std::int16_t> &samples, std::size_t shortest)
{
    std::vector<std::size_t> runs;
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    std::size_t run = 0;
    for (std::size_t i = first; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            ++run;
            continue;
        }
        if (run >= shortest)
            runs.push_back(run);
        run = 0;
    }
    return runs;
}

} // namespace

class TalkerLineTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_folder;

    // Talks `text` on a line with `faults` and waits until it has all been played.
    bool talk(const QString &text, FileSoundLine::Faults faults, QStringList &gaps)
    {
        UseSoundLine(std::make_unique<FileSoundLine>(m_folder->path(), kSpeed, faults));
        TtyTalker talker;
        QSignalSpy drained(&talker, &TtyTalker::drained);
        QSignalSpy failed(&talker, &TtyTalker::failed);
        QObject::connect(&talker, &TtyTalker::underrun,
                         [&gaps](const QString &characters) { gaps.append(characters); });
        const SoundDeviceLookup device = FindSoundDevice(SoundDirection::Output, {});
        if (device.device.isNull() || !talker.Start(device.device, BuiltProgramFolder()))
            return false;
        talker.Type(text);
        const bool done = drained.wait(120000);
        talker.Stop();
        UseSoundLine(nullptr);
        return done && failed.isEmpty();
    }

private slots:
    // Each test on a line of its own.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void talkedTextReadsExactly()
    {
        const QString text = QStringLiteral("HELLO 123 WORLD GA (555) 0199, OK? SK");
        QStringList gaps;
        QVERIFY(talk(text, {}, gaps));
        std::vector<std::int16_t> samples;
        const QString wav = LineAsWav(m_folder->path(), samples);
        QVERIFY(!wav.isEmpty());
        QCOMPARE(DecodeTty(wav), text);
        // One burst: after its lead the carrier never stops until the end.
        QCOMPARE(SilentRuns(samples, 8), std::vector<std::size_t>());
    }

    // The feeder is held up for three seconds of line time while a second of characters is
    // ahead: the line falls silent inside the burst. That is reported, with the characters on
    // either side of the silence, and the silence lies between characters, never inside one.
    void starvedFeederIsReported()
    {
        const QString text = QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 GA");
        QStringList gaps;
        QVERIFY(talk(text, {1000, 3000}, gaps));
        QVERIFY2(!gaps.isEmpty(), "the silence went unreported");
        for (const QString &characters : gaps)
            QVERIFY2(text.contains(characters), qPrintable(characters));
        std::vector<std::int16_t> samples;
        const QString wav = LineAsWav(m_folder->path(), samples);
        const std::vector<std::size_t> runs = SilentRuns(samples, 8);
        QCOMPARE(runs.size(), std::size_t{1});
        QVERIFY(runs.front() > FileSoundLine::kRate); // the stall, not a crack
        // Every character went out whole: what minimodem reads is the text, but for the
        // characters the report names.
        const QString heard = DecodeTty(wav);
        const qsizetype named = text.indexOf(gaps.first());
        QVERIFY2(heard.startsWith(text.left(named)) && heard.endsWith(text.mid(named + gaps.first().size())),
                 qPrintable(gaps.first() + QStringLiteral(" / ") + heard));
    }
};

QTEST_GUILESS_MAIN(TalkerLineTest)
#include "TalkerLineTest.moc"
