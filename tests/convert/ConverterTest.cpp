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
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests look for this sentence letter for letter, so it has to be spelled here just as the
// converter prints it. The failure tests also require its absence: a run that did not write its
// file must not claim completion.
const QString kComplete = QStringLiteral("Converstion from text to TTY WAV file complete");
const QString kReadsBack = QStringLiteral("Read back: the recording reads as the New Text.");
// The longest text accepted, in characters. The refusal tests send kLongest + 1 = 32767 letters
// and look for the number 32766 in the message, so a new limit in the converter has to be entered
// here too.
constexpr int kLongest = 32766;

// The outcome of one finished process. The default exit code of -1 stands for a run that did not
// start, did not finish in time or was ended by a signal. A real exit status is 0 to 255, so no
// comparison with an expected status can pass by accident on such a run.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray errBytes; // as written: names that are not UTF-8 kept
};

// What the converter said and how it ended; nothing when it did not end by itself (a signal).
Run collect(QProcess &converter)
{
    // Closing the input channel gives the converter end of file once the pending bytes are
    // written. Without it, a converter that takes its text from standard input would go on waiting
    // until the time limit below.
    converter.closeWriteChannel();
    // The limit is two minutes. A crash counts as no result, because the exit code that QProcess
    // reports after a signal means nothing. Both output channels are buffered by QProcess while it
    // waits, so a long message cannot block the converter.
    if (!converter.waitForFinished(120000) || converter.exitStatus() != QProcess::NormalExit)
        return {};
    const QByteArray errBytes = converter.readAllStandardError();
    return {converter.exitCode(), QString::fromUtf8(converter.readAllStandardOutput()), QString::fromUtf8(errBytes),
            errBytes};
}

// Runs a program and waits for its end. With the defaults it is the built converter, started in
// the system's temporary folder with standard input that ends at once. Tests that expect a
// relative output name, or want to prove that no file appears, pass a folder of their own.
// `programFolder` selects a damaged copy of the program, and `program` a different one beside the
// converter.
Run runConverter(const QStringList &arguments, const QByteArray &input = QByteArray(),
                 const QString &folder = QDir::tempPath(), const QStringList &environment = {},
                 const QString &programFolder = BuiltProgramFolder(),
                 const QString &program = QStringLiteral("quillsong-convert"))
{
    QProcess converter;
    converter.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each entry has the form NAME=value and is laid over the inherited environment. The name ends
    // at the first equals sign and the value is everything after it, so "A=b=c" sets A to "b=c".
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    converter.setProcessEnvironment(env);
    converter.start(programFolder + QLatin1Char('/') + program, arguments);
    // A program that cannot be started is reported like one that was killed, with exit code -1 and
    // empty texts, so the caller's first check of the exit code fails.
    if (!converter.waitForStarted())
        return {};
    converter.write(input);
    return collect(converter);
}

// The converter started by a plain shell that first runs `setup` (a file size limit, a folder taken
// away), in `folder`.
Run runConverterAfter(const QString &setup, const QStringList &arguments, const QString &folder)
{
    // After -c and the script, the shell takes the next argument as $0 and the others as "$@", so
    // the arguments reach the converter without another round of word splitting. `&&` keeps the
    // converter from starting when `setup` fails, and `exec` puts it in the shell's own process,
    // so limits set by `setup` hold for it and the exit status is its own.
    QStringList shell{QStringLiteral("-c"), setup + QStringLiteral(" && exec \"$0\" \"$@\""),
                      BuiltProgramFolder() + QStringLiteral("/quillsong-convert")};
    QProcess converter;
    converter.setWorkingDirectory(folder);
    converter.start(QStringLiteral("/bin/sh"), shell + arguments);
    return collect(converter);
}

// The converter started by `script` for /bin/sh, in which "$0" is the converter: arguments that
// are bytes of no character set are made there with printf.
Run runConverterScript(const QString &script, const QStringList &environment = {})
{
    // QProcess takes its arguments as QString, which cannot carry a byte that belongs to no
    // character. The script builds such names inside the shell instead, and for that reason takes
    // no separate argument list.
    QProcess converter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    converter.setProcessEnvironment(env);
    converter.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), script, BuiltProgramFolder() + QStringLiteral("/quillsong-convert")});
    return collect(converter);
}

// The converter with its standard descriptors changed by `arrange`, which runs in the new process
// just before the converter starts (so only async-signal-safe calls).
Run runConverterArranged(const QStringList &arguments, const std::function<void()> &arrange)
{
    QProcess converter;
    // QProcess calls the modifier in the child after connecting its own pipes, so a descriptor
    // that `arrange` replaces or closes stays that way for the converter. The test program's own
    // descriptors are untouched.
    converter.setChildProcessModifier(arrange);
    converter.start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"), arguments);
    return collect(converter);
}

// `bytes` as a printf format that writes exactly them.
QString printfFormat(const QByteArray &bytes)
{
    QString format;
    // Every byte becomes a backslash and three octal digits: 'q' gives \161 and 0xfe gives \376.
    // The cast matters where char is signed, since 0xfe would otherwise be -2. The fixed width of
    // three keeps a digit that follows from being read as part of the escape, and quotes or blanks
    // in a name never reach the shell as themselves.
    for (const char byte : bytes)
        format += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QLatin1Char('0'));
    return format;
}

// Declared ahead of its definition because the destructor of FolderOfByteNames needs it.
QList<QByteArray> namesIn(const QString &folder);

// A temporary folder that may hold names that are not UTF-8, which QTemporaryDir cannot remove.
class FolderOfByteNames {
public:
    // The body of a destructor runs before the members are destroyed, so the folder is already
    // empty when QTemporaryDir comes to remove it. unlink takes away a symbolic link and not its
    // target, which matters for the test that links to a prompt of the program. It does not remove
    // subfolders, so tests should put plain files and links here.
    ~FolderOfByteNames()
    {
        for (const QByteArray &name : namesIn(path()))
            ::unlink((QFile::encodeName(path()) + '/' + name).constData());
    }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

// The names in `folder`, as the bytes they are on disk.
QList<QByteArray> namesIn(const QString &folder)
{
    // The folder is read with the system calls because QDir would hand the names back as QString,
    // in which bytes that are not UTF-8 are lost. Names that start with a dot are included, so a
    // left-over hidden file shows up in a comparison. The order is whatever the file system gives,
    // and a folder that cannot be opened yields an empty list, like an empty one.
    QList<QByteArray> names;
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (listing == nullptr)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(listing);
    return names;
}

// What a file must keep when a run is supposed to leave it alone. The modification time is
// compared along with the bytes, so rewriting a file with the same content still counts as a
// change.
struct FileState {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState &) const = default;
};

// A missing file gets an invalid time, and invalid times compare equal, so a file that is absent
// before and after a run counts as unchanged. QFileInfo follows symbolic links, so the time is
// that of the target.
FileState stateOf(const QString &path)
{
    const QFileInfo info(path);
    return {ReadFile(path), info.exists() ? info.lastModified() : QDateTime()};
}

// 110 characters, enough to overrun the small disks of the full-disk test. A start bit and five
// data bits per character at 45.45 bit/s come to at least 110 × 6 / 45.45 = 14.5 s, which at 8000
// samples of two bytes a second is over 230,000 bytes. The small tmpfs holds 192 × 1024 = 196,608.
const QString kLongText = QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 ").repeated(2);

} // namespace

