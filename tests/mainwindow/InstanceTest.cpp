// The real window program started more than once: a second start is refused silently and leaves
// the settings alone; the first runs on, below normal priority. Only processes started here are ended.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr uid_t kNobody = 65534;
constexpr uid_t kSomeoneElse = 4242;

// The folder of this test's files, which another user must be able to pass through.
QString testRoot()
{
    return qEnvironmentVariable("QUILLSONG_TEST_ROOT");
}

bool makeFolder(const QString &folder, uid_t owner, mode_t mode)
{
    const QByteArray path = QFile::encodeName(folder);
    return QDir().mkpath(folder) && ::chown(path.constData(), owner, owner) == 0
        && ::chmod(path.constData(), mode) == 0;
}

// The window program as the user "nobody", with `home` and without a runtime folder of the session
// unless `runtime` names one; `shared` is its temporary folder, shared with every user like /tmp.
void prepareAsNobody(QProcess &process, const QString &home, const QString &shared, const QString &runtime)
{
    prepare(process);
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("TMPDIR"), shared);
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));
    if (runtime.isEmpty())
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
    });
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

    // What another user left in the shared temporary folder (a lock of our name, the runtime folder
    // of our name, a link in its place) or a session runtime folder that is not ours keeps no start
    // out: the program keeps its lock where only its user can reach, and a second start is still
    // refused there.
    void whatAnotherUserLeftKeepsNoStartOut_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("a lock and a runtime folder") << QStringLiteral("lock");
        QTest::newRow("the folder of our name") << QStringLiteral("folder");
        QTest::newRow("a link in its place") << QStringLiteral("link");
        QTest::newRow("a foreign session runtime folder") << QStringLiteral("runtime");
    }

    void whatAnotherUserLeftKeepsNoStartOut()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to act as two users");
        QFETCH(QString, left);
        QVERIFY(::chmod(QFile::encodeName(testRoot()).constData(), 0711) == 0);
        const QString base = testRoot() + QStringLiteral("/users-") + left;
        const QString home = base + QStringLiteral("/home");
        const QString shared = base + QStringLiteral("/tmp");
        QVERIFY(makeFolder(base, 0, 0711));
        QVERIFY(makeFolder(home, kNobody, 0700));
        QVERIFY(makeFolder(shared, 0, 01777));
        QString runtime;
        // As Qt and the earlier program named them.
        QVERIFY(makeFolder(shared + QStringLiteral("/runtime-nobody"), kSomeoneElse, 0700));
        const QString lock = shared + QStringLiteral("/Quillsong.lock");
        QFile planted(lock);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("1\nQuillsong\n\n");
        planted.close();
        QVERIFY(::chown(QFile::encodeName(lock).constData(), kSomeoneElse, kSomeoneElse) == 0);
        const QString ours = shared + QStringLiteral("/quillsong-%1").arg(kNobody);
        if (left == QLatin1String("folder")) {
            QVERIFY(makeFolder(ours, kSomeoneElse, 0700));
        } else if (left == QLatin1String("link")) {
            QVERIFY(makeFolder(home + QStringLiteral("/trap"), kNobody, 0700));
            QVERIFY(QFile::link(home + QStringLiteral("/trap"), ours));
        } else if (left == QLatin1String("runtime")) {
            runtime = base + QStringLiteral("/runtime");
            QVERIFY(makeFolder(runtime, kSomeoneElse, 0700));
        }
        const QString settings = home + QStringLiteral("/config/Quillsong/Quillsong.ini");

        QProcess first;
        prepareAsNobody(first, home, shared, runtime);
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(settings).contains("EXEPath=") || first.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(first.state() == QProcess::Running, qPrintable(QString::fromLocal8Bit(first.readAllStandardError())));

        QProcess second;
        prepareAsNobody(second, home, shared, runtime);
        second.start();
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        stop(first);
        QCOMPARE(QFileInfo(lock).ownerId(), kSomeoneElse);
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "InstanceTest.moc"
