// Starting a child by absolute path with an argument vector, waiting for it, and the own priority.
#include "conversion/ChildProcess.h"
#include "platform/FileNameBytes.h"
#include "platform/ProcessPriority.h"
#include "SpawnedProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <mutex>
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
    void waitTellsHowTheChildEnded_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("exited");
        QTest::addColumn<int>("code"); // the exit status, or the signal
        QTest::newRow("exit 7") << QStringLiteral("sleep 0.2; exit 7") << true << 7;
        QTest::newRow("killed") << QStringLiteral("kill -TERM $$") << false << int(SIGTERM);
    }

    void waitTellsHowTheChildEnded()
    {
        QFETCH(QString, script);
        QFETCH(bool, exited);
        QFETCH(int, code);
        ChildProcess child;
        const pid_t pid = startShell(child, script);
        const ProcessExit exit = child.wait();
        QVERIFY(exit.reaped);
        QCOMPARE(exit.exited, exited);
        QCOMPARE(exited ? exit.exitCode : exit.signal, code);
        QVERIFY(!processExists(pid)); // reaped: no zombie is left
    }

    void waitWithoutAChildLearnsNothing()
    {
        ChildProcess never;
        QVERIFY(!never.wait().reaped);
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("exit 3"));
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid); // collected elsewhere
        QVERIFY(!child.wait().reaped);
    }

    void waitingForAGoneProcessFailsAtOnce()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("exit 0"));
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // A wait without a time-out: returning at all is the proof, as a wait for the gone process
        // would never end.
        QVERIFY(!WaitForProcess(pid, -1));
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
        const pid_t pid =
            startShell(child, QStringLiteral("printf '%s\\n' \"$#\"; for a; do printf '[%s]\\n' \"$a\"; done"),
                       {QStringLiteral("first"), argument, QStringLiteral("last")});
        QVERIFY(WaitForProcess(pid, -1));
        const QString expected = QStringLiteral("3\n[first]\n[%1]\n[last]\n").arg(argument);
        QCOMPARE(QString::fromUtf8(child.output()), expected);
    }

    // A name is bytes: what FileNameFromBytes made of them reaches the child as exactly those bytes.
    void argumentsArriveAsTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a stray byte") << QByteArrayLiteral("q\xfe.wav");
        QTest::newRow("a sequence cut short") << QByteArrayLiteral("hel\xc3lo\xe2\x82");
        QTest::newRow("an encoded surrogate") << QByteArrayLiteral("\xed\xb2\x80\xed\xa0\x80");
        QTest::newRow("an overlong slash") << QByteArrayLiteral("a\xc0\xaf"
                                                                "b");
        QTest::newRow("beyond U+10FFFF") << QByteArrayLiteral("\xf4\x90\x80\x80");
        QTest::newRow("Latin-1") << QByteArrayLiteral("Gr\xfc\xdf"
                                                      "e");
        QTest::newRow("UTF-8 with a character beyond the BMP") << QByteArrayLiteral("Gr\xc3\xbc\xc3\x9f"
                                                                                    "e \xf0\x9f\x93\x9e");
    }

    void argumentsArriveAsTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("printf '%s' \"$1\""), {FileNameFromBytes(bytes)});
        QVERIFY(WaitForProcess(pid, -1));
        QCOMPARE(child.output(), bytes);
    }

    // Every byte string comes back from its name unchanged, and valid UTF-8 reads as it always did.
    void namesKeepEveryByte()
    {
        const auto roundTrip = [](const QByteArray &bytes) { return FileNameBytes(FileNameFromBytes(bytes)) == bytes; };
        for (int first = 0; first < 256; ++first)
            for (int second = 0; second < 256; ++second) {
                const QByteArray pair{static_cast<char>(first), static_cast<char>(second)};
                if (!roundTrip(pair))
                    QFAIL(qPrintable(QStringLiteral("lost: %1").arg(QString::fromLatin1(pair.toHex()))));
            }
        std::mt19937 random(20261218);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 20000; ++i) {
            QByteArray bytes(1 + i % 12, '\0');
            for (char &b : bytes)
                b = static_cast<char>(byte(random));
            if (!roundTrip(bytes))
                QFAIL(qPrintable(QStringLiteral("lost: %1").arg(QString::fromLatin1(bytes.toHex()))));
        }
        const QString text = QStringLiteral(u"Grüße – 📞 ünïcödé");
        QCOMPARE(FileNameFromBytes(text.toUtf8()), text);
        QCOMPARE(FileNameBytes(text), text.toUtf8());
    }

    // A child does not outlive its starter: killed or not, the starter's end ends it (SIGTERM).
    void aChildEndsWithItsStarter()
    {
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the orphan becomes ours, so its end is seen
        int report[2];
        QCOMPARE(::pipe(report), 0);
        testsupport::SpawnedProcess starter([&] {
            ChildProcess child;
            const pid_t pid =
                child.start(kShell, QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 60")}) == 0
                ? child.processId()
                : 0;
            if (::write(report[1], &pid, sizeof pid) != sizeof pid)
                return 1;
            ::pause();
            return 0;
        });
        QVERIFY(starter.Started());
        ::close(report[1]);
        pid_t pid = 0;
        QCOMPARE(::read(report[0], &pid, sizeof pid), ssize_t(sizeof pid));
        ::close(report[0]);
        QVERIFY(pid > 0);
        starter.Signal(SIGKILL);
        QCOMPARE(starter.Wait().signal, SIGKILL);

        // The limit guards against a hang only: the child ends as soon as its starter is gone.
        const std::optional<int> status = testsupport::WaitForEnd(pid, std::chrono::seconds(10));
        if (!status)
            ::kill(pid, SIGKILL);
        QVERIFY2(status, "the child outlived its starter");
        QVERIFY(WIFSIGNALED(*status));
        QCOMPARE(WTERMSIG(*status), SIGTERM);
    }

    // A parent that ignores SIGPIPE (to see EPIPE instead) does not hand that on.
    void theChildGetsTheDefaultSignalActions()
    {
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status"));
        std::signal(SIGPIPE, previous);
        QVERIFY(WaitForProcess(pid, -1));
        bool number = false;
        const qulonglong ignored = child.output().trimmed().toULongLong(&number, 16);
        QVERIFY(number);
        QCOMPARE(ignored & (1ULL << (SIGPIPE - 1)), 0ULL);
    }

    // Starting blocks every signal for a moment (the child borrows our memory until it execs): the
    // starter's own mask is as it was afterwards, and the child's lets every signal through.
    void theStartersSignalMaskIsKept()
    {
        sigset_t blocked, before, after;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        QCOMPARE(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status"));
        QCOMPARE(::pthread_sigmask(SIG_SETMASK, &before, &after), 0);
        QVERIFY(sigismember(&after, SIGUSR2));
        QVERIFY(!sigismember(&after, SIGUSR1));
        QVERIFY(!sigismember(&after, SIGTERM));
        QVERIFY(WaitForProcess(pid, -1));
        bool number = false;
        QCOMPARE(child.output().trimmed().toULongLong(&number, 16), 0ULL);
        QVERIFY(number);
    }

    void standardErrorIsCapturedAndInputIsEmpty()
    {
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("echo out; echo err >&2; cat; echo end"));
        QVERIFY(WaitForProcess(pid, -1));
        QCOMPARE(child.output(), QByteArray("out\nerr\nend\n"));
    }

    // A channel on a descriptor of its own beside the standard output and error, which are kept or
    // discarded.
    void aChannelBesideTheOutput_data()
    {
        QTest::addColumn<bool>("keepOutput");
        QTest::newRow("output kept") << true;
        QTest::newRow("output discarded") << false;
    }

    void aChannelBesideTheOutput()
    {
        QFETCH(bool, keepOutput);
        ChildProcess child;
        if (!keepOutput)
            child.discardOutput();
        child.openChannelAt(3);
        const pid_t pid = startShell(child, QStringLiteral("echo out; echo err >&2; echo report >&3"));
        QVERIFY(WaitForProcess(pid, -1));
        QCOMPARE(child.channel(), QByteArray("report\n"));
        QCOMPARE(child.output(), keepOutput ? QByteArray("out\nerr\n") : QByteArray());
    }

    // A starter whose own standard output and error are closed gets its new descriptors on those
    // numbers; handing them to the child must not mix the channel up with the output, nor lose the
    // news of a failed exec.
    void aStarterWithoutStandardOutputKeepsTheChannelApart()
    {
        testsupport::SpawnOptions ownStreams;
        ownStreams.output = testsupport::Stream::Inherited;
        ownStreams.errors = testsupport::Stream::Inherited;
        testsupport::SpawnedProcess starter(
            [] {
                ::close(STDOUT_FILENO);
                ::close(STDERR_FILENO);
                ChildProcess child;
                child.openChannelAt(3);
                const pid_t pid = startShell(child, QStringLiteral("echo out; echo report >&3"));
                const bool apart =
                    WaitForProcess(pid, -1) && child.channel() == "report\n" && child.output() == "out\n";
                ChildProcess missing;
                missing.openChannelAt(3);
                const bool failureTold =
                    missing.start(QStringLiteral("/nonexistent/folder/knotwell"), QStringLiteral("knotwell"), {})
                    == ENOENT;
                return apart && failureTold ? 0 : 1;
            },
            ownStreams);
        QVERIFY(starter.Started());
        QCOMPARE(starter.Wait().exitCode, 0);
    }

    // Whichever number the channel takes, also the one the starter's own pipe for a failed exec has,
    // a program that cannot be started is told as such.
    void aChannelOnAnyNumberStillTellsAFailedStart()
    {
        for (int fd = 3; fd < 32; ++fd) {
            ChildProcess child;
            child.openChannelAt(fd);
            QCOMPARE(child.start(QStringLiteral("/nonexistent/folder/knotwell"), QStringLiteral("knotwell"), {}),
                     ENOENT);
        }
    }

    // A socket beside the channel, over which the child sends a descriptor: the one it sent comes
    // back on a file of ours, or nothing once the child ended without sending, on whichever number
    // the socket takes beside the channel. The channel's own number is refused for it.
    void aChildSendsADescriptorOverItsSocket_data()
    {
        QTest::addColumn<int>("socketAt");
        QTest::addColumn<bool>("sends");
        for (const int fd : {4, 5, 9, 17}) {
            QTest::addRow("sent on %d", fd) << fd << true;
            QTest::addRow("none sent on %d", fd) << fd << false;
        }
    }

    void aChildSendsADescriptorOverItsSocket()
    {
        QFETCH(int, socketAt);
        QFETCH(bool, sends);
        QTemporaryDir folder;
        const QString sent = folder.filePath(QStringLiteral("sent.txt"));
        QFile file(sent);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("content") == 7);
        file.close();
        const QString send = QStringLiteral("import os, socket, sys\n"
                                            "s = socket.socket(fileno=int(sys.argv[1]))\n"
                                            "os.write(3, b'report')\n"
                                            "if sys.argv[3] == 'send':\n"
                                            "    socket.send_fds(s, [b'C'], [os.open(sys.argv[2], os.O_RDONLY)])\n");
        ChildProcess child;
        child.openChannelAt(3);
        child.openSocketAt(socketAt);
        QCOMPARE(child.start(QStringLiteral("/usr/bin/python3"), QStringLiteral("python3"),
                             {QStringLiteral("-c"), send, QString::number(socketAt), sent,
                              sends ? QStringLiteral("send") : QStringLiteral("none")}),
                 0);

        const int received = child.receiveDescriptor();

        QCOMPARE(received >= 0, sends);
        if (received >= 0) {
            struct stat ours {
            }, named{};
            QCOMPARE(::fstat(received, &ours), 0);
            QCOMPARE(::stat(FileNameBytes(sent).constData(), &named), 0);
            QCOMPARE(ours.st_ino, named.st_ino);
            QVERIFY((::fcntl(received, F_GETFD) & FD_CLOEXEC) != 0);
            ::close(received);
        }
        QCOMPARE(child.receiveDescriptor(), -1);
        const ProcessExit exit = child.wait();
        QVERIFY(exit.reaped && exit.exited);
        QCOMPARE(exit.exitCode, 0);
        QCOMPARE(child.channel(), QByteArray("report"));

        ChildProcess clash;
        clash.openChannelAt(3);
        clash.openSocketAt(3);
        QCOMPARE(clash.start(kShell, QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("true")}), EBADF);
    }

    void aLongOutputKeepsItsEnd()
    {
        ChildProcess child;
        const pid_t pid = startShell(
            child,
            QStringLiteral("i=0; while [ $i -lt 3000 ]; do echo progress-line-$i; i=$((i+1)); done; echo the-end"));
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

    // The child starts in the folder it is given and takes relative names there; the starter
    // stays where it was. A folder it cannot change to is a failed start.
    void aChildStartsInItsOwnFolder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("a folder")));
        const QString inner = folder.filePath(QStringLiteral("a folder"));
        QFile marker(inner + QStringLiteral("/marker"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        const QString before = QDir::currentPath();
        QVERIFY(before != inner);

        ChildProcess child;
        child.startIn(inner);
        startShell(child, QStringLiteral("pwd -P; cat marker && echo found"));
        QVERIFY(child.wait().exited);
        QCOMPARE(child.output(), QFile::encodeName(QDir(inner).canonicalPath()) + "\nfound\n");
        QCOMPARE(QDir::currentPath(), before);

        ChildProcess nowhere;
        nowhere.startIn(folder.filePath(QStringLiteral("gone")));
        QCOMPARE(nowhere.start(kShell, QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")}), ENOENT);
        QCOMPARE(nowhere.processId(), pid_t(-1));
        QCOMPARE(QDir::currentPath(), before);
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
        std::mutex lock;
        std::condition_variable changed;
        pid_t helperThread = 0;
        bool done = false;
        std::thread helper([&] {
            std::unique_lock<std::mutex> waiting(lock);
            helperThread = static_cast<pid_t>(::syscall(SYS_gettid));
            changed.notify_all();
            changed.wait(waiting, [&] { return done; });
        });
        {
            std::unique_lock<std::mutex> waiting(lock);
            changed.wait(waiting, [&] { return helperThread != 0; });
        }

        QVERIFY(SetOwnPriority(BELOW_NORMAL_PRIORITY_CLASS));
        errno = 0;
        QCOMPARE(::getpriority(PRIO_PROCESS, 0), 10);
        const int helperPriority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(helperThread));
        {
            const std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        changed.notify_all();
        helper.join();
        QCOMPARE(helperPriority, 10);

        // A child started afterwards inherits it.
        ChildProcess child;
        const pid_t pid = startShell(child, QStringLiteral("cut -d' ' -f19 /proc/self/stat"));
        QVERIFY(WaitForProcess(pid, -1));
        QCOMPARE(child.output().trimmed(), QByteArray("10"));
    }
};

QTEST_GUILESS_MAIN(ProcessTest)
#include "ProcessTest.moc"
