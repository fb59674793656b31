// The listener on a file-backed line: minimodem's recordings, and a letter typed alone, played into
// the line by quillsong-convert --play and heard by a LineListener in this process. Each character is
// shown within 150 ms of line time after its last stop bit (line time: the samples the listener had
// heard when it showed the character; where each character began comes from the listener's own
// recording of the line, read back), and stands (what a terminal prints) as it is shown; 50-baud
// calls read exactly without the rate given. A minimodem call with a shift lost on the line is
// shown as it comes and put right.
#include "ConvertTestSupport.h"
#include "sound/FileSoundLine.h"
#include "sound/LineListener.h"
#include "sound/SoundDevices.h"
#include "conversion/TtyRecordingReader.h"
#include "LostShift.h"
#include "MinimodemCall.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr double kSpeed = 4.0;
const QString kNumberCall = QStringLiteral("MY NUMBER IS 5551234 AND I WILL WAIT FOR YOUR CALL TOMORROW MORNING GA");

// Plays `wav` onto the file-backed sound line `line` with the converter, as another program on the
// desktop would, and waits for it to finish.
bool PlayOnLine(const QString &line, const QString &wav)
{
    QProcess play;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLSONG_SOUND_LINE"), line);
    environment.insert(QStringLiteral("QUILLSONG_SOUND_LINE_SPEED"), QString::number(kSpeed));
    play.setProcessEnvironment(environment);
    play.start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"), {QStringLiteral("--play"), wav});
    if (!play.waitForStarted())
        return false;
    // The listener goes on hearing meanwhile: events are handled while it plays. The limit only
    // guards against a hang.
    QElapsedTimer waited;
    waited.start();
    while (play.state() != QProcess::NotRunning && waited.elapsed() < 120000)
        QTest::qWait(10);
    return play.state() == QProcess::NotRunning && play.exitStatus() == QProcess::NormalExit && play.exitCode() == 0;
}

} // namespace

