// quillsong-convert as scripts run it: arguments or standard input in, a WAV file out, the
// diagnostic lines on standard error, and an exit status that tells success from failure.
#include "ConvertTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString kComplete = QStringLiteral("Converstion from text to TTY WAV file complete");
const QString kReadsBack = QStringLiteral("Read back: the recording reads as the New Text.");
constexpr int kLongest = 32766;

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runConverter(const QStringList &arguments, const QByteArray &input = QByteArray(),
                 const QString &folder = QDir::tempPath(), const QStringList &environment = {},
                 const QString &programFolder = BuiltProgramFolder())
{
    QProcess converter;
    converter.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    converter.setProcessEnvironment(env);
    converter.start(programFolder + QStringLiteral("/quillsong-convert"), arguments);
    if (!converter.waitForStarted())
        return {};
    converter.write(input);
    converter.closeWriteChannel();
    if (!converter.waitForFinished(120000) || converter.exitStatus() != QProcess::NormalExit)
        return {};
    return {converter.exitCode(), QString::fromUtf8(converter.readAllStandardOutput()),
            QString::fromUtf8(converter.readAllStandardError())};
}

// The converter started by a plain shell that first runs `setup` (a file size limit, a folder taken
// away), in `folder`.
Run runConverterAfter(const QString &setup, const QStringList &arguments, const QString &folder)
{
    QStringList shell{QStringLiteral("-c"), setup + QStringLiteral(" && exec \"$0\" \"$@\""),
                      BuiltProgramFolder() + QStringLiteral("/quillsong-convert")};
    QProcess converter;
    converter.setWorkingDirectory(folder);
    converter.start(QStringLiteral("/bin/sh"), shell + arguments);
    converter.closeWriteChannel();
    if (!converter.waitForFinished(120000) || converter.exitStatus() != QProcess::NormalExit)
        return {};
    return {converter.exitCode(), QString::fromUtf8(converter.readAllStandardOutput()),
            QString::fromUtf8(converter.readAllStandardError())};
}

struct FileState {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState &) const = default;
};

FileState stateOf(const QString &path)
{
    const QFileInfo info(path);
    return {ReadFile(path), info.exists() ? info.lastModified() : QDateTime()};
}

const QString kLongText = QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 ").repeated(2);

} // namespace

