// quillsong-convert as scripts run it: arguments or standard input in, a WAV file out, the
// diagnostic lines on standard error, and an exit status that tells success from failure.
#include "ConvertTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kComplete = QStringLiteral("Converstion from text to TTY WAV file complete");
constexpr int kLongest = 32766;

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runConverter(const QStringList &arguments, const QByteArray &input = QByteArray(),
                 const QString &folder = QDir::tempPath(), const QStringList &environment = {})
{
    QProcess converter;
    converter.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    converter.setProcessEnvironment(env);
    converter.start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"), arguments);
    if (!converter.waitForStarted())
        return {};
    converter.write(input);
    converter.closeWriteChannel();
    if (!converter.waitForFinished(120000) || converter.exitStatus() != QProcess::NormalExit)
        return {};
    return {converter.exitCode(), QString::fromUtf8(converter.readAllStandardOutput()),
            QString::fromUtf8(converter.readAllStandardError())};
}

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
                              + kComplete + QStringLiteral("\n\n"));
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
        QVERIFY(run.err.contains(QStringLiteral("(error):255 (knotwell failed with exit code 255: knotwell: unable to create file: ") + wav));
        QVERIFY(!run.err.contains(kComplete));
        QVERIFY(run.err.endsWith(QStringLiteral("quillsong-convert: the conversion into ") + wav
                                 + QStringLiteral(" failed\n")));
    }

    void theUsersLanguageIsSpoken()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("fr.wav"));
        const Run run = runConverter({QStringLiteral("-o"), wav, QStringLiteral("salut")}, {}, QDir::tempPath(),
                                     {QStringLiteral("LC_ALL=fr_FR.UTF-8"), QStringLiteral("LANG=fr_FR.UTF-8")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.startsWith(QStringLiteral("Texte d'origine=SALUT\n")), qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("Nouveau texte=SALUT\n")));
        QCOMPARE(DecodeTty(wav), QStringLiteral("SALUT"));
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
        QCOMPARE(DecodeTty(wav), AsDecoded(newText));
    }
};

QTEST_GUILESS_MAIN(ConverterTest)
#include "ConverterTest.moc"