class ListenerLineTest : public QObject {
    Q_OBJECT

private slots:
    void showsEachCharacterInTime_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("bitsPerSecond");
        QTest::addColumn<QString>("stopBits");
        QTest::newRow("minimodem, the US rate")
            << QStringLiteral("minimodem") << kNumberCall << 45.45 << QStringLiteral("2");
        QTest::newRow("minimodem at 50 bit/s, 1.5 stop bits")
            << QStringLiteral("minimodem") << kNumberCall << 50.0 << QStringLiteral("1.5");
        QTest::newRow("minimodem at 50 bit/s, 2 stop bits")
            << QStringLiteral("minimodem") << kNumberCall << 50.0 << QStringLiteral("2");
        // Our own recording of one typed letter: the carrier held on after it, as a TTY does.
        QTest::newRow("a letter typed alone")
            << QStringLiteral("ours") << QStringLiteral("A") << 45.45 << QStringLiteral("1.5");
    }
    void showsEachCharacterInTime()
    {
        QFETCH(QString, maker);
        QFETCH(QString, text);
        QFETCH(double, bitsPerSecond);
        QFETCH(QString, stopBits);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("call.wav"));
        if (maker == QStringLiteral("minimodem")) {
            QVERIFY(Minimodem(text, bitsPerSecond, stopBits, wav));
        } else {
            QProcess convert;
            convert.start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"),
                          {QStringLiteral("-o"), wav, QStringLiteral("--"), text});
            QVERIFY(convert.waitForFinished(60000) && convert.exitCode() == 0);
        }

        const QString line = folder.filePath(QStringLiteral("line"));
        QVERIFY(QDir().mkpath(line));
        UseSoundLine(std::make_unique<FileSoundLine>(line, kSpeed));
        LineListener listener;
        QString heard;
        std::vector<qint64> shownAt; // for each character heard: the samples heard by then
        int corrections = 0;
        QObject::connect(&listener, &LineListener::heard, [&](const QString &piece) {
            heard += piece;
            shownAt.resize(static_cast<std::size_t>(heard.size()), listener.SamplesHeard());
        });
        QObject::connect(&listener, &LineListener::heardAgain, [&](double, int takenBack) {
            ++corrections;
            heard.chop(takenBack);
        });
        // What a terminal prints: a clean call has no word in doubt, so each character stands as
        // it is shown.
        QString stood;
        std::vector<qint64> stoodAt;
        QObject::connect(&listener, &LineListener::stood, [&](const QString &piece) {
            stood += piece;
            stoodAt.resize(static_cast<std::size_t>(stood.size()), listener.SamplesHeard());
        });
        const SoundDeviceLookup input = FindSoundDevice(SoundDirection::Input, {});
        const QString recording = folder.filePath(QStringLiteral("heard.wav"));
        QVERIFY(listener.Start(input.device, recording));

        QVERIFY(PlayOnLine(line, wav));
        // Half a second of line after the end, for the last character and the carrier's end.
        const qint64 end = listener.SamplesHeard() + FileSoundLine::kRate / 2;
        QTRY_VERIFY_WITH_TIMEOUT(listener.SamplesHeard() >= end, 30000);
        QSignalSpy done(&listener, &LineListener::recordingDone);
        listener.Stop();
        QCOMPARE(done.count(), 1);

        QCOMPARE(heard, text);
        QCOMPARE(corrections, 0);
        QCOMPARE(stood, text);
        QVERIFY(stoodAt == shownAt);
        // Where each character began on the line, from the listener's own recording.
        std::vector<double> began;
        TtyReadCallbacks callbacks;
        callbacks.character = [&](QChar, double seconds) { began.push_back(seconds); };
        const TtyReading reading = ReadTtyRecording(recording, callbacks);
        QCOMPARE(reading.text, text);
        QCOMPARE(began.size(), shownAt.size());
        const double lastStopBit = (6 + stopBits.toDouble()) / bitsPerSecond;
        // The listener reads the line every 20 ms of line time.
        const double allowed = 0.150 + 0.020;
        double latest = -1;
        for (std::size_t i = 0; i < began.size(); ++i) {
            const double late = static_cast<double>(shownAt[i]) / FileSoundLine::kRate - (began[i] + lastStopBit);
            latest = std::max(latest, late);
            QVERIFY2(late <= allowed,
                     qPrintable(QStringLiteral("character %1 (%2) shown %3 ms after its last stop bit")
                                    .arg(i)
                                    .arg(text[static_cast<qsizetype>(i)])
                                    .arg(late * 1000, 0, 'f', 0)));
        }
        qInfo("latest: %.0f ms after the last stop bit", latest * 1000);
    }

    // A shift lost from a minimodem call: what follows is shown as it comes, in the case a TTY
    // prints it, and put right where the word ends; what stood as it came (what a terminal
    // prints) ends as the call was sent, and nothing of it was taken back.
    void putsALostShiftRight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("shift");
        QTest::newRow("LTRS lost after a number") << QStringLiteral("CALL (212)MESSAGE NOW") << 0x1B << 0x1F;
        QTest::newRow("FIGS lost before a number") << QStringLiteral("ROOM 5551212 TODAY") << -1 << 0x1B;
        // The word after the loss comes while the call's rate is still being found.
        QTest::newRow("FIGS lost in the opening") << QStringLiteral("A 5551212 TODAY") << -1 << 0x1B;
    }
    void putsALostShiftRight()
    {
        QFETCH(QString, text);
        QFETCH(int, after);
        QFETCH(int, shift);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("call.wav"));
        QVERIFY(Minimodem(text, 45.45, QStringLiteral("2"), wav));
        QVERIFY(LoseShift(wav, after, shift));

        const QString line = folder.filePath(QStringLiteral("line"));
        QVERIFY(QDir().mkpath(line));
        UseSoundLine(std::make_unique<FileSoundLine>(line, kSpeed));
        LineListener listener;
        QString heard, stood;
        int putRight = 0, heardAgain = 0;
        qsizetype stoodShown = 0; // of what heard() gave, what stood() gave
        bool takenFromWhatStood = false;
        QObject::connect(&listener, &LineListener::heard, [&](const QString &piece) { heard += piece; });
        qsizetype heardByRate = 0; // what heard() gave before the rate was said
        bool takenFromBeforeRate = false;
        QObject::connect(&listener, &LineListener::rateHeard, [&](double) { heardByRate = heard.size(); });
        QObject::connect(&listener, &LineListener::putRight, [&](int takenBack) {
            ++putRight;
            heard.chop(takenBack);
            takenFromWhatStood = takenFromWhatStood || heard.size() < stoodShown;
            takenFromBeforeRate = takenFromBeforeRate || heard.size() < heardByRate;
        });
        QObject::connect(&listener, &LineListener::heardAgain, [&](double, int takenBack) {
            ++heardAgain;
            heard.chop(takenBack);
        });
        QObject::connect(&listener, &LineListener::stood, [&](const QString &piece) {
            stood += piece;
            stoodShown += piece.size();
        });
        const SoundDeviceLookup input = FindSoundDevice(SoundDirection::Input, {});
        QVERIFY(listener.Start(input.device));

        QVERIFY(PlayOnLine(line, wav));
        // Everything stands once the carrier has ended; the limit only guards against a hang.
        QTRY_VERIFY2_WITH_TIMEOUT(stood == heard && heard.size() >= text.size(),
                                  qPrintable(QStringLiteral("heard \"%1\", stood \"%2\"").arg(heard, stood)), 30000);
        listener.Stop();

        QCOMPARE(heard, text);
        QCOMPARE(stood, text);
        QVERIFY(putRight >= 1); // the word after the loss was shown before it was judged
        QVERIFY(!takenFromWhatStood);
        QVERIFY(!takenFromBeforeRate); // a view that said the rate on a line of its own can put it right
        QCOMPARE(heardAgain, 0);
    }
};

QTEST_GUILESS_MAIN(ListenerLineTest)
#include "ListenerLineTest.moc"
