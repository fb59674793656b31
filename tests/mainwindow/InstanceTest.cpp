// The real window program started more than once: a second start is refused silently and leaves
// the settings alone; the first runs on, below normal priority. Only processes started here are ended.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QString program()
{
    return qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + QStringLiteral("/Quillsong");
}

QString settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillsong/Quillsong.ini");
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A local session, whatever the session running the tests is.
void prepare(QProcess &process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"SSH_CONNECTION", "SSH_CLIENT", "XRDP_SESSION"})
        environment.remove(QLatin1StringView(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProgram(program());
}

int niceValueOf(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields[16].toInt() : -100;
}

void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    void aSecondStartIsRefused()
    {
        QProcess first;
        prepare(first);
        first.start();
        QVERIFY(first.waitForStarted());
        // Start-up is over once it stored its settings.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(settingsFile()).contains("EXEPath="), 20000);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(niceValueOf(first.processId()), 10);
        const QByteArray settings = readFile(settingsFile());

        QProcess second;
        prepare(second);
        second.start();
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(readFile(settingsFile()), settings);
        QCOMPARE(first.state(), QProcess::Running);

        // Once the first is gone, its lock does not keep the next start out.
        stop(first);
        QFile::remove(settingsFile());
        QProcess third;
        prepare(third);
        third.start();
        QVERIFY(third.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(settingsFile()).contains("EXEPath="), 20000);
        QCOMPARE(third.state(), QProcess::Running);
        stop(third);
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "InstanceTest.moc"