// Each private slot is a test that Qt Test runs in the order of declaration, and a slot ending in
// _data supplies the rows for the slot of the same name. The tests drive the built program from
// outside, so the program folder must be complete and sox, soxi and minimodem must be installed.
// Recordings go into a temporary folder per test, which lets the tests run in any order. What the
// converter says about a file is mostly checked against minimodem or soxi, not against the
// converter alone.
class ConverterTest : public QObject {
    Q_OBJECT

private slots:
    // The parser's help: its usage line naming the program as started, the usage forms under it,
    // every option, and what the exit status means after them.
    void helpPrintsTheUsage()
    {
        const Run run = runConverter({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        // The first usage line names the program by the path it was started with, here the full
        // one, while the forms below it use the bare name.
        QVERIFY2(run.out.startsWith(
                     QStringLiteral("Usage: %1/quillsong-convert [options] [--] [TEXT...]\n"
                                    "       quillsong-convert [-o FILE] [--encoding pcm16|ulaw|alaw] "
                                    "[--rate 8000|16000|48000] [TEXT...]\n"
                                    "       quillsong-convert --decode [--timestamps] [--baud 45.45|50] FILE...\n")
                         .arg(BuiltProgramFolder())),
                 qPrintable(run.out));
        // Searching for a line break and two blanks before the option finds its own entry in the
        // list, not a mention in running text. The blanks after the last "--" keep that row from
        // matching "--decode" or another long option.
        for (const char *option : {"-o <FILE>", "--encoding <pcm16|ulaw|alaw>", "--rate <8000|16000|48000>", "--decode",
                                   "--timestamps", "--baud <45.45|50>", "--play <FILE>", "--listen", "--record <FILE>",
                                   "--talk", "--device <NAME>", "-h, --help", "-v, --version", "--  "})
            QVERIFY2(run.out.contains(QStringLiteral("\n  ") + QLatin1StringView(option)), option);
        QVERIFY(run.out.endsWith(QStringLiteral("2 for options it does not take;\nnon-zero otherwise.\n")));
        QCOMPARE(runConverter({QStringLiteral("-h")}).out, run.out);
        // Qt's command line parser adds --help-all next to --help, and the two are expected to
        // print the same text here.
        QCOMPARE(runConverter({QStringLiteral("--help-all")}).out, run.out);
    }

    // The version is the one the window program says, under the converter's name.
    void theVersionIsTheWindowsVersion()
    {
        // The window program is started with --version through the same helper, as the last
        // parameter replaces the program's name.
        const Run window = runConverter({QStringLiteral("--version")}, {}, QDir::tempPath(), {}, BuiltProgramFolder(),
                                        QStringLiteral("Quillsong"));
        QCOMPARE(window.exitCode, 0);
        QVERIFY2(window.out.startsWith(QStringLiteral("Quillsong ")), qPrintable(window.out));
        const Run run = runConverter({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        // section(' ', 1) drops the first word and keeps the rest with its line end: "Quillsong
        // 1.2\n" would leave "1.2\n". The two programs can therefore differ in their name and in
        // nothing else.
        QCOMPARE(run.out, QStringLiteral("quillsong-convert ") + window.out.section(QLatin1Char(' '), 1));
        QCOMPARE(runConverter({QStringLiteral("-v")}).out, run.out);
    }

    // Separate arguments are joined with one blank and put in capitals, and a character that has
    // no TTY code is reported and left out: "Hello," and "world*" become "HELLO, WORLD*" and then
    // "HELLO, WORLD". Standard error is compared as a whole, which fixes the order of the lines
    // and the empty line at the end. Standard output stays empty, since it is kept for decoded
    // text and help.
    void textFromTheArguments()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("args.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("Hello,"), QStringLiteral("world*")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err,
                 QStringLiteral("Original String=HELLO, WORLD*\n"
                                "    '*'character not supported by Boudot protocol!  Skipped.\n"
                                "New Text=HELLO, WORLD\n")
                     + kComplete + QLatin1Char('\n') + SummaryOf(wav) + QLatin1Char('\n') + kReadsBack
                     + QStringLiteral("\n\n"));
        QCOMPARE(DecodeTty(wav), QStringLiteral("HELLO, WORLD"));
    }

    // Line breaks inside the text become blanks and those at its end disappear, so "first
    // line\nsecond 2\n\n" is sent as "FIRST LINE SECOND 2". Without -o the file is TTYOutput.wav
    // in the folder the converter was started in, which is why this run gets the test's own
    // folder.
    void textFromStandardInputIntoTheDefaultFile()
    {
        QTemporaryDir folder;
        const Run run = runConverter({}, "first line\nsecond 2\n\n", folder.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.contains(QStringLiteral("\nNew Text=FIRST LINE SECOND 2\n")));
        QCOMPARE(DecodeTty(folder.filePath(QStringLiteral("TTYOutput.wav"))), QStringLiteral("FIRST LINE SECOND 2"));
    }

    // After "--" every argument is text, however it looks; a lone "-" is text anywhere.
    void textThatLooksLikeAnOption_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("heard");
        QTest::newRow("a negative number")
            << QStringList{QStringLiteral("--"), QStringLiteral("-5")} << QStringLiteral("-5");
        QTest::newRow("options") << QStringList{QStringLiteral("--"), QStringLiteral("-o"), QStringLiteral("--help")}
                                 << QStringLiteral("-O --HELP");
        // The first "-" is text although options are still being read. The first "--" ends the
        // options and is swallowed, so the second "--" and "-abc" are text: "- -- -ABC".
        QTest::newRow("dashes and short options together")
            << QStringList{QStringLiteral("-"), QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("-abc")}
            << QStringLiteral("- -- -ABC");
    }

    void textThatLooksLikeAnOption()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, heard);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("dash.wav"));
        // -o and its file come before the words, so they are still taken as an option when the
        // words begin with "--". The empty standard output shows that a "--help" given as text did
        // not bring up the help.
        const Run run = runConverter(QStringList{QStringLiteral("-o"), wav} + words);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString());
        QCOMPARE(DecodeTty(wav), heard);
    }

    // These refusals may end with any positive status and are matched by a part of the message.
    // The ones in commandLineRefusals need status 2 and the exact line.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("no text") << QStringList{} << QByteArray()
                                 << QStringLiteral(
                                        "You must first enter some text to convert into TTY/TDD WAV format.");
        QTest::newRow("only line breaks")
            << QStringList{} << QByteArray("\n\n") << QStringLiteral("You must first enter some text");
        // One character over the limit, the smallest text that must be refused. The message is
        // recognised by the number it names.
        QTest::newRow("too long") << QStringList{} << QByteArray(kLongest + 1, 'A') << QString::number(kLongest);
        QTest::newRow("unknown option") << QStringList{QStringLiteral("-x"), QStringLiteral("hi")} << QByteArray()
                                        << QStringLiteral("Unknown option 'x'.");
        QTest::newRow("no file after -o")
            << QStringList{QStringLiteral("-o")} << QByteArray() << QStringLiteral("-o needs a file name");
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
        // A positive status is required and not just a non-zero one, because -1 would mean that
        // the converter crashed or hung instead of refusing.
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // The run had this folder as its current one, so a conversion that went ahead anyway would
        // have left TTYOutput.wav here.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }

    // A command line that asks for nothing it can do is refused with exit status 2, before anything
    // is read or written, in one line that says why.
    void commandLineRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Each message is completed with the program's name in front and a line feed behind,
        // because the test compares it with the whole of standard error. A second line of any kind
        // makes the row fail.
        const auto row = [](const char *name, const QStringList &arguments, const QString &message) {
            QTest::newRow(name) << arguments << QStringLiteral("quillsong-convert: ") + message + QLatin1Char('\n');
        };
        row("unknown option", {QStringLiteral("--bogus"), QStringLiteral("hi")},
            QStringLiteral("Unknown option 'bogus'. (see --help)"));
        // Before a "--", "-5" is read as an option and not as a number. Several unknown options
        // are gathered into one message and named without their dashes, in the order given.
        row("unknown options", {QStringLiteral("-5"), QStringLiteral("--no")},
            QStringLiteral("Unknown options: 5, no. (see --help)"));
        row("a value for a switch", {QStringLiteral("--decode=yes"), QStringLiteral("x.wav")},
            QStringLiteral("Unexpected value after '--decode'. (see --help)"));
        // The option is the last argument, so there is nothing left to take as its value.
        row("no device named", {QStringLiteral("--listen"), QStringLiteral("--device")},
            QStringLiteral("--device needs a value"));
        row("no file to play", {QStringLiteral("--play")}, QStringLiteral("--play needs a value"));
        row("no rate", {QStringLiteral("--decode"), QStringLiteral("x.wav"), QStringLiteral("--baud")},
            QStringLiteral("--baud takes 45.45 or 50"));
        // The rate is given three times, 50, 75 and 50. The good value at the end does not make up
        // for the bad one in the middle: each value is checked, not just the one that would count.
        row("a rate among good ones",
            {QStringLiteral("--decode"), QStringLiteral("--baud=50"), QStringLiteral("--baud"), QStringLiteral("75"),
             QStringLiteral("--baud"), QStringLiteral("50"), QStringLiteral("x.wav")},
            QStringLiteral("--baud takes 45.45 or 50"));
        row("timestamps without decoding", {QStringLiteral("--timestamps"), QStringLiteral("hi")},
            QStringLiteral("--timestamps goes with --decode"));
        // Asking for help does not excuse a combination that is refused without it, so no help
        // text appears on standard output.
        row("help with what it cannot do", {QStringLiteral("--help"), QStringLiteral("--timestamps")},
            QStringLiteral("--timestamps goes with --decode"));
        row("a rate for a conversion", {QStringLiteral("--baud"), QStringLiteral("50"), QStringLiteral("hi")},
            QStringLiteral("--baud goes with --decode or --listen"));
        row("play while talking", {QStringLiteral("--play"), QStringLiteral("x.wav"), QStringLiteral("--talk")},
            QStringLiteral("--play goes alone, without --listen or --talk"));
        row("record without listening", {QStringLiteral("--talk"), QStringLiteral("--record"), QStringLiteral("x.wav")},
            QStringLiteral("--record needs --listen"));
        // Live sound with what it would silently ignore.
        row("talk with words", {QStringLiteral("--talk"), QStringLiteral("HELLO"), QStringLiteral("THERE")},
            QStringLiteral("--talk sends standard input: give the text there, not as arguments"));
        row("listen and decode", {QStringLiteral("--listen"), QStringLiteral("--decode"), QStringLiteral("f.wav")},
            QStringLiteral("--decode goes alone, without --play, --listen or --talk"));
        // The output options share one message, so this row with -o and the next one with --rate
        // expect the same words.
        row("talk into a file", {QStringLiteral("--talk"), QStringLiteral("-o"), QStringLiteral("x.wav")},
            QStringLiteral("-o, --encoding and --rate go with a conversion, not with --play, --listen or --talk"));
        row("listen in a format", {QStringLiteral("--listen"), QStringLiteral("--rate"), QStringLiteral("16000")},
            QStringLiteral("-o, --encoding and --rate go with a conversion, not with --play, --listen or --talk"));
        row("play two files", {QStringLiteral("--play"), QStringLiteral("a.wav"), QStringLiteral("b.wav")},
            QStringLiteral("--play takes one file"));
        row("listen with words", {QStringLiteral("--listen"), QStringLiteral("HELLO")},
            QStringLiteral("--listen takes no text"));
        row("a device for a conversion", {QStringLiteral("--device"), QStringLiteral("line"), QStringLiteral("HI")},
            QStringLiteral("--device goes with --play, --listen or --talk"));
    }

    void commandLineRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // Text is offered on standard input although these runs must not use it. If a row were not
        // refused, the converter would have something to convert and would leave a file, and the
        // check of the folder below would notice.
        const Run run = runConverter(arguments, "hi", folder.path());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, message);
        QCOMPARE(run.out, QString());
        // Hidden entries and subfolders are listed as well, so a temporary file made before the
        // refusal would also be found.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Every format phone systems take is written from its own prompt set: the file is in that
    // format (as soxi reads it), reads back as sent, and the line after the completion says so.
    void everyOutputFormat_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("encoding"); // as soxi names it
        QTest::addColumn<QString>("rate");
        QTest::newRow("default") << QStringList{} << QStringLiteral("Signed Integer PCM") << QStringLiteral("8000");
        QTest::newRow("mu-law") << QStringList{QStringLiteral("--encoding"), QStringLiteral("ulaw")}
                                << QStringLiteral("u-law") << QStringLiteral("8000");
        // The two options come in the opposite order to the row for PCM at 16000, as neither may
        // depend on having been read first.
        QTest::newRow("A-law at 8000") << QStringList{QStringLiteral("--rate"), QStringLiteral("8000"),
                                                      QStringLiteral("--encoding"), QStringLiteral("alaw")}
                                       << QStringLiteral("A-law") << QStringLiteral("8000");
        QTest::newRow("PCM at 16000") << QStringList{QStringLiteral("--encoding"), QStringLiteral("pcm16"),
                                                     QStringLiteral("--rate"), QStringLiteral("16000")}
                                      << QStringLiteral("Signed Integer PCM") << QStringLiteral("16000");
        QTest::newRow("48000") << QStringList{QStringLiteral("--rate"), QStringLiteral("48000")}
                               << QStringLiteral("Signed Integer PCM") << QStringLiteral("48000");
    }

    void everyOutputFormat()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, encoding);
        QFETCH(QString, rate);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("format.wav"));
        // Letters, digits and punctuation alternate, so the recording needs several shifts between
        // the two character cases in each format.
        const QString text = QStringLiteral("CALL 555-1234 (TTY) ~ OK? GA");
        const Run run = runConverter(QStringList{QStringLiteral("-o"), wav} + options + QStringList{text});
        QCOMPARE(run.exitCode, 0);
        // The completion line, the summary and the verdict must follow one another directly.
        // SummaryOf works out its line from the file itself, so the converter cannot pass by
        // repeating the options it was given.
        QVERIFY2(run.err.contains(kComplete + QLatin1Char('\n') + SummaryOf(wav) + QLatin1Char('\n') + kReadsBack),
                 qPrintable(run.err));
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), {wav});
        QVERIFY(soxi.waitForFinished(60000));
        const QString described = QString::fromUtf8(soxi.readAllStandardOutput());
        QVERIFY2(described.contains(QStringLiteral("Sample Encoding: ")) && described.contains(encoding),
                 qPrintable(described));
        QVERIFY2(described.contains(QStringLiteral("Sample Rate    : ") + rate + QLatin1Char('\n')),
                 qPrintable(described));
        QVERIFY2(described.contains(QStringLiteral("Channels       : 1\n")), qPrintable(described));
        // Two listeners have to agree. minimodem shows the blank marker in a way of its own, so
        // its reading is compared through AsDecoded, whereas the converter's own --decode must
        // give back the text unchanged.
        QCOMPARE(DecodeTty(wav), AsDecoded(text));
        QCOMPARE(runConverter({QStringLiteral("--decode"), wav}).out, text);
    }

    // A format there is no prompt set for is refused before anything is written: exit 2 and why.
    void outputFormatRefusals_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // Shared by the two rows below, with the rate that was asked for filled in for %1. The
        // limit applies to the pair of encoding and rate, since 16000 and 48000 are accepted with
        // PCM.
        const QString onlyAt8000 = QStringLiteral("quillsong-convert: mu-law and A-law are written at 8000 Hz only, "
                                                  "not at %1 Hz: choose --rate 8000 or --encoding pcm16.\n");
        QTest::newRow("mu-law at 16000") << QStringList{QStringLiteral("--encoding"), QStringLiteral("ulaw"),
                                                        QStringLiteral("--rate"), QStringLiteral("16000")}
                                         << onlyAt8000.arg(16000);
        QTest::newRow("A-law at 48000") << QStringList{QStringLiteral("--rate"), QStringLiteral("48000"),
                                                       QStringLiteral("--encoding"), QStringLiteral("alaw")}
                                        << onlyAt8000.arg(48000);
        QTest::newRow("unknown encoding")
            << QStringList{QStringLiteral("--encoding"), QStringLiteral("gsm")}
            << QStringLiteral("quillsong-convert: Unknown encoding gsm: choose pcm16, ulaw or alaw.\n");
        QTest::newRow("unknown rate")
            << QStringList{QStringLiteral("--rate"), QStringLiteral("44100")}
            << QStringLiteral("quillsong-convert: Unknown rate 44100: choose 8000, 16000 or 48000 Hz.\n");
        QTest::newRow("no value") << QStringList{QStringLiteral("--encoding")}
                                  << QStringLiteral("quillsong-convert: --encoding needs a value (see --help)\n");
    }

    void outputFormatRefusals()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("kept.wav"));
        // A good recording is made first under the same name, so the test can show that a refused
        // format leaves an existing file alone and does not merely fail to create one.
        QCOMPARE(runConverter({QStringLiteral("-o"), wav, QStringLiteral("earlier")}).exitCode, 0);
        const FileState before = stateOf(wav);
        // The text comes on standard input, so that a missing value is the last argument.
        const Run run = runConverter(QStringList{QStringLiteral("-o"), wav} + options, "hi", folder.path());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, message);
        QCOMPARE(run.out, QString());
        QVERIFY(stateOf(wav) == before);
        // Neither a temporary file nor the default TTYOutput.wav may appear next to the file that
        // was there before.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.wav")});
    }

    // The summary in the user's language, numbers as that language writes them.
    void theSummaryInTheUsersLanguage()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("deutsch.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("--encoding"), QStringLiteral("ulaw"),
                                      QStringLiteral("HALLO 12345 GA")},
                                     {}, folder.path(), {QStringLiteral("LC_ALL=de_DE.UTF-8")});
        QCOMPARE(run.exitCode, 0);
        const qint64 bytes = QFileInfo(wav).size();
        // The expected text below writes a thousands group, so the size has to have one.
        QVERIFY(bytes > 1000);
        // German puts a point between thousands and a comma before decimals. The part below the
        // thousand is filled up to three digits: 26058 bytes read "26.058", where plain numbers
        // would give "26.58". One point is enough for any size under a million bytes.
        const QString expected = QStringLiteral("\n8000 Hz \u00b5-Law, 3,3 s, %1.%2 Byte\n")
                                     .arg(bytes / 1000)
                                     .arg(bytes % 1000, 3, 10, QLatin1Char('0'));
        QVERIFY2(run.err.contains(expected), qPrintable(run.err + QStringLiteral(" lacks ") + expected));
    }

    // A conversion that cannot create its file must fail on all counts: exit status 1, the reason
    // as knotwell gave it, no completion line, and a closing line that names the file. The blanks
    // in the folder's name also show that the path is passed on in one piece.
    void aFailureOfKnotwellIsAFailure()
    {
        const QString wav = QDir::tempPath() + QStringLiteral("/no such folder/x.wav");
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("hi")});
        QCOMPARE(run.exitCode, 1);
        // knotwell's reason, then its message.
        QVERIFY2(run.err.contains(
                     QStringLiteral("(error):255 (knotwell failed with exit code 255: knotwell: cannot create ") + wav
                     + QStringLiteral(": No such file or directory; knotwell: unable to create file: ") + wav),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains(kComplete));
        QVERIFY(run.err.endsWith(QStringLiteral("quillsong-convert: the conversion into ") + wav
                                 + QStringLiteral(" failed\n")));
    }

    // The program's own files, under any name, and any new name in its folder are refused before
    // anything starts.
    void theProgramsOwnFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name"); // relative names are taken in the program folder
        QTest::addColumn<QString>("kind");
        // An empty kind means that the name is given directly, as a path in the program folder.
        // The other kinds reach the same place through a link made in a separate folder.
        QTest::newRow("a prompt") << QStringLiteral("h.wav") << QString();
        // On a file system that distinguishes case this names no existing file, and it is refused
        // all the same, as a new name in the program folder.
        QTest::newRow("a prompt in other case") << QStringLiteral("H.WAV") << QString();
        QTest::newRow("the joiner") << QStringLiteral("knotwell") << QString();
        QTest::newRow("a language module") << QStringLiteral("Quillsong_FRA.dll") << QString();
        QTest::newRow("a new language module") << QStringLiteral("quillsong_xyz.DLL") << QString();
        QTest::newRow("a new help page") << QStringLiteral("Quillsong_XYZ.htm") << QString();
        QTest::newRow("a symbolic link to a prompt") << QStringLiteral("h.wav") << QStringLiteral("symlink");
        QTest::newRow("a hard link to a prompt") << QStringLiteral("h.wav") << QStringLiteral("hardlink");
        QTest::newRow("through a linked folder") << QStringLiteral("h.wav") << QStringLiteral("folderlink");
        QTest::newRow("a prompt of another format") << QStringLiteral("prompts-ulaw-8000/h.wav") << QString();
        QTest::newRow("in other case") << QStringLiteral("prompts-alaw-8000/SMALLSILENCE.WAV") << QString();
        QTest::newRow("a link to it") << QStringLiteral("prompts-pcm16-48000/i.wav") << QStringLiteral("symlink");
        QTest::newRow("a new name") << QStringLiteral("new.wav") << QString();
        QTest::newRow("a new name through a linked folder")
            << QStringLiteral("new.wav") << QStringLiteral("folderlink");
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
            // A hard link shares the file itself, so no path leads back to the program folder and
            // the converter has to recognise the file by other means. Such links cannot cross file
            // systems, hence the skip.
            if (::link(QFile::encodeName(inProgram).constData(), QFile::encodeName(output).constData()) != 0)
                QSKIP("the program folder is on another file system");
        } else if (kind == QLatin1String("folderlink")) {
            // The link stands for the whole folder, so the output path looks like one below
            // `elsewhere` although the file would land in the program folder.
            QVERIFY(QFile::link(programFolder, elsewhere.filePath(QStringLiteral("program"))));
            output = elsewhere.filePath(QStringLiteral("program/") + name);
        }
        // Taken from the file in the program folder and not from the link, because that is the one
        // that must not change.
        const FileState before = stateOf(inProgram);

        const Run run = runConverter({QStringLiteral("-o"), output, QStringLiteral("ok")}, {}, elsewhere.path());

        QCOMPARE(run.exitCode, 1);
        // An existing file and a new name are refused in different words. The choice is made by
        // looking at the disk, so the rows with names in other case also fit a file system that
        // ignores case.
        const QString refusal = QFileInfo::exists(inProgram)
            ? QStringLiteral("This file belongs to the program and cannot take the WAV output:\n")
            : QStringLiteral("The program folder cannot take the WAV output:\n");
        QVERIFY2(run.err.startsWith(refusal), qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("Please choose another output file.")));
        QVERIFY2(!run.err.contains(QStringLiteral("Original String=")), "nothing started");
        QVERIFY(stateOf(inProgram) == before);
        // An existing file must have had content. Otherwise the comparison before this line could
        // pass by setting one empty reading against another.
        QVERIFY(!QFileInfo::exists(inProgram) || before.bytes.size() > 0);
    }

    // A program folder that has lost the set of the format asked for: the conversion fails with
    // knotwell's reason, and nothing is passed off as written.
    void aMissingPromptSetIsAFailure()
    {
        ProgramFolderCopy programs;
        // The converter has to be a real copy here. Started through a link it would take the built
        // folder as its own, find the complete set there and succeed.
        QVERIFY(programs.copyInstead(QStringLiteral("quillsong-convert")));
        // This takes away the link in the copied folder, so the built prompts stay where they are.
        QVERIFY(programs.remove(QStringLiteral("prompts-alaw-8000")));
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("alaw.wav"));
        const Run run = runConverter(
            {QStringLiteral("-o"), wav, QStringLiteral("--encoding"), QStringLiteral("alaw"), QStringLiteral("hi")}, {},
            folder.path(), {}, programs.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("prompts-alaw-8000/smallsilence.wav")), qPrintable(run.err));
        QVERIFY(!run.err.contains(kComplete));
        // The name is free at first, so its absence shows that no partial recording is left under
        // it.
        QVERIFY(!QFileInfo::exists(wav));
    }

    // Live sound runs in the program beside the converter: without it, --play, --listen and --talk
    // each fail at once with its name and the reason, and nothing is played.
    void liveSoundWithoutItsProgramFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("play") << QStringList{QStringLiteral("--play"), QStringLiteral("x.wav")};
        QTest::newRow("listen") << QStringList{QStringLiteral("--listen")};
        QTest::newRow("talk") << QStringList{QStringLiteral("--talk")};
    }
    void liveSoundWithoutItsProgramFails()
    {
        QFETCH(QStringList, arguments);
        ProgramFolderCopy programs;
        QVERIFY(programs.copyInstead(QStringLiteral("quillsong-convert")));
        QVERIFY(programs.remove(QStringLiteral("quillsong-convert-sound")));
        QTemporaryDir folder;
        const Run run = runConverter(arguments, {}, folder.path(), {}, programs.path());
        QCOMPARE(run.exitCode, 1);
        // The converter names its folder by the resolved path. The temporary folder may be reached
        // through a symbolic link, so the expected text resolves it as well.
        QCOMPARE(run.err,
                 QStringLiteral("quillsong-convert: cannot start %1/quillsong-convert-sound: No such file or "
                                "directory\n")
                     .arg(QFileInfo(programs.path()).canonicalFilePath()));
        QCOMPARE(run.out, QString());
    }

    // A read-only output file loses its read-only bit for knotwell only: when the join fails, it
    // is the old file still, with its bytes and its mode.
    void aFailedJoinLeavesAReadOnlyFileAsItWas()
    {
        ProgramFolderCopy programs;
        QVERIFY(programs.copyInstead(QStringLiteral("quillsong-convert")));
        // The text of the second run, "hi", needs this recording. That makes the join fail after
        // the output name has already been accepted.
        QVERIFY(programs.remove(QStringLiteral("h.wav")));
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("kept.wav"));
        // Made with the complete built program, not with the damaged copy, so that there is an old
        // file to keep.
        QCOMPARE(runConverter({QStringLiteral("-o"), wav, QStringLiteral("old")}).exitCode, 0);
        QVERIFY(QFile::setPermissions(wav, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QByteArray before = ReadFile(wav);

        const Run run =
            runConverter({QStringLiteral("-o"), wav, QStringLiteral("hi")}, {}, folder.path(), {}, programs.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("h.wav")), qPrintable(run.err));
        QCOMPARE(ReadFile(wav), before);
        // The word struct is needed because stat is also the name of the function called below.
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(wav).constData(), &status), 0);
        // The mask drops the bits for the file type and keeps the permission bits, with the set-id
        // and sticky ones. 0444 is the mode set above: read for owner, group and others.
        QCOMPARE(status.st_mode & 07777, 0444u);
    }

    // The failure line gives knotwell's reasons and details in full whatever the user's trace.ini
    // says, and the conversion leaves that file as it is.
    void theFailureLineIgnoresTheUsersTraceIni_data()
    {
        QTest::addColumn<QByteArray>("traceIni"); // empty: none
        QTest::newRow("none") << QByteArray();
        QTest::newRow("level 0") << QByteArrayLiteral("[TRACE]\nLevel=0\n");
        QTest::newRow("level 9 on the console") << QByteArrayLiteral("[TRACE]\nLevel=9\nOutputTo=Console\n");
        QTest::newRow("unknown output") << QByteArrayLiteral("[TRACE]\nLevel=3\nOutputTo=Nowhere\n");
    }

    void theFailureLineIgnoresTheUsersTraceIni()
    {
        QFETCH(QByteArray, traceIni);
        ProgramFolderCopy programs;
        QVERIFY(programs.copyInstead(QStringLiteral("quillsong-convert")));
        // The text "abc" needs this recording, so each row fails in the same way and the expected
        // line does not depend on the row.
        QVERIFY(programs.remove(QStringLiteral("a.wav")));
        QTemporaryDir config;
        const QString traceIniFile = config.filePath(QStringLiteral("trace.ini"));
        QFile file(traceIniFile);
        // For the row "none" the left side is already true, so the file is not even opened and no
        // trace.ini comes into being. In the other rows it has to be written in full.
        QVERIFY(traceIni.isEmpty() || (file.open(QIODevice::WriteOnly) && file.write(traceIni) == traceIni.size()));
        file.close();
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("x.wav"));

        // XDG_CONFIG_HOME makes the test's folder the place of the user's settings, so the
        // trace.ini of whoever runs the tests plays no part.
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("abc")}, {}, folder.path(),
                                     {QStringLiteral("XDG_CONFIG_HOME=") + config.path()}, programs.path());

        QCOMPARE(run.exitCode, 1);
        // The whole chain is expected in one line: what tindral said, then knotwell's three
        // messages, then the procedure. The line feed at the start demands a line of its own, so
        // trace output that slipped in before it would be noticed.
        const QString failure =
            QStringLiteral("\n(error):255 (knotwell failed with exit code 255: tindral: cannot open a.wav: No "
                           "such file or directory; knotwell: a.wav: No such file or directory; knotwell: "
                           "unable to open file: a.wav; knotwell: %1 was not created) in procedure "
                           "cmdConstructWavFromString_Click of Form frmMain\n")
                .arg(wav);
        QVERIFY2(run.err.contains(failure), qPrintable(run.err));
        // A conversion may neither create the file when there was none nor change a byte of the
        // one it found.
        QCOMPARE(QFileInfo::exists(traceIniFile), !traceIni.isEmpty());
        QCOMPARE(ReadFile(traceIniFile), traceIni);
    }

    // Started in a folder that has been removed: a relative output name has nowhere to go. It
    // never lands in the program folder.
    void aCurrentFolderThatIsGoneFailsWithItsReason()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("gone"));
        const QString gone = folder.filePath(QStringLiteral("gone"));
        // The shell starts in the folder, removes it and then becomes the converter, which so
        // begins with a current folder that no longer exists. A folder removed before the start
        // could not be set as the working folder at all.
        const Run run = runConverterAfter(QStringLiteral("rmdir \"$PWD\""), {QStringLiteral("hi")}, gone);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("quillsong-convert: cannot write TTYOutput.wav: the current folder is "
                                                 "gone (No such file or directory)")),
                 qPrintable(run.err));
        // The program folder is the one other place where a relative name might have ended up.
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
        // The small disk is mounted on a folder inside the temporary one. Its 192 KiB have room
        // for the short recording made first, but not for the long one that follows.
        if (how == QLatin1String("tmpfs")) {
            QDir(folder.path()).mkdir(QStringLiteral("small"));
            if (::geteuid() != 0 || ::mount("quillsong-test", mountPoint.constData(), "tmpfs", 0, "size=192k") != 0)
                QSKIP("cannot mount a small tmpfs here (needs root)");
            target = QFile::decodeName(mountPoint);
        }
        const QString wav = target + QStringLiteral("/previous.wav");
        // This first conversion runs without a limit, so that a good file stands under the name
        // before the disk is made too small.
        QCOMPARE(runConverter({QStringLiteral("-o"), wav, QStringLiteral("hi")}).exitCode, 0);
        const FileState before = stateOf(wav);

        const QStringList arguments{QStringLiteral("-o"), wav, kLongText};
        // The limit is set in the shell and so holds for that one run. In the 512-byte blocks of
        // POSIX, 128 is 65,536 bytes, far less than the long text needs. A write beyond the limit
        // normally raises a signal that ends the process, so exit status 1 also shows that the
        // converter reported the error and was not killed.
        const Run run = how == QLatin1String("limit")
            ? runConverterAfter(QStringLiteral("ulimit -f 128"), arguments, folder.path())
            : runConverter(arguments);
        // State and folder listing are read before the disk is unmounted, since its files are gone
        // afterwards. The checks wait until after that, because a failed check leaves the function
        // at once and would leave the mount behind.
        const FileState after = stateOf(wav);
        const QStringList entries = QDir(target).entryList(QDir::Files | QDir::Hidden);
        if (how == QLatin1String("tmpfs"))
            ::umount2(mountPoint.constData(), MNT_DETACH);

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("(error):255 (knotwell failed with exit code 255: ")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("TracePosition")));
        QVERIFY(!run.err.contains(kComplete));
        QVERIFY(after == before);
        // The half-written recording must be gone as well, under a hidden name or any other.
        QCOMPARE(entries, QStringList{QStringLiteral("previous.wav")});
    }

    // A prompt recording of the program folder holds another character's tones: the file is written,
    // but the converter says what it reads as and fails. A long file, which the check reads in parts
    // on several threads, is told of in the same words as a short one.
    void aRecordingThatReadsOtherwiseFails_data()
    {
        QTest::addColumn<int>("times");
        QTest::newRow("short") << 1;
        QTest::newRow("long, read in parts") << 40;
    }

    void aRecordingThatReadsOtherwiseFails()
    {
        QFETCH(int, times);
        ProgramFolderCopy programs;
        QVERIFY(programs.copyInstead(QStringLiteral("quillsong-convert")));
        QVERIFY(programs.replaceWith(QStringLiteral("h.wav"), QStringLiteral("i.wav")));
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("swapped.wav"));
        // With `times` 1 the text stays as it is, and with 40 the copies are joined by single
        // blanks. The same helper builds the text sent, the New Text and the text heard, so the
        // three keep the same length.
        const auto repeated = [&](const QString &text) { return QStringList(times, text).join(QLatin1Char(' ')); };
        const Run run = runConverter({QStringLiteral("-o"), wav, repeated(QStringLiteral("hi there"))}, {},
                                     folder.path(), {}, programs.path());
        // Status 3 tells this case apart from status 1, where no recording was written.
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QString());
        const QString heard = repeated(QStringLiteral("II TIERE"));
        // New Text still gives what was meant to be sent, and the completion line and summary
        // appear because the file does exist. What differs from a good run is the verdict after
        // them.
        QVERIFY2(run.err.contains(QStringLiteral("New Text=") + repeated(QStringLiteral("HI THERE")) + QLatin1Char('\n')
                                  + kComplete + QLatin1Char('\n') + SummaryOf(wav)
                                  + QStringLiteral("\nRead back: the recording reads instead: ") + heard
                                  + QStringLiteral("\n\n")),
                 qPrintable(run.err));
        QVERIFY(run.err.endsWith(QStringLiteral("quillsong-convert: ") + wav
                                 + QStringLiteral(" does not read back as the text sent\n")));
        // minimodem hears the wrong text too, so the verdict describes the file and is not a
        // mistake of the converter's own decoder.
        QCOMPARE(DecodeTty(wav), heard);
    }

    // Twenty conversions into one name at once: the file ends as one writer's whole recording, and
    // each writer judges the file it wrote: it reads back as its own text, or the writer says that
    // another one replaced it before it could be read back. None blames its own file for another's.
    void concurrentWritersJudgeTheirOwnFile()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("shared.wav"));
        // Status 3 is also what a recording that reads wrongly gives, so the message has to show
        // which of the two cases it was. The words must stand at the very end of standard error.
        const QString replaced =
            QStringLiteral("Read back: the file was replaced by another program before it could be read back.\n\n")
            + QStringLiteral("quillsong-convert: ") + wav
            + QStringLiteral(" was replaced by another program before it could be read back\n");
        constexpr int kWriters = 20;
        std::vector<std::unique_ptr<QProcess>> writers;
        QStringList texts;
        // All the writers are started before the first is waited for, so that their runs overlap.
        // QProcess can be neither copied nor moved, hence the pointers in the vector.
        for (int i = 0; i < kWriters; ++i) {
            texts.append(QStringLiteral("WRITER %1 OF MANY").arg(i));
            writers.push_back(std::make_unique<QProcess>());
            writers.back()->start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"),
                                  {QStringLiteral("-o"), wav, texts.last()});
        }
        int judged = 0;
        for (int i = 0; i < kWriters; ++i) {
            // The results are collected in the order of starting, whichever finishes first. Each
            // writer has a text with its own number, such as "WRITER 7 OF MANY", so a message can
            // be matched to its writer.
            const Run run = collect(*writers[static_cast<size_t>(i)]);
            const QString said = texts[i] + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 0 || run.exitCode == 3, qPrintable(said));
            QVERIFY2(run.err.contains(QStringLiteral("New Text=") + texts[i] + QLatin1Char('\n') + kComplete),
                     qPrintable(said));
            if (run.exitCode == 0) {
                ++judged;
                QVERIFY2(run.err.endsWith(kReadsBack + QStringLiteral("\n\n")), qPrintable(said));
            } else {
                QVERIFY2(run.err.endsWith(replaced), qPrintable(said));
            }
        }
        QVERIFY(judged >= 1); // the last one to put its file in place finds it there
        // The file must hold one of the texts in full. A mixture of two recordings would decode to
        // something that is not in the list.
        QVERIFY2(texts.contains(runConverter({QStringLiteral("--decode"), wav}).out), qPrintable(wav));
        // Temporary files of the writers that were overtaken must not stay behind either.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("shared.wav")});
    }

    // The text goes to standard output and the rate heard to standard error, so decoded text can
    // be passed on without diagnostics in it.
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
        // The first file is given twice to show that the order of the arguments is kept and a
        // repeated name is read again. An empty line separates the parts, and no line feed follows
        // the last text.
        const Run run = runConverter({QStringLiteral("--decode"), first, second, first});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(
            run.out,
            QStringLiteral("==> %1 <==\nHELLO 1 ~\n\n==> %2 <==\nGA SK\n\n==> %1 <==\nHELLO 1 ~").arg(first, second));
        QCOMPARE(run.err,
                 QStringLiteral(
                     "quillsong-convert: %1: Heard at 45.45 bit/s.\nquillsong-convert: %2: Heard at 45.45 bit/s.\n"
                     "quillsong-convert: %1: Heard at 45.45 bit/s.\n")
                     .arg(first, second));
        // What minimodem sends reads too, line breaks as the carriage return and line feed it sent.
        const QString theirs = folder.filePath(QStringLiteral("theirs.wav"));
        QProcess minimodem;
        minimodem.start(QStringLiteral("minimodem"),
                        {QStringLiteral("--tx"), QStringLiteral("tdd"), QStringLiteral("-f"), theirs});
        minimodem.write("CALL 555-1234\r\nROOM 12 AT 9:30");
        minimodem.closeWriteChannel();
        QVERIFY(minimodem.waitForFinished(60000));
        QCOMPARE(runConverter({QStringLiteral("--decode"), theirs}).out,
                 QStringLiteral("CALL 555-1234\r\nROOM 12 AT 9:30"));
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
            return process.waitForFinished(60000) && process.exitCode() == 0
                ? QString::fromUtf8(process.readAllStandardOutput())
                : QString();
        };
        // The first call appends two seconds of silence to the recording, the second puts the
        // plain recording after that. The second copy thus begins exactly where the padded file
        // ends, and the length of that file is the expected distance in time.
        sox({once, padded, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("2")});
        sox({padded, once, twice});
        // Asks sox for the duration in seconds. If one of the sox calls fails the helper returns
        // an empty string; here that becomes 0, and the next line stops the test.
        const double gap = sox({QStringLiteral("--i"), QStringLiteral("-D"), padded}).trimmed().toDouble();
        QVERIFY(gap > 2);

        const Run run = runConverter({QStringLiteral("--decode"), QStringLiteral("--timestamps"), twice});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        // "A 1" is three characters, the blank included, and it occurs twice. The line feed after
        // the sixth line adds an empty seventh piece to the split.
        QCOMPARE(lines.size(), 7); // six characters, and the end of the last line
        QCOMPARE(lines.last(), QString());
        // Seconds with exactly three decimals, one blank, then one character of any kind. For the
        // blank in the text that character is itself a blank, so its line ends in two of them.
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
        // Character i of the second copy is compared with character i of the first. Times are
        // printed to the millisecond, which alone can shift a difference by up to 1 ms, so 2 ms
        // are allowed.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(times[i + 3] - times[i] - gap) <= 0.002, qPrintable(run.out));
        // The first character does not start at the beginning of the file, and a time near zero
        // would mean that the lead-in was taken for text. Within a copy the times must rise.
        QVERIFY(times[0] > 0.15 && times[0] < times[1] && times[1] < times[2]);
        // The window's reading and a plain --decode are unchanged by it.
        QCOMPARE(runConverter({QStringLiteral("--decode"), twice}).out, QStringLiteral("A 1A 1"));
        QVERIFY(runConverter({QStringLiteral("--timestamps"), twice})
                    .err.contains(QStringLiteral("--timestamps goes with --decode")));
    }

    // TTYs outside the US send at 50 bit/s: minimodem's 50-baud Baudot, with one stop bit and with
    // one and a half, is read at the rate found on its opening, and says so; --baud fixes the rate.
    void decodingAtFiftyBaud_data()
    {
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<int>("rate");
        // Heard at 45.45 instead, one stop bit leaves no room for the frames' drift and the text
        // comes out wrong; with 1.5 the receiver may still read it right, the rate said is what counts.
        QTest::addColumn<bool>("wrongRateGarbles");
        // At 50 bit/s a bit lasts 20 ms, so a frame of one start, five data and one stop bit takes
        // 140 ms, and one with 1.5 stop bits 150 ms. Counted in bits of 22 ms, as at 45.45 bit/s,
        // the middle of the stop bit comes at 6.5 × 22 = 143 ms: already inside the next frame in
        // the first case, still inside the stop bit in the second.
        QTest::newRow("1 stop bit, 8 kHz") << QStringLiteral("1") << 8000 << true;
        QTest::newRow("1.5 stop bits, 48 kHz") << QStringLiteral("1.5") << 48000 << false;
    }

    void decodingAtFiftyBaud()
    {
        QFETCH(QString, stopBits);
        QFETCH(int, rate);
        QFETCH(bool, wrongRateGarbles);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("uk.wav"));
        QProcess minimodem;
        // The options spell out the whole signal: five-bit Baudot code, a mark tone of 1400 Hz, a
        // space tone of 1800 Hz, then stop bits, sample rate and speed. The converter's own output
        // is heard at 45.45 bit/s, so minimodem has to make these recordings.
        minimodem.start(QStringLiteral("minimodem"),
                        {QStringLiteral("--tx"), QStringLiteral("--baudot"), QStringLiteral("-M"),
                         QStringLiteral("1400"), QStringLiteral("-S"), QStringLiteral("1800"),
                         QStringLiteral("--stopbits"), stopBits, QStringLiteral("-R"), QString::number(rate),
                         QStringLiteral("-f"), wav, QStringLiteral("50")});
        const QString text = QStringLiteral("RING ME AT 0161 496 0000 GA");
        minimodem.write(text.toLatin1());
        minimodem.closeWriteChannel();
        QVERIFY(minimodem.waitForFinished(60000) && minimodem.exitCode() == 0);

        const Run found = runConverter({QStringLiteral("--decode"), wav});
        QCOMPARE(found.exitCode, 0);
        QCOMPARE(found.out, text);
        // Without --baud the rate is found from the recording, and this line is all that standard
        // error may hold.
        QCOMPARE(found.err, QStringLiteral("quillsong-convert: %1: Heard at 50 bit/s.\n").arg(wav));
        const Run fixed =
            runConverter({QStringLiteral("--decode"), QStringLiteral("--baud"), QStringLiteral("50"), wav});
        QCOMPARE(fixed.out, text);
        const Run wrong =
            runConverter({QStringLiteral("--decode"), QStringLiteral("--baud"), QStringLiteral("45.45"), wav});
        if (wrongRateGarbles)
            QVERIFY(wrong.out != text);
        // Just the beginning is compared, since a recording read at the wrong rate may bring
        // further messages.
        QVERIFY2(wrong.err.startsWith(QStringLiteral("quillsong-convert: %1: Heard at 45.45 bit/s.\n").arg(wav)),
                 qPrintable(wrong.err));
        QVERIFY(runConverter({QStringLiteral("--decode"), QStringLiteral("--baud"), QStringLiteral("75"), wav})
                    .err.contains(QStringLiteral("--baud takes 45.45 or 50")));
    }

    void decodingRefusals_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("not a sound file that can be read");
        QTest::newRow("text") << QByteArray("RIFF but not really a WAV file\n")
                              << QStringLiteral("not a sound file that can be read");
        // The word "silence" is a signal to the test and not the content of the file: it asks for
        // a real WAV file without any tone in it.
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
            // sox has no input file here and trims its endless silence to two seconds at 8000 Hz.
            sox.start(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), bad, QStringLiteral("trim"),
                       QStringLiteral("0"), QStringLiteral("2")});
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
        // The good files leave lines about their rate on standard error too, so the lines that
        // name the bad file are picked out first. There must be exactly one.
        const QStringList errors = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .filter(QStringLiteral(": ") + bad + QStringLiteral(": "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("quillsong-convert: ") + bad + QStringLiteral(": ") + message),
                 qPrintable(run.err));
    }

    // Names that are bytes of no character set, in a UTF-8 locale and in the C locale: the file is
    // written under exactly that name, reads as sent, and --decode finds it again.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("locale");
        // 0xfe occurs nowhere in UTF-8, 0xc3 needs a continuation byte and is followed by a
        // letter, and ed b2 80 encodes U+DC80, a surrogate, which UTF-8 excludes. The last name is
        // valid and serves for comparison. Two literals are split before "e.wav" because a
        // hexadecimal escape would otherwise take in the letter e as another digit.
        const QList<std::pair<const char *, QByteArray>> names{
            {"a stray byte", QByteArrayLiteral("q\xfe.wav")},
            {"a sequence cut short", QByteArrayLiteral("hel\xc3lo.wav")},
            {"an encoded surrogate", QByteArrayLiteral("\xed\xb2\x80.wav")},
            {"Latin-1",
             QByteArrayLiteral("Gr\xfc\xdf"
                               "e.wav")},
            {"UTF-8",
             QByteArrayLiteral("Gr\xc3\xbc\xc3\x9f"
                               "e.wav")},
        };
        // Five names in two locales make ten rows. In the C locale the system promises no UTF-8,
        // so there even the valid name is a test of passing bytes through.
        for (const QString &locale : {QStringLiteral("C.UTF-8"), QStringLiteral("C")})
            for (const auto &[label, name] : names)
                QTest::addRow("%s, %s", label, qPrintable(locale)) << name << locale;
    }

    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, locale);
        FolderOfByteNames folder;
        const QStringList environment{QStringLiteral("LC_ALL=") + locale};
        const QString inFolder = QStringLiteral("cd '%1' && exec \"$0\" ").arg(folder.path());
        // printf turns the escapes back into bytes inside the shell, and the double quotes keep
        // the result one argument.
        const QString quotedName = QStringLiteral("\"$(printf '%1')\"").arg(printfFormat(name));

        const Run written = runConverterScript(
            inFolder + QStringLiteral("-o ") + quotedName + QStringLiteral(" hi there"), environment);
        QCOMPARE(written.exitCode, 0);
        QVERIFY2(written.err.contains(kReadsBack), qPrintable(written.err));
        // The folder must hold exactly one entry with exactly these bytes. This has to be checked
        // before the second name is linked below.
        QCOMPARE(namesIn(folder.path()), QList<QByteArray>{name});
        const QByteArray plain = QFile::encodeName(folder.filePath(QStringLiteral("plain.wav")));
        // DecodeTty takes a QString, which cannot carry these names, so the recording gets a
        // second, plain name through a hard link.
        QCOMPARE(::link((QFile::encodeName(folder.path()) + '/' + name).constData(), plain.constData()), 0);
        QCOMPARE(DecodeTty(QFile::decodeName(plain)), QStringLiteral("HI THERE"));

        const Run decoded = runConverterScript(inFolder + QStringLiteral("--decode ") + quotedName, environment);
        // The only diagnostic is the rate heard, for the file named as it is on disk.
        QCOMPARE(decoded.errBytes, "quillsong-convert: " + name + ": Heard at 45.45 bit/s.\n");
        QCOMPARE(decoded.exitCode, 0);
        QCOMPARE(decoded.out, QStringLiteral("HI THERE"));
    }

    // A failure names such a file as it is on disk, in knotwell's words and in ours.
    void aFailureNamesTheFileByItsBytes()
    {
        QTemporaryDir folder;
        // The folder in the path does not exist, so nothing is created and a plain QTemporaryDir
        // can clean up after the test.
        const QByteArray wav = QFile::encodeName(folder.path()) + QByteArrayLiteral("/missing folder/\xfe.wav");
        const Run run =
            runConverterScript(QStringLiteral("exec \"$0\" -o \"$(printf '%1')\" hi").arg(printfFormat(wav)),
                               {QStringLiteral("LC_ALL=C")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errBytes.contains("knotwell: cannot create " + wav + ": No such file or directory"),
                 run.errBytes.constData());
        QVERIFY2(run.errBytes.endsWith("quillsong-convert: the conversion into " + wav + " failed\n"),
                 run.errBytes.constData());
    }

    // A link under such a name to a file of the program is seen for what it is.
    void aLinkNamedInBytesToAProgramFileIsRefused()
    {
        FolderOfByteNames folder;
        const QString prompt = BuiltProgramFolder() + QStringLiteral("/h.wav");
        const FileState before = stateOf(prompt);
        const QByteArray name = QByteArrayLiteral("\xfe.wav");
        // The link's name cannot be read as text while its target is an ordinary prompt. The
        // converter has to follow the link by its bytes to see where the output would go.
        QCOMPARE(::symlink(QFile::encodeName(prompt).constData(),
                           (QFile::encodeName(folder.path()) + '/' + name).constData()),
                 0);
        const Run run = runConverterScript(
            QStringLiteral("cd '%1' && exec \"$0\" -o \"$(printf '%2')\" ok").arg(folder.path(), printfFormat(name)));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.err.startsWith(QStringLiteral("This file belongs to the program and cannot take the WAV output:\n")),
            qPrintable(run.err));
        QVERIFY(stateOf(prompt) == before);
        // The link itself must still be there, neither replaced by a recording nor joined by
        // another file.
        QCOMPARE(namesIn(folder.path()), QList<QByteArray>{name});
    }

    // Standard output that takes nothing: a full disk, a closed descriptor, a reader that went away.
    // The text did not arrive, so the run fails and says why, on standard error.
    void standardOutputThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("reason");
        // Each way of failing has its own system error: writing to /dev/full gives ENOSPC, a
        // closed descriptor EBADF, and a pipe without a reader EPIPE. The help is tried as well
        // because it is printed without any recording being read.
        QTest::newRow("full") << QStringLiteral("full") << false << QStringLiteral("No space left on device");
        QTest::newRow("closed") << QStringLiteral("closed") << false << QStringLiteral("Bad file descriptor");
        QTest::newRow("reader gone") << QStringLiteral("reader gone") << false << QStringLiteral("Broken pipe");
        QTest::newRow("help, full") << QStringLiteral("full") << true << QStringLiteral("No space left on device");
    }

    void standardOutputThatCannotBeWritten()
    {
        QFETCH(QString, how);
        QFETCH(bool, help);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("said.wav"));
        QCOMPARE(runConverter({QStringLiteral("-o"), wav, QStringLiteral("something to say")}).exitCode, 0);
        std::function<void()> arrange;
        if (how == QLatin1String("full"))
            arrange = [] { ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO); };
        else if (how == QLatin1String("closed"))
            arrange = [] { ::close(STDOUT_FILENO); };
        else
            arrange = [] {
                // The read end is closed at once, so the converter's first write finds a pipe that
                // nobody reads. Such a write raises SIGPIPE, which ends a process that does not
                // ignore or handle it.
                int ends[2];
                if (::pipe(ends) == 0) {
                    ::close(ends[0]);
                    ::dup2(ends[1], STDOUT_FILENO);
                }
            };
        const QStringList arguments =
            help ? QStringList{QStringLiteral("--help")} : QStringList{QStringLiteral("--decode"), wav};
        const Run run = runConverterArranged(arguments, arrange);
        QCOMPARE(run.exitCode, 1); // -1: ended by a signal
        // This is the whole of standard error, so the line with the rate heard, which a successful
        // --decode prints, must not appear.
        QCOMPARE(run.err,
                 QStringLiteral("quillsong-convert: cannot write to standard output: ") + reason + QLatin1Char('\n'));
    }

    // Standard error whose reader went away: the diagnostic lines are lost, the conversion is not.
    void aConversionOutlivesItsGoneReader()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("unheard.wav"));
        // The asterisk cannot be sent and so causes one more diagnostic line than usual. Writing
        // it fails like the others and must neither end the run nor change the recording.
        const Run run = runConverterArranged({QStringLiteral("-o"), wav, QStringLiteral("nobody listens*")}, [] {
            int ends[2];
            if (::pipe(ends) == 0) {
                ::close(ends[0]);
                ::dup2(ends[1], STDERR_FILENO);
            }
        });
        QCOMPARE(run.exitCode, 0); // -1: ended by a signal
        QCOMPARE(DecodeTty(wav), QStringLiteral("NOBODY LISTENS"));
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
        // LC_ALL outranks LANG and the single LC_ variables, so the setting of whoever runs the
        // tests cannot show through. Both are set to the same language.
        const QStringList environment{QStringLiteral("LC_ALL=") + locale + QStringLiteral(".UTF-8"),
                                      QStringLiteral("LANG=") + locale + QStringLiteral(".UTF-8")};
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("spoken.wav"));
        const Run run =
            runConverter({QStringLiteral("-o"), wav, QStringLiteral("salut")}, {}, QDir::tempPath(), environment);
        QCOMPARE(run.exitCode, 0);
        // The label is translated and the text is not. The first line must stand at the very
        // start, so nothing may be printed before it.
        QVERIFY2(run.err.startsWith(original + QStringLiteral("SALUT\n")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1Char('\n') + newText + QStringLiteral("SALUT\n")), qPrintable(run.err));
        QCOMPARE(DecodeTty(wav), QStringLiteral("SALUT"));

        // The too-long refusal speaks the same language.
        const Run refused = runConverter({}, QByteArray(kLongest + 1, 'A'), QDir::tempPath(), environment);
        QVERIFY(refused.exitCode > 0);
        QVERIFY2(refused.err.contains(QString::number(kLongest)), qPrintable(refused.err));
        const bool english = locale.startsWith(QStringLiteral("en"));
        // The limit is named as a number in each language, but the English words "too long" may
        // appear for English alone. That way a message that was left untranslated is noticed.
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
        // The text goes through standard input as UTF-8, so line feeds arrive as typed and
        // characters that cannot be sent reach the converter whole.
        const Run run = runConverter({QStringLiteral("-o"), wav}, typed.toUtf8());
        QCOMPARE(run.exitCode, 0);
        // The multiline option lets ^ and $ match at line ends, so the capture is what stands
        // after the label on that one line, blanks at its end included.
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("^New Text=(.*)$"), QRegularExpression::MultilineOption).match(run.err);
        QVERIFY(line.hasMatch());
        QCOMPARE(line.captured(1), newText);
        QVERIFY2(run.err.contains(QLatin1Char('\n') + kComplete + QLatin1Char('\n') + SummaryOf(wav) + QLatin1Char('\n')
                                  + kReadsBack + QStringLiteral("\n\n")),
                 qPrintable(run.err));
        // The same recording is heard twice: by minimodem, whose way of showing the blank marker
        // AsDecoded allows for, and by the converter itself, which must return the New Text as it
        // stands.
        QCOMPARE(DecodeTty(wav), AsDecoded(newText));
        QCOMPARE(runConverter({QStringLiteral("--decode"), wav}).out, newText);
    }
};

// Builds a main function with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ConverterTest)
#include "ConverterTest.moc"