class ConverterTest : public QObject {
    Q_OBJECT

private slots:
    void helpPrintsTheUsage()
    {
        const Run run = runConverter({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(QStringLiteral("usage: quillsong-convert [-o FILE] [TEXT...]\n")));
        QCOMPARE(run.err, QString());
        QCOMPARE(runConverter({QStringLiteral("-h")}).out, run.out);
    }

    void textFromTheArguments()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("args.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("Hello,"), QStringLiteral("world*")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("Original String=HELLO, WORLD*\n"
                                         "    '*'character not supported by Boudot protocol!  Skipped.\n"
                                         "New Text=HELLO, WORLD\n")
                              + kComplete + QLatin1Char('\n') + kReadsBack + QStringLiteral("\n\n"));
        QCOMPARE(DecodeTty(wav), QStringLiteral("HELLO, WORLD"));
    }

    void textFromStandardInputIntoTheDefaultFile()
    {
        QTemporaryDir folder;
        const Run run = runConverter({}, "first line\nsecond 2\n\n", folder.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.contains(QStringLiteral("\nNew Text=FIRST LINE SECOND 2\n")));
        QCOMPARE(DecodeTty(folder.filePath(QStringLiteral("TTYOutput.wav"))), QStringLiteral("FIRST LINE SECOND 2"));
    }

    void textThatLooksLikeAnOption()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("dash.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("--"), QStringLiteral("-5")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(DecodeTty(wav), QStringLiteral("-5"));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("no text") << QStringList{} << QByteArray()
                                 << QStringLiteral("You must first enter some text to convert into TTY/TDD WAV format.");
        QTest::newRow("only line breaks") << QStringList{} << QByteArray("\n\n")
                                          << QStringLiteral("You must first enter some text");
        QTest::newRow("too long") << QStringList{} << QByteArray(kLongest + 1, 'A') << QString::number(kLongest);
        QTest::newRow("unknown option") << QStringList{QStringLiteral("-x"), QStringLiteral("hi")} << QByteArray()
                                        << QStringLiteral("unknown option -x");
        QTest::newRow("no file after -o") << QStringList{QStringLiteral("-o")} << QByteArray()
                                          << QStringLiteral("-o needs a file name");
        QTest::newRow("nothing to decode") << QStringList{QStringLiteral("--decode")} << QByteArray()
                                           << QStringLiteral("--decode needs at least one file");
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const Run run = runConverter(arguments, input, folder.path());
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }

    void aFailureOfKnotwellIsAFailure()
    {
        const QString wav = QDir::tempPath() + QStringLiteral("/no such folder/x.wav");
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("hi")});
        QCOMPARE(run.exitCode, 1);
        // knotwell's reason, then its message.
        QVERIFY2(run.err.contains(QStringLiteral("(error):255 (knotwell failed with exit code 255: knotwell: cannot create ") + wav
                                  + QStringLiteral(": No such file or directory; knotwell: unable to create file: ") + wav),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains(kComplete));
        QVERIFY(run.err.endsWith(QStringLiteral("quillsong-convert: the conversion into ") + wav
                                 + QStringLiteral(" failed\n")));
    }

    // The program's own files, under any name, are refused before anything starts.
    void theProgramsOwnFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");  // relative names are taken in the program folder
        QTest::addColumn<QString>("kind");
        QTest::newRow("a prompt") << QStringLiteral("h.wav") << QString();
        QTest::newRow("a prompt in other case") << QStringLiteral("H.WAV") << QString();
        QTest::newRow("the joiner") << QStringLiteral("knotwell") << QString();
        QTest::newRow("a language module") << QStringLiteral("Quillsong_FRA.dll") << QString();
        QTest::newRow("a new language module") << QStringLiteral("quillsong_xyz.DLL") << QString();
        QTest::newRow("a new help page") << QStringLiteral("Quillsong_XYZ.htm") << QString();
        QTest::newRow("a symbolic link to a prompt") << QStringLiteral("h.wav") << QStringLiteral("symlink");
        QTest::newRow("a hard link to a prompt") << QStringLiteral("h.wav") << QStringLiteral("hardlink");
        QTest::newRow("through a linked folder") << QStringLiteral("h.wav") << QStringLiteral("folderlink");
    }

    void theProgramsOwnFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString programFolder = BuiltProgramFolder();
        const QString inProgram = programFolder + QLatin1Char('/') + name;
        QTemporaryDir elsewhere;
        QString output = inProgram;
        if (kind == QLatin1String("symlink")) {
            output = elsewhere.filePath(QStringLiteral("link.wav"));
            QVERIFY(QFile::link(inProgram, output));
        } else if (kind == QLatin1String("hardlink")) {
            output = elsewhere.filePath(QStringLiteral("hard.wav"));
            if (::link(QFile::encodeName(inProgram).constData(), QFile::encodeName(output).constData()) != 0)
                QSKIP("the program folder is on another file system");
        } else if (kind == QLatin1String("folderlink")) {
            QVERIFY(QFile::link(programFolder, elsewhere.filePath(QStringLiteral("program"))));
            output = elsewhere.filePath(QStringLiteral("program/") + name);
        }
        const FileState before = stateOf(inProgram);

        const Run run = runConverter({QStringLiteral("-o"), output, QStringLiteral("ok")}, {}, elsewhere.path());

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("This file belongs to the program and cannot take the WAV output:\n")),
                 qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("Please choose another output file.")));
        QVERIFY2(!run.err.contains(QStringLiteral("Original String=")), "nothing started");
        QVERIFY(stateOf(inProgram) == before);
        QVERIFY(!QFileInfo::exists(inProgram) || before.bytes.size() > 0);
    }

    // Started in a folder that has been removed: a relative output name has nowhere to go. It
    // never lands in the program folder.
    void aCurrentFolderThatIsGoneFailsWithItsReason()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("gone"));
        const QString gone = folder.filePath(QStringLiteral("gone"));
        const Run run = runConverterAfter(QStringLiteral("rmdir \"$PWD\""), {QStringLiteral("hi")}, gone);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("quillsong-convert: cannot write TTYOutput.wav: the current folder is gone (No such file or directory)")),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(BuiltProgramFolder() + QStringLiteral("/TTYOutput.wav")));
    }

    // A disk that fills up, as a file size limit and as a really full small tmpfs (root only): the
    // failure names the system's reason, and the previous output file is intact.
    void aFullDiskSaysWhyAndKeepsThePreviousFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file size limit") << QStringLiteral("limit") << QStringLiteral("File too large");
        QTest::newRow("full tmpfs") << QStringLiteral("tmpfs") << QStringLiteral("No space left on device");
    }

    void aFullDiskSaysWhyAndKeepsThePreviousFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QString target = folder.path();
        const QByteArray mountPoint = QFile::encodeName(folder.filePath(QStringLiteral("small")));
        if (how == QLatin1String("tmpfs")) {
            QDir(folder.path()).mkdir(QStringLiteral("small"));
            if (::geteuid() != 0 || ::mount("quillsong-test", mountPoint.constData(), "tmpfs", 0, "size=192k") != 0)
                QSKIP("cannot mount a small tmpfs here (needs root)");
            target = QFile::decodeName(mountPoint);
        }
        const QString wav = target + QStringLiteral("/previous.wav");
        QCOMPARE(runConverter({QStringLiteral("-o"), wav, QStringLiteral("hi")}).exitCode, 0);
        const FileState before = stateOf(wav);

        const QStringList arguments{QStringLiteral("-o"), wav, kLongText};
        const Run run = how == QLatin1String("limit") ? runConverterAfter(QStringLiteral("ulimit -f 128"), arguments, folder.path())
                                                      : runConverter(arguments);
        const FileState after = stateOf(wav);
        const QStringList entries = QDir(target).entryList(QDir::Files | QDir::Hidden);
        if (how == QLatin1String("tmpfs"))
            ::umount2(mountPoint.constData(), MNT_DETACH);

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("(error):255 (knotwell failed with exit code 255: ")), qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("TracePosition")));
        QVERIFY(!run.err.contains(kComplete));
        QVERIFY(after == before);
        QCOMPARE(entries, QStringList{QStringLiteral("previous.wav")});
    }

    // A prompt recording of the program folder holds another character's tones: the file is written,
    // but the converter says what it reads as and fails.
    void aRecordingThatReadsOtherwiseFails()
    {
        ProgramFolderCopy programs;
        QVERIFY(programs.copyInstead(QStringLiteral("quillsong-convert")));
        QVERIFY(programs.replaceWith(QStringLiteral("h.wav"), QStringLiteral("i.wav")));
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("swapped.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("hi there")}, {}, folder.path(), {},
                                     programs.path());
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("New Text=HI THERE\n") + kComplete
                                  + QStringLiteral("\nRead back: the recording reads instead: II TIERE\n\n")),
                 qPrintable(run.err));
        QVERIFY(run.err.endsWith(QStringLiteral("quillsong-convert: ") + wav
                                 + QStringLiteral(" does not read back as the text sent\n")));
        QCOMPARE(DecodeTty(wav), QStringLiteral("II TIERE"));
    }

    void decodingRecordings()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.wav"));
        const QString second = folder.filePath(QStringLiteral("second one.wav"));
        QCOMPARE(runConverter({QStringLiteral("-o"), first, QStringLiteral("Hello 1 ~")}).exitCode, 0);
        QCOMPARE(runConverter({QStringLiteral("-o"), second, QStringLiteral("GA SK")}).exitCode, 0);
        // One file: its text alone. Several: each text under a line naming its file, as head does.
        const Run one = runConverter({QStringLiteral("--decode"), second});
        QCOMPARE(one.exitCode, 0);
        QCOMPARE(one.out, QStringLiteral("GA SK"));
        const Run run = runConverter({QStringLiteral("--decode"), first, second, first});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("==> %1 <==\nHELLO 1 ~\n\n==> %2 <==\nGA SK\n\n==> %1 <==\nHELLO 1 ~").arg(first, second));
        QCOMPARE(run.err, QStringLiteral("quillsong-convert: %1: Heard at 45.45 bit/s.\nquillsong-convert: %2: Heard at 45.45 bit/s.\n"
                                         "quillsong-convert: %1: Heard at 45.45 bit/s.\n").arg(first, second));
        // What minimodem sends reads too, line breaks as the carriage return and line feed it sent.
        const QString theirs = folder.filePath(QStringLiteral("theirs.wav"));
        QProcess minimodem;
        minimodem.start(QStringLiteral("minimodem"), {QStringLiteral("--tx"), QStringLiteral("tdd"), QStringLiteral("-f"), theirs});
        minimodem.write("CALL 555-1234\r\nROOM 12 AT 9:30");
        minimodem.closeWriteChannel();
        QVERIFY(minimodem.waitForFinished(60000));
        QCOMPARE(runConverter({QStringLiteral("--decode"), theirs}).out, QStringLiteral("CALL 555-1234\r\nROOM 12 AT 9:30"));
    }

    // Each character on a line of its own with the time its start bit began: two recordings of "A"
    // joined by sox with two seconds between them put the second A exactly that much later.
    void decodingWithTimestamps()
    {
        QTemporaryDir folder;
        const QString once = folder.filePath(QStringLiteral("once.wav"));
        const QString padded = folder.filePath(QStringLiteral("padded.wav"));
        const QString twice = folder.filePath(QStringLiteral("twice.wav"));
        QCOMPARE(runConverter({QStringLiteral("-o"), once, QStringLiteral("A 1")}).exitCode, 0);
        const auto sox = [](const QStringList &arguments) {
            QProcess process;
            process.start(QStringLiteral("sox"), arguments);
            return process.waitForFinished(60000) && process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
        };
        sox({once, padded, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("2")});
        sox({padded, once, twice});
        const double gap = sox({QStringLiteral("--i"), QStringLiteral("-D"), padded}).trimmed().toDouble();
        QVERIFY(gap > 2);

        const Run run = runConverter({QStringLiteral("--decode"), QStringLiteral("--timestamps"), twice});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // six characters, and the end of the last line
        QCOMPARE(lines.last(), QString());
        const QRegularExpression line(QStringLiteral("^(\\d+\\.\\d\\d\\d) (.)$"));
        QString text;
        std::vector<double> times;
        for (qsizetype i = 0; i < 6; ++i) {
            const QRegularExpressionMatch match = line.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            times.push_back(match.captured(1).toDouble());
            text += match.captured(2);
        }
        QCOMPARE(text, QStringLiteral("A 1A 1"));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(times[i + 3] - times[i] - gap) <= 0.002, qPrintable(run.out));
        QVERIFY(times[0] > 0.15 && times[0] < times[1] && times[1] < times[2]);
        // The window's reading and a plain --decode are unchanged by it.
        QCOMPARE(runConverter({QStringLiteral("--decode"), twice}).out, QStringLiteral("A 1A 1"));
        QVERIFY(runConverter({QStringLiteral("--timestamps"), twice}).err.contains(QStringLiteral("--timestamps goes with --decode")));
    }

    // TTYs outside the US send at 50 bit/s: minimodem's 50-baud Baudot, with one stop bit and with
    // one and a half, is read at the rate found on its opening, and says so; --baud fixes the rate.
    void decodingAtFiftyBaud_data()
    {
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<int>("rate");
        QTest::newRow("1 stop bit, 8 kHz") << QStringLiteral("1") << 8000;
        QTest::newRow("1.5 stop bits, 48 kHz") << QStringLiteral("1.5") << 48000;
    }

    void decodingAtFiftyBaud()
    {
        QFETCH(QString, stopBits);
        QFETCH(int, rate);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("uk.wav"));
        QProcess minimodem;
        minimodem.start(QStringLiteral("minimodem"), {QStringLiteral("--tx"), QStringLiteral("--baudot"), QStringLiteral("-M"),
                                                      QStringLiteral("1400"), QStringLiteral("-S"), QStringLiteral("1800"),
                                                      QStringLiteral("--stopbits"), stopBits, QStringLiteral("-R"),
                                                      QString::number(rate), QStringLiteral("-f"), wav, QStringLiteral("50")});
        const QString text = QStringLiteral("RING ME AT 0161 496 0000 GA");
        minimodem.write(text.toLatin1());
        minimodem.closeWriteChannel();
        QVERIFY(minimodem.waitForFinished(60000) && minimodem.exitCode() == 0);

        const Run found = runConverter({QStringLiteral("--decode"), wav});
        QCOMPARE(found.exitCode, 0);
        QCOMPARE(found.out, text);
        QCOMPARE(found.err, QStringLiteral("quillsong-convert: %1: Heard at 50 bit/s.\n").arg(wav));
        const Run fixed = runConverter({QStringLiteral("--decode"), QStringLiteral("--baud"), QStringLiteral("50"), wav});
        QCOMPARE(fixed.out, text);
        const Run wrong = runConverter({QStringLiteral("--decode"), QStringLiteral("--baud"), QStringLiteral("45.45"), wav});
        QVERIFY(wrong.out != text);
        QVERIFY2(wrong.err.startsWith(QStringLiteral("quillsong-convert: %1: Heard at 45.45 bit/s.\n").arg(wav)), qPrintable(wrong.err));
        QVERIFY(runConverter({QStringLiteral("--decode"), QStringLiteral("--baud"), QStringLiteral("75"), wav})
                    .err.contains(QStringLiteral("--baud takes 45.45 or 50")));
    }

    void decodingRefusals_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("not a sound file that can be read");
        QTest::newRow("text") << QByteArray("RIFF but not really a WAV file\n") << QStringLiteral("not a sound file that can be read");
        QTest::newRow("silence") << QByteArray("silence") << QStringLiteral("no TTY carrier");
    }

    void decodingRefusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString good = folder.filePath(QStringLiteral("good.wav"));
        QCOMPARE(runConverter({QStringLiteral("-o"), good, QStringLiteral("ok")}).exitCode, 0);
        const QString bad = folder.filePath(QStringLiteral("bad.wav"));
        if (content == "silence") {
            QProcess sox;
            sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                              bad, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("2")});
            QVERIFY(sox.waitForFinished(60000) && sox.exitCode() == 0);
        } else if (!content.isEmpty()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Every file is tried; the good ones are read under their names, the bad one named on
        // standard error and nowhere else.
        const Run run = runConverter({QStringLiteral("--decode"), good, bad, good});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QStringLiteral("==> %1 <==\nOK\n\n==> %1 <==\nOK").arg(good));
        const QStringList errors = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral(": ") + bad + QStringLiteral(": "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("quillsong-convert: ") + bad + QStringLiteral(": ") + message), qPrintable(run.err));
    }

    void theUsersLanguageIsSpoken_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("original"); // the labels of the first two lines
        QTest::addColumn<QString>("newText");
        QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << QStringLiteral("Texte d'origine=")
                               << QStringLiteral("Nouveau texte=");
        // No module has the exact code of these: one of the same language stands in.
        QTest::newRow("fr_CA") << QStringLiteral("fr_CA") << QStringLiteral("Texte d'origine=")
                               << QStringLiteral("Nouveau texte=");
        QTest::newRow("de_AT") << QStringLiteral("de_AT") << QStringLiteral(u"Ursprünglicher Text=")
                               << QStringLiteral("Neuer Text=");
        QTest::newRow("es_MX") << QStringLiteral("es_MX") << QStringLiteral("Texto original=")
                               << QStringLiteral("Texto nuevo=");
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << QStringLiteral("Original String=")
                               << QStringLiteral("New Text=");
    }

    void theUsersLanguageIsSpoken()
    {
        QFETCH(QString, locale);
        QFETCH(QString, original);
        QFETCH(QString, newText);
        const QStringList environment{QStringLiteral("LC_ALL=") + locale + QStringLiteral(".UTF-8"),
                                      QStringLiteral("LANG=") + locale + QStringLiteral(".UTF-8")};
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("spoken.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("salut")}, {}, QDir::tempPath(), environment);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.startsWith(original + QStringLiteral("SALUT\n")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1Char('\n') + newText + QStringLiteral("SALUT\n")), qPrintable(run.err));
        QCOMPARE(DecodeTty(wav), QStringLiteral("SALUT"));

        // The too-long refusal speaks the same language.
        const Run refused = runConverter({}, QByteArray(kLongest + 1, 'A'), QDir::tempPath(), environment);
        QVERIFY(refused.exitCode > 0);
        QVERIFY2(refused.err.contains(QString::number(kLongest)), qPrintable(refused.err));
        const bool english = locale.startsWith(QStringLiteral("en"));
        QCOMPARE(refused.err.contains(QStringLiteral("too long")), english);
    }

    void aTtyReadsBackWhatTheConverterSays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("newText");
        for (const SampleText &sample : SampleTexts())
            QTest::newRow(sample.name) << sample.typed << sample.newText;
    }

    void aTtyReadsBackWhatTheConverterSays()
    {
        QFETCH(QString, typed);
        QFETCH(QString, newText);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("sample.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav}, typed.toUtf8());
        QCOMPARE(run.exitCode, 0);
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("^New Text=(.*)$"), QRegularExpression::MultilineOption).match(run.err);
        QVERIFY(line.hasMatch());
        QCOMPARE(line.captured(1), newText);
        QVERIFY2(run.err.contains(QLatin1Char('\n') + kComplete + QLatin1Char('\n') + kReadsBack + QStringLiteral("\n\n")),
                 qPrintable(run.err));
        QCOMPARE(DecodeTty(wav), AsDecoded(newText));
        QCOMPARE(runConverter({QStringLiteral("--decode"), wav}).out, newText);
    }
};

QTEST_GUILESS_MAIN(ConverterTest)
#include "ConverterTest.moc"
