// quillsong-convert's live sound on a line of the test's own: what is played into the line is heard
// on its input, by our listener and by minimodem; talk, listen and a conversation between two of
// them; the faults of a missing server, a missing device and a server that dies. Built twice: on
// the file-backed line, faster than real time (every test), and against a real PulseAudio
// (QUILLSONG_REAL_SERVER: the smoke tests CMake names).
#include "ConvertTestSupport.h"
#include "LostShift.h"
#include "MinimodemCall.h"
#include "PulseServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

const QString kConverter = QStringLiteral("quillsong-convert");

// Blocks until the program runs, but does not report a failed start. That shows up in the callers
// instead: WaitForError returns false and Finish gives exit code -1.
std::unique_ptr<QProcess> Start(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(BuiltProgramFolder() + QLatin1Char('/') + kConverter, arguments);
    process->waitForStarted();
    return process;
}

// Waits until the process says `text` on standard error (it is then listening or talking).
bool WaitForError(QProcess &process, const QString &text, QByteArray &seen, int timeoutMs = 10000)
{
    // Reading takes the text out of QProcess, so it is gathered in the caller's buffer. That lets
    // a message split over two reads still match, and the caller hands the buffer to Finish to get
    // the whole of standard error.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        seen += process.readAllStandardError();
        // Looked at before the process state, so a message from a process that has just ended
        // still counts.
        if (QString::fromLocal8Bit(seen).contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        // This waits on standard output, the default channel, so text on standard error may be
        // noticed only on the next turn, up to 100 ms later. The call also lets QProcess notice
        // that the process has ended.
        process.waitForReadyRead(100);
    }
    return false;
}

// The -1 stands until a process has ended normally, so a hang or a crash matches neither of the
// exit codes 0 and 1 that the tests expect.
struct Ended {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits for a normal end and collects what has not been read yet. A process that overruns the
// limit or crashes is killed and gives an empty result, without the text gathered so far. Output
// already taken by WaitForOutput is not in the result; the caller joins the two.
Ended Finish(QProcess &process, QByteArray errSoFar = {}, int timeoutMs = 30000)
{
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    errSoFar += process.readAllStandardError();
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(errSoFar)};
}

// Asks for an orderly stop and then waits, so the program can still finish a recording and print
// its last messages.
Ended Interrupt(QProcess &process, const QByteArray &errSoFar = {})
{
    // Only a running process: signalling id 0 would reach the whole process group.
    if (const qint64 pid = process.processId(); pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGINT);
    return Finish(process, errSoFar);
}

// Runs the program from start to end. Closing the write channel gives it the end of input, which
// is what lets --talk finish by itself once the text is sent; with no input it sees the end at
// once.
Ended Run(const QStringList &arguments, const QByteArray &input = {}, int timeoutMs = 60000)
{
    const auto process = Start(arguments);
    process->write(input);
    process->closeWriteChannel();
    return Finish(*process, {}, timeoutMs);
}

// Has the converter itself turn text into sound. The name comes from a hash of the text, so
// different texts get different files and the same text writes the same file again. An empty
// result means that the conversion failed.
QString MakeWav(const QString &text)
{
    const QString file = QDir::temp().absoluteFilePath(QStringLiteral("made-%1.wav").arg(qHash(text)));
    const Ended made = Run({QStringLiteral("-o"), file, text});
    return made.exitCode == 0 ? file : QString();
}

#ifdef QUILLSONG_REAL_SERVER
// The label is the description followed by the server name in brackets, as messages show it. The
// second constant is the description in another case, for finding a device without regard to case.
const QString kOutputLabel = QStringLiteral("Null Output (line)");
const QString kOutputDescription = QStringLiteral("null OUTPUT");
#else
const QString kOutputLabel = QStringLiteral("File line (line)");
const QString kOutputDescription = QStringLiteral("file LINE");
#endif

// Waits until `process` has written `text` to standard output, or has ended.
QByteArray WaitForOutput(QProcess &process, const QString &text, int timeoutMs = 60000)
{
    // Returns all that was read, which may lack the text if time ran out or the process ended.
    // These bytes are gone from the process, so a caller that wants the full output puts them
    // before what Finish returns.
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && !QString::fromLocal8Bit(seen).contains(text)
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return seen;
}

