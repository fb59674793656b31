// The real window program asked from a terminal: --help and --version answer on standard output
// and end without a window (no display is there to open one), unknown options are refused with
// status 2, and none of these starts the program (no settings are stored).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runProgram(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No window system at all: a program that tried to open its window would fail.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + QStringLiteral("/Quillsong"), arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

QString settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillsong/Quillsong.ini");
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void theHelpTellsWhatAndWhere_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("long") << QStringLiteral("--help");
        QTest::newRow("short") << QStringLiteral("-h");
    }

    void theHelpTellsWhatAndWhere()
    {
        QFETCH(QString, option);
        const Run run = runProgram({option});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QVERIFY2(run.out.startsWith(QStringLiteral("Usage: Quillsong [options]\n")), qPrintable(run.out));
        QVERIFY(run.out.contains(QStringLiteral("US TTY/TDD tones")));
        QVERIFY(run.out.contains(QStringLiteral("-v, --version")));
        // The settings file of this user, as the isolated test folders name it.
        QVERIFY2(run.out.contains(QStringLiteral("kept in ") + settingsFile() + QLatin1Char('.')), qPrintable(run.out));
        QVERIFY(run.out.contains(QStringLiteral("program folder, ") + qEnvironmentVariable("QUILLSONG_PROGRAM_DIR")));
        QVERIFY(!QFile::exists(settingsFile()));
    }

    void theVersion()
    {
        const Run run = runProgram({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Quillsong \\d+\\.\\d+\\.\\d+\\.\\d+\n$")).match(run.out).hasMatch(),
            qPrintable(run.out));
        QCOMPARE(runProgram({QStringLiteral("-v")}).out, run.out);
    }

    // Refused after the toolkit took its own options, so it needs a window system: an offscreen one.
    void whatItDoesNotKnowIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("long option") << QStringList{QStringLiteral("--bogus")}
                                     << QStringLiteral("Unknown option 'bogus'.");
        QTest::newRow("short option") << QStringList{QStringLiteral("-x")} << QStringLiteral("Unknown option 'x'.");
        QTest::newRow("an argument") << QStringList{QStringLiteral("file.wav")}
                                     << QStringLiteral("Unexpected argument 'file.wav'.");
    }

    void whatItDoesNotKnowIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        const Run run = runProgram(QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.endsWith(QStringLiteral("Quillsong: ") + problem
                                  + QStringLiteral("\nTry 'Quillsong --help' for more information.\n")),
                 qPrintable(run.err));
        QVERIFY(!QFile::exists(settingsFile()));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
