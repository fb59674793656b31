// Starting a child by absolute path with an argument vector, waiting for it, and the own priority.
#include "ChildProcess.h"
#include "ProcessPriority.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kShell = QStringLiteral("/bin/sh");

// Starts /bin/sh -c `script` and returns its process id.
pid_t startShell(ChildProcess &child, const QString &script, const QStringList &more = {})
{
    QStringList arguments{QStringLiteral("-c"), script, QStringLiteral("sh")};
    arguments += more;
    const int error = child.start(kShell, QStringLiteral("sh"), arguments);
    if (error != 0)
        qFatal("cannot start the shell: %d", error);
    return child.processId();
}

bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

class ProcessTest : public QObject {
    Q_OBJECT

private slots:
    void waitingForAGoneProcessFailsAtOnce()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("exit 0"));
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!WaitForProcess(pid, -1));
        QVERIFY(timer.elapsed() < 5000); // returned instead of waiting for ever
    }

    void timeOutZeroOnARunningProcessIsNoFailure()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("exec sleep 30"));
        ProcessExit exit;
        QVERIFY(WaitForProcess(pid, 0, &exit));
        QVERIFY(!exit.reaped);
        QVERIFY(processExists(pid));
        ::kill(pid, SIGKILL);
        QVERIFY(WaitForProcess(pid, -1, &exit));
        QVERIFY(exit.reaped);
        QVERIFY(!exit.exited);
        QCOMPARE(exit.signal, SIGKILL);
    }

    void infiniteWaitReturnsOnlyAfterTheEnd()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("sleep 0.3; echo done; exit 7"));
        ProcessExit exit;
        QVERIFY(WaitForProcess(pid, -1, &exit));
        // Our own child: reaped, so it is gone entirely, and how it ended is known.
        QVERIFY(exit.reaped);
        QVERIFY(exit.exited);
        QCOMPARE(exit.exitCode, 7);
        QVERIFY(!processExists(pid));
        QCOMPARE(child.output(), QByteArray("done\n"));
    }

    void aTimeOutThatRunsOutIsNoFailure()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("exec sleep 30"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(WaitForProcess(pid, 200));
        QVERIFY(timer.elapsed() >= 190);
        QVERIFY(processExists(pid));
        ::kill(pid, SIGKILL);
        QVERIFY(WaitForProcess(pid, -1));
    }

    void anotherProcessIsWatchedButNotReaped()
    {
        // Our parent is no child of ours: the wait works, the status is not ours to take.
        ProcessExit exit;
        QVERIFY(WaitForProcess(static_cast<int32_t>(::getppid()), 0, &exit));
        QVERIFY(!exit.reaped);
        QVERIFY(!WaitForProcess(0, 0));
        QVERIFY(!WaitForProcess(-5, 0));
    }

    void everyArgumentArrivesAsExactlyOne_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("blanks") << QStringLiteral("my output file.wav");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" and 'bye'.wav");
        QTest::newRow("leading dash") << QStringLiteral("-o.wav");
        QTest::newRow("dollar") << QStringLiteral("$HOME$(id).wav");
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße – ünïcödé.wav");
        QTest::newRow("empty") << QString();
        QTest::newRow("glob and semicolon") << QStringLiteral("*.wav; rm -rf x");
    }

    void everyArgumentArrivesAsExactlyOne()
    {
        QFETCH(QString, argument);
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("printf '%s\\n' \"$#\"; for a; do printf '[%s]\\n' \"$a\"; done"),
                                     {QStringLiteral("first"), argument, QStringLiteral("last")});
        QVERIFY(WaitForProcess(pid, -1));
        const QString expected = QStringLiteral("3\n[first]\n[%1]\n[last]\n").arg(argument);
        QCOMPARE(QString::fromUtf8(child.output()), expected);
    }

    void standardErrorIsCapturedAndInputIsEmpty()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("echo out; echo err >&2; cat; echo end"));
        QVERIFY(WaitForProcess(pid, -1));
        QCOMPARE(child.output(), QByteArray("out\nerr\nend\n"));
    }

    void aLongOutputKeepsItsEnd()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("i=0; while [ $i -lt 3000 ]; do echo progress-line-$i; i=$((i+1)); done; echo the-end"));
        QVERIFY(WaitForProcess(pid, -1));
        const QByteArray tail = child.output(100);
        QCOMPARE(tail.size(), 100);
        QVERIFY(tail.endsWith("the-end\n"));
        QVERIFY(child.output().startsWith("progress-line-0\n"));
    }

    void aMissingProgramIsNotStarted()
    {
        ChildProcess child;
        QCOMPARE(child.start(QStringLiteral("/nonexistent/folder/knotwell"), QStringLiteral("knotwell"), {}), ENOENT);
        QCOMPARE(child.processId(), pid_t(-1));
    }

    void priorityClassesMapToNiceValues()
    {
        int nice = 99;
        QVERIFY(NiceValueOfPriorityClass(BELOW_NORMAL_PRIORITY_CLASS, &nice));
        QCOMPARE(nice, 10);
        QVERIFY(NiceValueOfPriorityClass(IDLE_PRIORITY_CLASS, &nice));
        QCOMPARE(nice, 19);
        QVERIFY(NiceValueOfPriorityClass(NORMAL_PRIORITY_CLASS, &nice));
        QCOMPARE(nice, 0);
        QVERIFY(!NiceValueOfPriorityClass(0x1234, &nice));
        QVERIFY(!SetOwnPriority(0x1234));
    }

    // Last: the test process stays at the lower priority afterwards.
    void belowNormalLowersEveryThread()
    {
        std::atomic<pid_t> helperThread{0};
        std::atomic<bool> done{false};
        std::thread helper([&] {
            helperThread = static_cast<pid_t>(::syscall(SYS_gettid));
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        while (helperThread == 0)
            std::this_thread::yield();

        QVERIFY(SetOwnPriority(BELOW_NORMAL_PRIORITY_CLASS));
        errno = 0;
        QCOMPARE(::getpriority(PRIO_PROCESS, 0), 10);
        QCOMPARE(::getpriority(PRIO_PROCESS, static_cast<id_t>(helperThread.load())), 10);
        done = true;
        helper.join();

        // A child started afterwards inherits it.
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("cut -d' ' -f19 /proc/self/stat"));
        QVERIFY(WaitForProcess(pid, -1));
        QCOMPARE(child.output().trimmed(), QByteArray("10"));
    }
};

QTEST_GUILESS_MAIN(ProcessTest)
#include "ProcessTest.moc"