#ifndef QUILLSONG_REAL_SERVER
// The file line's timeline has ended in `ms` of silence.
bool LineQuietFor(const QString &folder, int ms)
{
    const QByteArray raw = ReadFile(folder + QStringLiteral("/line.raw"));
    // The line holds 16-bit samples at 8000 a second: 800 ms are 6400 samples, or 12800 bytes at
    // the end of the file.
    const qsizetype samples = qsizetype{8000} * ms / 1000;
    // A timeline shorter than the span asked for cannot show that much silence yet, so it counts
    // as not quiet.
    if (raw.size() / 2 < samples)
        return false;
    const auto *line = reinterpret_cast<const std::int16_t *>(raw.constData());
    // Only the tail is looked at, and silence means samples of exactly zero; faint noise would
    // count as sound.
    for (qsizetype i = raw.size() / 2 - samples; i < raw.size() / 2; ++i) {
        if (line[i] != 0)
            return false;
    }
    return true;
}
#endif

// These first two announce that the program is ready. Sound played before the listener says so
// could lose its first characters, so the tests wait for them.
const QString kListening = QStringLiteral("Listening on");
const QString kTalking = QStringLiteral("Talking on");
const QString kNoDevice = QStringLiteral("No sound device was found");
const QString kDeviceLost = QStringLiteral("stopped answering");

// Reads the resident size from the process's status file in /proc; a line with 5120 kB gives 5120.
// The result is -1 when the process is gone or the line is absent, so callers have to check it
// before comparing sizes.
long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

} // namespace

class LiveSoundTest : public QObject {
    Q_OBJECT

private:
    // Stays empty on the file-backed line, where the folder below takes the server's place.
    std::unique_ptr<PulseServer> m_server;

    QTemporaryDir m_line;

    // Starts `--listen`, runs `play` while it listens, waits until `expected` is heard (or a
    // minute passes), then interrupts it: what it printed.
    template <typename Play> Ended listenWhile(const QStringList &listenArguments, Play play, const QString &expected)
    {
        const auto listener = Start(QStringList{QStringLiteral("--listen")} + listenArguments);
        QByteArray err;
        // If the listener never gets ready, play is not run, so the caller's own result keeps its
        // exit code of -1 and the test fails there.
        if (!WaitForError(*listener, kListening, err))
            return Finish(*listener, err);
        play();
        // Begins only after play has returned. What the listener printed meanwhile waits in the
        // pipe, so nothing is lost by looking late.
        const QByteArray out = WaitForOutput(*listener, expected);
        Ended ended = Interrupt(*listener, err);
        // The part read while waiting goes before the part read after the interrupt, giving the
        // output in the order it was printed.
        ended.out.prepend(QString::fromLocal8Bit(out));
        return ended;
    }

    // `--play wav` while `--listen` listens, until `expected` is heard: what the listener printed,
    // and in `played` what the player did.
    Ended hearPlayed(const QStringList &listenArguments, const QString &wav, const QString &expected, Ended &played)
    {
        return listenWhile(
            listenArguments,
            [&] {
                played = Run({QStringLiteral("--play"), wav});
            },
            expected);
    }

    // The server ends: every device goes with it.
    void killServer()
    {
#ifdef QUILLSONG_REAL_SERVER
        m_server->Kill();
#else
        // For the file-backed line, a file of this name in its folder stands for the end of the
        // server.
        QFile gone(m_line.filePath(QStringLiteral("gone")));
        QVERIFY(gone.open(QIODevice::WriteOnly));
#endif
    }

private slots:
    void init()
    {
#ifdef QUILLSONG_REAL_SERVER
        m_server = std::make_unique<PulseServer>();
        QVERIFY2(m_server->Start(), qPrintable(m_server->Problem()));
#else
        // A new line for each test, run at four times real time.
        QDir(m_line.path()).removeRecursively();
        // Starting from an empty folder also removes the mark left by killServer; with it still
        // there, the next test would find no device.
        QVERIFY(QDir().mkpath(m_line.path()));
        // Child processes inherit the environment as it is when they start, so this has to come
        // before any Start or Run.
        qputenv("QUILLSONG_SOUND_LINE", QFile::encodeName(m_line.path()));
        qputenv("QUILLSONG_SOUND_LINE_SPEED", "4");
#endif
    }
    void cleanup()
    {
        m_server.reset();
    }

