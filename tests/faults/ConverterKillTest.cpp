// A converter killed while knotwell joins: knotwell must not finish the job for nobody and replace
// the file later, and nothing of the killed run may stay behind.
#include "ConvertTestSupport.h"
#include "SpawnedProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child of `parent` that runs knotwell, once it has become knotwell.
std::optional<pid_t> knotwellChildOf(pid_t parent)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &child : children.readAll().split(' ')) {
        const pid_t pid = child.trimmed().toInt();
        if (pid > 0
            && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QStringLiteral("/knotwell")))
            return pid;
    }
    return std::nullopt;
}

// Whether process `pid` is stopped (its state in /proc being T).
bool isStopped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll(); // "pid (comm) state ..."
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "T";
}

} // namespace

class ConverterKillTest : public QObject {
    Q_OBJECT

    // A program folder whose "h.wav" is four seconds of tone, so that a text of many H is a long join.
    ProgramFolderCopy m_programs;

    QString converter() const { return m_programs.file(QStringLiteral("quillsong-convert")); }

    bool convert(const QString &wav, const QString &text)
    {
        QProcess conversion;
        conversion.start(converter(), {QStringLiteral("-o"), wav, text});
        return conversion.waitForFinished(60000) && conversion.exitStatus() == QProcess::NormalExit
            && conversion.exitCode() == 0;
    }

    // Starts a long join into `wav` and kills the converter while knotwell is under way: the fault
    // shim stops knotwell where it opens the tone's prompt, and the kill comes only once it stands
    // there, so it lands in the join on any machine. knotwell's process id.
    std::optional<pid_t> killDuringJoin(const QString &wav)
    {
        QProcess conversion;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("QUILLSONG_OPEN_FAULTS_SHIM"));
        environment.insert(QStringLiteral("QUILLSONG_STOP_WHEN_OPENING"), QStringLiteral("h.wav"));
        // The shim is not instrumented; a sanitizer runtime would otherwise insist on coming first.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                               + QStringLiteral("verify_asan_link_order=0"));
        conversion.setProcessEnvironment(environment);
        conversion.start(converter(), {QStringLiteral("-o"), wav, QString(2000, QLatin1Char('H'))});
        if (!conversion.waitForStarted())
            return std::nullopt;
        std::optional<pid_t> knotwell;
        bool stopped = false;
        QElapsedTimer timer;
        timer.start();
        // The time is a guard against a hang only: the stop comes on any machine.
        while (!stopped && timer.elapsed() < 60000 && conversion.state() == QProcess::Running) {
            knotwell = knotwellChildOf(static_cast<pid_t>(conversion.processId()));
            stopped = knotwell && isStopped(*knotwell);
        }
        conversion.kill();
        conversion.waitForFinished(10000);
        if (knotwell)
            ::kill(*knotwell, stopped ? SIGCONT : SIGKILL);
        return stopped ? knotwell : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        // A knotwell whose converter is killed becomes ours, so we learn how it ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        QVERIFY(m_programs.copyInstead(QStringLiteral("quillsong-convert")));
        QVERIFY(m_programs.remove(QStringLiteral("h.wav")));
        QProcess sox;
        sox.start(QStringLiteral("sox"),
                  {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-b"),
                   QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed"),
                   m_programs.file(QStringLiteral("h.wav")), QStringLiteral("synth"), QStringLiteral("4"),
                   QStringLiteral("sine"), QStringLiteral("1400")});
        QVERIFY(sox.waitForFinished(60000) && sox.exitCode() == 0);
    }

    // knotwell ends with its converter instead of finishing the join for nobody and replacing the file.
    void knotwellEndsWithItsConverter()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("kept.wav"));
        QVERIFY(convert(wav, QStringLiteral("ok")));
        const QByteArray before = ReadFile(wav);
        QVERIFY(!before.isEmpty());

        const std::optional<pid_t> knotwell = killDuringJoin(wav);
        QVERIFY2(knotwell, "knotwell was not seen stopped in its join");
        // The limit guards against a hang only: knotwell ends with its converter on any machine.
        const std::optional<int> status = testsupport::WaitForEnd(*knotwell, std::chrono::seconds(20));
        if (!status)
            ::kill(*knotwell, SIGKILL);
        QVERIFY2(status, "knotwell still runs after its converter was killed");
        // Ended by its SIGTERM, or by its own exit after cleaning up: anything but success.
        QVERIFY2(!(WIFEXITED(*status) && WEXITSTATUS(*status) == 0), "knotwell finished its join instead of ending");
        QVERIFY(ReadFile(wav) == before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("kept.wav")});
    }
};

QTEST_GUILESS_MAIN(ConverterKillTest)
#include "ConverterKillTest.moc"