    void playedFileIsHeardLive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << QStringLiteral("HELLO WORLD");
        QTest::newRow("shifts, figures and punctuation")
            << QStringLiteral("CALL 555-1234 AT 9:30, ROOM #12 (ASK) $5 OK? GA");
        QTest::newRow("blank code between cases") << QStringLiteral("A~1 ~ Z");
    }
    void playedFileIsHeardLive()
    {
        QFETCH(QString, text);
        const QString wav = MakeWav(text);
        QVERIFY(!wav.isEmpty());
        Ended played;
        const Ended heard = hearPlayed({}, wav, text, played);
        QCOMPARE(played.exitCode, 0);
        QVERIFY2(played.err.contains(QStringLiteral("Playback finished.")), qPrintable(played.err));
        QCOMPARE(heard.exitCode, 0);
        QCOMPARE(heard.out, text);
        QVERIFY2(heard.err.contains(QStringLiteral("Listening stopped.")), qPrintable(heard.err));
    }

    // Recordings of two other transmitters, played into the line and read live.
    void peerRecordingsAreHeardLive_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("listenArguments");
        QTest::newRow("minimodem") << QStringLiteral("minimodem") << QStringLiteral("THE QUICK BROWN FOX JUMPS")
                                   << QStringList();
        QTest::newRow("V.18 transmitter")
            << QStringLiteral("v18") << QStringLiteral("CALL 555-1234 AT 9:30 GA") << QStringList();
        // A line at 50 bit/s (the UK, Australia) is heard when the listener is told so, and found
        // when it is not.
        QTest::newRow("minimodem at 50 bit/s")
            << QStringLiteral("minimodem50") << QStringLiteral("RING ME AT 0161 496 0000 GA")
            << QStringList{QStringLiteral("--baud"), QStringLiteral("50")};
        QTest::newRow("minimodem at 50 bit/s, found")
            << QStringLiteral("minimodem50") << QStringLiteral("RING ME AT 0161 496 0000 GA") << QStringList();
        QTest::newRow("minimodem at 50 bit/s, 1.5 stop bits, found")
            << QStringLiteral("minimodem50:1.5") << QStringLiteral("RING ME AT 0161 496 0000 GA") << QStringList();
        QTest::newRow("minimodem at 50 bit/s, 2 stop bits, found")
            << QStringLiteral("minimodem50:2") << QStringLiteral("RING ME AT 0161 496 0000 GA") << QStringList();
    }
    void peerRecordingsAreHeardLive()
    {
        QFETCH(QString, peer);
        QFETCH(QString, text);
        QFETCH(QStringList, listenArguments);
        const QString wav = QDir::temp().absoluteFilePath(QString(peer).replace(QLatin1Char(':'), QLatin1Char('-'))
                                                          + QStringLiteral(".wav"));
        QProcess transmitter;
        if (peer.startsWith(QStringLiteral("minimodem50"))) {
            QStringList arguments{QStringLiteral("--tx"), QStringLiteral("--baudot"),
                                  QStringLiteral("-M"),   QStringLiteral("1400"),
                                  QStringLiteral("-S"),   QStringLiteral("1800"),
                                  QStringLiteral("-R"),   QStringLiteral("8000"),
                                  QStringLiteral("-f"),   wav};
            // "minimodem50:N": with N stop bits; without, minimodem's own choice.
            if (peer.contains(QLatin1Char(':')))
                arguments << QStringLiteral("--stopbits") << peer.section(QLatin1Char(':'), 1);
            transmitter.start(QStringLiteral("minimodem"), arguments << QStringLiteral("50"));
            transmitter.write(text.toLatin1());
            transmitter.closeWriteChannel();
        } else if (peer == QStringLiteral("minimodem")) {
            transmitter.start(QStringLiteral("minimodem"),
                              {QStringLiteral("--tx"), QStringLiteral("tdd"), QStringLiteral("-R"),
                               QStringLiteral("8000"), QStringLiteral("-f"), wav});
            transmitter.write(text.toLatin1());
            transmitter.closeWriteChannel();
        } else {
            transmitter.start(QStringLiteral(QUILLSONG_V18), {QStringLiteral("tx"), text, wav});
        }
        QVERIFY(transmitter.waitForFinished(30000));
        QCOMPARE(transmitter.exitCode(), 0);
        Ended played;
        const Ended heard = hearPlayed(listenArguments, wav, text, played);
        QCOMPARE(played.exitCode, 0);
        QCOMPARE(heard.exitCode, 0);
        QCOMPARE(heard.out, text);
        if (peer.startsWith(QStringLiteral("minimodem50")) && listenArguments.isEmpty())
            QVERIFY2(heard.err.contains(QStringLiteral("Heard at 50 bit/s.")), qPrintable(heard.err));
    }

    // A minimodem call with a shift lost on the line: a terminal cannot take back what it printed,
    // so the word after the loss is printed once it is judged, in the case it was sent in, and
    // nothing printed is said to be read again.
    void lostShiftIsPrintedAsSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("shift");
        QTest::newRow("LTRS lost after a number") << QStringLiteral("CALL (212)MESSAGE NOW GA") << 0x1B << 0x1F;
        QTest::newRow("FIGS lost before a number") << QStringLiteral("ROOM 5551212 TODAY GA") << -1 << 0x1B;
    }
    void lostShiftIsPrintedAsSent()
    {
        QFETCH(QString, text);
        QFETCH(int, after);
        QFETCH(int, shift);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("lost-shift.wav"));
        QVERIFY(Minimodem(text, 45.45, {}, wav));
        QVERIFY(LoseShift(wav, after, shift));
        Ended played;
        const Ended heard = hearPlayed({}, wav, text, played);
        QCOMPARE(played.exitCode, 0);
        QCOMPARE(heard.exitCode, 0);
        QCOMPARE(heard.out, text);
        QVERIFY2(!heard.err.contains(QStringLiteral("Read again")), qPrintable(heard.err));
    }

    void talkIsHeardLive_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QString>("heard");
        QTest::newRow("a line") << QByteArray("HELLO 123 WORLD GA") << QStringLiteral("HELLO 123 WORLD GA");
        // Traced through: ok becomes OK, the line break a blank, 5 stays, the percent sign is
        // dropped and the blank after it remains, which gives OK 5 OFF.
        QTest::newRow("lower case, a line break, a character a TTY lacks")
            << QByteArray("ok\n5% off") << QStringLiteral("OK 5 OFF");
    }
    void talkIsHeardLive()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QString, heard);
        Ended talked;
        const Ended listened = listenWhile(
            {}, [&] { talked = Run({QStringLiteral("--talk")}, typed); }, heard);
        // A character that cannot be sent does not make the run a failure; it is only mentioned on
        // standard error.
        QCOMPARE(talked.exitCode, 0);
        QCOMPARE(listened.exitCode, 0);
        QCOMPARE(listened.out, heard);
        // What cannot be sent is said, the rest goes out.
        QCOMPARE(talked.err.contains(QStringLiteral("not supported")), typed.contains('%'));
    }

    // Two TTYs on one line, each listening and talking: each sees what the other sends and never
    // its own words, though its own sound reaches its input too.
    void conversationIsHalfDuplex()
    {
        const QStringList both{QStringLiteral("--listen"), QStringLiteral("--talk")};
        const auto first = Start(both);
        const auto second = Start(both);
        QByteArray firstErr, secondErr;
        QVERIFY(WaitForError(*first, kTalking, firstErr));
        QVERIFY(WaitForError(*second, kTalking, secondErr));
        first->write("HELLO GA\n");
        QVERIFY(first->waitForBytesWritten());
        const QByteArray secondHeard = WaitForOutput(*second, QStringLiteral("HELLO GA "));
#ifndef QUILLSONG_REAL_SERVER
        // The first side hears again once its carrier is off and its echo has passed: the line
        // has been quiet for longer than both.
        QTRY_VERIFY_WITH_TIMEOUT(LineQuietFor(m_line.path(), 800), 60000);
#endif
        second->write("HI THERE 42 SK\n");
        QVERIFY(second->waitForBytesWritten());
        const QByteArray firstHeard = WaitForOutput(*first, QStringLiteral("HI THERE 42 SK "));
#ifndef QUILLSONG_REAL_SERVER
        // The second side is interrupted once its line is quiet, so that its own account of what it
        // sent does not hang on how early the first side showed the last character.
        QTRY_VERIFY_WITH_TIMEOUT(LineQuietFor(m_line.path(), 800), 60000);
#endif
        Ended firstEnded = Interrupt(*first, firstErr);
        Ended secondEnded = Interrupt(*second, secondErr);
        // Each side's own words say why it did not end well.
        QVERIFY2(firstEnded.exitCode == 0, qPrintable(firstEnded.err));
        QVERIFY2(secondEnded.exitCode == 0, qPrintable(secondEnded.err));
        QCOMPARE(QString::fromLocal8Bit(secondHeard) + secondEnded.out, QStringLiteral("HELLO GA "));
        QCOMPARE(QString::fromLocal8Bit(firstHeard) + firstEnded.out, QStringLiteral("HI THERE 42 SK "));
    }

    void recordingWhileListening()
    {
        const QString text = QStringLiteral("RECORD 1 2 3");
        const QString wav = MakeWav(text);
        const QString recording = QDir::temp().absoluteFilePath(QStringLiteral("line.wav"));
        QFile earlier(recording);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        // Known content, so that the test can tell an untouched file from one already opened for
        // writing.
        earlier.write("earlier");
        earlier.close();
        QByteArray duringListening;
        const Ended heard = listenWhile(
            {QStringLiteral("--record"), recording},
            [&] {
                Run({QStringLiteral("--play"), wav});
                // Read inside the callback, while the listener still runs: listenWhile sends the
                // interrupt only after the callback has returned and the text was heard.
                duringListening = ReadFile(recording);
            },
            text);
        QCOMPARE(heard.exitCode, 0);
        QCOMPARE(heard.out, text);
        // The earlier file stays as it was until the recording is complete, then is replaced whole.
        QCOMPARE(duringListening, QByteArray("earlier"));
        QVERIFY2(heard.err.contains(QStringLiteral("The recording is written: ") + recording), qPrintable(heard.err));
        QCOMPARE(DecodeTty(recording), text);
        // No working file may stay behind next to the recording. Its name would begin with a dot,
        // so the listing needs the Hidden flag to show it.
        QCOMPARE(QDir::temp().entryList({QStringLiteral(".line.wav*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Sound the device does not take: said, not attempted.
    void formatRefused_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QString>("message");
        // The message always uses the plural, so a single channel reads 1 channels in the next
        // row.
        QTest::newRow("forty channels") << QStringList{QStringLiteral("-r"), QStringLiteral("8000"),
                                                       QStringLiteral("-c"), QStringLiteral("40")}
                                        << QStringLiteral("does not take sound at 8000 Hz with 40 channels.");
        QTest::newRow("400 kHz") << QStringList{QStringLiteral("-r"), QStringLiteral("400000"), QStringLiteral("-c"),
                                                QStringLiteral("1")}
                                 << QStringLiteral("does not take sound at 400000 Hz with 1 channels.");
    }
    void formatRefused()
    {
        QFETCH(QStringList, format);
        QFETCH(QString, message);
        const QString wav = QDir::temp().absoluteFilePath(QStringLiteral("odd.wav"));
        // Half a second of sound from sox's null input. The format options stand before the file
        // name because sox applies them to the file that follows.
        QCOMPARE(QProcess::execute(
                     QStringLiteral("sox"),
                     QStringList{QStringLiteral("-n")} + format
                         + QStringList{wav, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.5")}),
                 0);
        const Ended played = Run({QStringLiteral("--play"), wav}, {}, 15000);
        QCOMPARE(played.exitCode, 1);
        // The expected text begins with the device's label, so the refusal must name the device as
        // well as the format.
        QVERIFY2(played.err.contains(QStringLiteral("The sound device ") + kOutputLabel + QLatin1Char(' ') + message),
                 qPrintable(played.err));
    }

    // A float WAV plays as it sounds, not as silence.
    void floatWavPlaysAsItSounds_data()
    {
        QTest::addColumn<QString>("bits");
        QTest::newRow("32-bit float") << QStringLiteral("32");
        QTest::newRow("64-bit float") << QStringLiteral("64");
    }
    void floatWavPlaysAsItSounds()
    {
        QFETCH(QString, bits);
        const QString text = QStringLiteral("FLOAT 32 64");
        const QString wav = MakeWav(text);
        const QString floating = QDir::temp().absoluteFilePath(QStringLiteral("float%1.wav").arg(bits));
        // Changes only how the samples are stored, not the sound, so the decoded text must be the
        // same as for the original file.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {wav, QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"),
                                    bits, floating}),
                 0);
        Ended played;
        const Ended heard = listenWhile(
            {},
            [&] {
                played = Run({QStringLiteral("--play"), floating});
            },
            text);
        QCOMPARE(played.exitCode, 0);
        QCOMPARE(heard.out, text);
    }

    // A rate no sound device plays is refused before anything is played.
    void rateNoDevicePlays()
    {
        const QString wav = QDir::temp().absoluteFilePath(QStringLiteral("slow.wav"));
        // One second at 20 Hz is just 20 samples: a valid WAV file whose rate alone is the reason
        // for refusing it.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("20"),
                                    QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("trim"),
                                    QStringLiteral("0"), QStringLiteral("1")}),
                 0);
        const Ended played = Run({QStringLiteral("--play"), wav}, {}, 15000);
        QCOMPARE(played.exitCode, 1);
        QVERIFY2(played.err.contains(QStringLiteral("does not take sound at 20 Hz with 1 channels.")),
                 qPrintable(played.err));
    }

    // Closing the terminal keeps what was recorded, as an interrupt does.
    void hangUpKeepsTheRecording()
    {
        const QString text = QStringLiteral("HANG UP");
        const QString wav = MakeWav(text);
        const QString recording = QDir::temp().absoluteFilePath(QStringLiteral("hup.wav"));
        // Written out instead of using listenWhile, which always ends the listener with SIGINT.
        const auto listener = Start({QStringLiteral("--listen"), QStringLiteral("--record"), recording});
        QByteArray err;
        QVERIFY(WaitForError(*listener, kListening, err));
        QCOMPARE(Run({QStringLiteral("--play"), wav}).exitCode, 0);
        // The text must be heard before the signal goes out, or the recording could end in the
        // middle of it.
        const QByteArray out = WaitForOutput(*listener, text);
        ::kill(static_cast<pid_t>(listener->processId()), SIGHUP);
        const Ended ended = Finish(*listener, err);
        QCOMPARE(ended.exitCode, 0);
        QVERIFY2(ended.err.contains(QStringLiteral("The recording is written: ") + recording), qPrintable(ended.err));
        QCOMPARE(DecodeTty(recording), text);
        // What was printed before the signal and what came after it are joined, so the check
        // covers all the listener's output.
        QCOMPARE(QString::fromLocal8Bit(out) + ended.out, text);
    }

    // Talk interrupted with text still to go: said, and not a success.
    void interruptedTalkSaysWhatWasNotSent()
    {
        const auto talker = Start({QStringLiteral("--talk")});
        QByteArray err;
        QVERIFY(WaitForError(*talker, kTalking, err));
        // 39 characters four times are 156. At 45.45 bit/s and at least 7 bits a character that is
        // some 24 seconds of sound, or 6 on the faster line, so the interrupt arrives with text
        // still waiting.
        talker->write(QByteArray("A LONG LINE THAT TAKES SECONDS TO SEND ").repeated(4));
        QVERIFY(talker->waitForBytesWritten());
        const Ended ended = Interrupt(*talker, err);
        QCOMPARE(ended.exitCode, 1);
        // The number depends on how far the sending got, so the pattern accepts any.
        QVERIFY2(
            QRegularExpression(QStringLiteral("Stopped with \\d+ characters not sent\\.")).match(ended.err).hasMatch(),
            qPrintable(ended.err));
    }

    // A recording asked for into a device, a pipe or a folder: refused as such, nothing heard.
    void recordingRefusesWhatIsNotAFile()
    {
        const QString fifo = QDir::temp().absoluteFilePath(QStringLiteral("line.fifo"));
        // mkfifo fails if the name is taken, so the temporary folder must not hold one from an
        // earlier run.
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
        for (const QString &target :
             {QStringLiteral("/dev/null"), QStringLiteral("/dev/full"), fifo, QDir::tempPath()}) {
            // Opening a pipe for writing blocks while nobody reads it. The short limit turns such
            // a wait into exit code -1 and a failed test, in place of a long stall.
            const Ended ended = Run({QStringLiteral("--listen"), QStringLiteral("--record"), target}, {}, 15000);
            QCOMPARE(ended.exitCode, 1);
            QVERIFY2(ended.err.contains(target + QStringLiteral(" is not a regular file")), qPrintable(ended.err));
        }
    }

    // A prompt recording of the program is never recorded over.
    void recordingRefusesTheProgramsFiles()
    {
        const QString prompt = BuiltProgramFolder() + QStringLiteral("/a.wav");
        const QByteArray before = ReadFile(prompt);
        const Ended ended = Run({QStringLiteral("--listen"), QStringLiteral("--record"), prompt}, {}, 15000);
        QCOMPARE(ended.exitCode, 1);
        QVERIFY2(ended.err.contains(QStringLiteral("This file belongs to the program and cannot take the WAV output:")),
                 qPrintable(ended.err));
        // Makes sure there was a prompt to protect; comparing two empty contents would prove
        // nothing.
        QVERIFY(!before.isEmpty());
        QCOMPARE(ReadFile(prompt), before);
    }

    void devicesByName_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("the sink's server name") << QStringList{QStringLiteral("--device"), QStringLiteral("line")} << 0
                                                << QStringLiteral("Playback finished.");
        QTest::newRow("its description, another case")
            << QStringList{QStringLiteral("--device"), kOutputDescription} << 0 << QStringLiteral("Playback finished.");
        // The name is that of an input, so it is not found for playing, and the list that follows
        // has to begin with an output.
        QTest::newRow("an input's name for playing")
            << QStringList{QStringLiteral("--device"), QStringLiteral("linein")} << 1
            << QStringLiteral("The sound device linein was not found. The devices are: ") + kOutputLabel;
        QTest::newRow("no such device") << QStringList{QStringLiteral("--device"), QStringLiteral("nosuch")} << 1
                                        << QStringLiteral("The sound device nosuch was not found.");
    }
    void devicesByName()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString wav = MakeWav(QStringLiteral("HI"));
        // The device arguments come after the file, so these rows also show that options are
        // accepted behind it.
        const Ended played = Run(QStringList{QStringLiteral("--play"), wav} + arguments);
        QCOMPARE(played.exitCode, exitCode);
        QVERIFY2(played.err.contains(message), qPrintable(played.err));
    }

    void unplayableFile()
    {
        const QString notSound = QDir::temp().absoluteFilePath(QStringLiteral("notes.txt"));
        QFile file(notSound);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a sound");
        file.close();
        // A file that is not sound and one that does not exist are reported with the same opening
        // words.
        for (const QString &name : {notSound, QDir::temp().absoluteFilePath(QStringLiteral("missing.wav"))}) {
            const Ended played = Run({QStringLiteral("--play"), name});
            QCOMPARE(played.exitCode, 1);
            QVERIFY2(played.err.contains(QStringLiteral("The sound file could not be played: ")),
                     qPrintable(played.err));
        }
    }

    // The server ends while we play, listen or talk: a message and exit status 1, soon, never a hang.
    void serverDiesMidStream_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("listening") << QStringList{QStringLiteral("--listen")};
        QTest::newRow("talking") << QStringList{QStringLiteral("--talk")};
        QTest::newRow("playing") << QStringList{QStringLiteral("--play")};
    }
    void serverDiesMidStream()
    {
        QFETCH(QStringList, arguments);
        // The row holds only the option; the sound file is added here, while the option stays
        // first for the choices below. Its 80 characters last about 12 seconds, or 3 on the faster
        // line, so the server ends during playback.
        if (arguments == QStringList{QStringLiteral("--play")})
            arguments.append(MakeWav(QStringLiteral("A LONG TEXT TO PLAY ").repeated(4)));
        const auto process = Start(arguments);
        QByteArray err;
        // Each mode announces itself in its own words. The server may end only after that, or this
        // would test what noServer does.
        QVERIFY(WaitForError(*process,
                             arguments.first() == QStringLiteral("--play")       ? QStringLiteral("Playing")
                                 : arguments.first() == QStringLiteral("--talk") ? kTalking
                                                                                 : kListening,
                             err));
        // Gives the talker something to send, so that the device is lost during sending and not
        // while waiting for input.
        if (arguments.first() == QStringLiteral("--talk")) {
            process->write("KEEP TALKING ");
            QVERIFY(process->waitForBytesWritten());
        }
        QElapsedTimer clock;
        clock.start();
        killServer();
        const Ended ended = Finish(*process, err, 60000);
        QCOMPARE(ended.exitCode, 1);
        // Said once, in our words; the sound library's own complaints are left out.
        QCOMPARE(ended.err.count(kDeviceLost), 1);
        QVERIFY2(!ended.err.contains(QStringLiteral("pa_")) && !ended.err.contains(QStringLiteral("Stream error")),
                 qPrintable(ended.err));
        // The time is only logged; the limit that is enforced is the 60 seconds given to Finish.
        qInfo("ended %lld ms after the server", static_cast<long long>(clock.elapsed()));
    }

    void noServer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("listening") << QStringList{QStringLiteral("--listen")};
        QTest::newRow("talking") << QStringList{QStringLiteral("--talk")};
        // The file need not exist, since the check below accepts either complaint.
        QTest::newRow("playing") << QStringList{QStringLiteral("--play"), QStringLiteral("any.wav")};
    }
    void noServer()
    {
        QFETCH(QStringList, arguments);
        // The devices go before the program starts, so it never gets as far as opening one.
        killServer();
        const Ended ended = Run(arguments, {}, 15000);
        QCOMPARE(ended.exitCode, 1);
        if (arguments.first() != QStringLiteral("--play"))
            QVERIFY2(ended.err.contains(kNoDevice), qPrintable(ended.err));
        else // the file is looked at first
            QVERIFY2(ended.err.contains(QStringLiteral("could not be played")) || ended.err.contains(kNoDevice),
                     qPrintable(ended.err));
    }

    // A shortened run of the hour the benchmark listens: memory stays flat while characters keep coming.
    void listeningMemoryStaysFlat()
    {
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer holds every freed block in quarantine, so resident memory grows with
        // the number of allocations, not with what the listener keeps.
        QSKIP("resident memory says nothing under the address sanitizer");
#endif
        const QString wav = MakeWav(QStringLiteral("THE QUICK BROWN FOX 123 JUMPS ").repeated(6));
        QVERIFY(!wav.isEmpty());
        const auto listener = Start({QStringLiteral("--listen")});
        QByteArray err;
        QVERIFY(WaitForError(*listener, kListening, err));
        // Started without waiting, unlike Run, so that memory can be measured while the sound is
        // still playing.
        const auto player = Start({QStringLiteral("--play"), wav});
        // Memory once the first words are heard, and again at the end.
        QByteArray out = WaitForOutput(*listener, QStringLiteral("THE QUICK BROWN FOX 123 JUMPS THE"));
        const long early = ResidentKiB(listener->processId());
        QVERIFY(player->waitForFinished(60000));
        // With a limit of 1 ms this hardly waits; it takes what has already been printed, and the
        // rest comes with the interrupt.
        out += WaitForOutput(*listener, QStringLiteral("JUMPS ").repeated(1), 1);
        // Has to come before the interrupt, because the size can be read only while the process
        // lives.
        const long late = ResidentKiB(listener->processId());
        const Ended heard = Interrupt(*listener, err);
        QCOMPARE(heard.exitCode, 0);
        // 180 characters were played. Without enough of them heard, flat memory would say nothing
        // about listening.
        QVERIFY(out.size() + heard.out.size() > 100);
        qInfo("resident %ld KiB after 5 s, %ld KiB after %lld characters", early, late,
              static_cast<long long>(heard.out.size()));
        // Rules out the -1 of a failed reading, which would make the difference below meaningless.
        QVERIFY(early > 0 && late > 0);
        // Less than 1024 KiB leaves room for small shifts in the allocator and still shows growth
        // that comes with the characters.
        QVERIFY2(late - early < 1024, "listening grew by a MiB or more");
    }
};

QTEST_GUILESS_MAIN(LiveSoundTest)
#include "LiveSoundTest.moc"
