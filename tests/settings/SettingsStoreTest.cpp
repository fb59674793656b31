// The per-user settings store: an INI file per application, names without regard to case.
#include "platform/SettingsStore.h"
#include "SpawnedProcess.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

// Builds the expected path by itself, so that tests can look at the file behind the store's back:
// Cases gives Cases/Cases.ini below XDG_CONFIG_HOME.
QString storeFile(const QString &application)
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/') + application + QLatin1Char('/') + application
        + QStringLiteral(".ini");
}

// Puts raw bytes in place without SaveSetting, for spellings the store might not write itself. The
// folder is made first because opening a QFile does not create it, and the content is flushed when
// the file object goes at the end.
void writeStoreFile(const QString &application, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(storeFile(application)).absolutePath());
    QFile file(storeFile(application));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void aValueComesBackAndLivesInTheUsersConfigurationFolder()
    {
        SettingsError error;
        QVERIFY(SaveSetting(QStringLiteral("RoundTrip"), QStringLiteral("Settings"), QStringLiteral("FormLeft"),
                            QStringLiteral("-1200"), &error));
        QCOMPARE(error.number, 0);
        QCOMPARE(GetSetting(QStringLiteral("RoundTrip"), QStringLiteral("Settings"), QStringLiteral("FormLeft"),
                            QStringLiteral("x")),
                 QStringLiteral("-1200"));
        // Reading the file directly shows that the value has reached the disk by the time
        // SaveSetting returns, not just a cache within the process.
        QFile file(storeFile(QStringLiteral("RoundTrip")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("[Settings]"));
        QVERIFY(content.contains("FormLeft=-1200"));
    }

    void aMissingKeyGivesTheDefault()
    {
        SettingsError error;
        QCOMPARE(GetSetting(QStringLiteral("Empty"), QStringLiteral("Settings"), QStringLiteral("FormLeft"),
                            QStringLiteral("4575"), &error),
                 QStringLiteral("4575"));
        QCOMPARE(error.number, 0);
        // Reading must leave no trace: asking for a value creates no file. This holds only while
        // no other test saves under the name Empty.
        QVERIFY(!QFile::exists(storeFile(QStringLiteral("Empty"))));
    }

    void namesMatchWithoutRegardToCase()
    {
        // Both names differ from the later lookup: the section in all its letters but the first,
        // the key in the T of FormTop.
        writeStoreFile(QStringLiteral("Cases"), "[SETTINGS]\nFormTop=300\n");
        QCOMPARE(GetSetting(QStringLiteral("Cases"), QStringLiteral("Settings"), QStringLiteral("Formtop"), QString()),
                 QStringLiteral("300"));
        // Writing under another spelling replaces the value rather than adding a second one.
        QVERIFY(SaveSetting(QStringLiteral("Cases"), QStringLiteral("Settings"), QStringLiteral("FORMTOP"),
                            QStringLiteral("450")));
        QCOMPARE(GetSetting(QStringLiteral("Cases"), QStringLiteral("settings"), QStringLiteral("FormTop"), QString()),
                 QStringLiteral("450"));
        QFile file(storeFile(QStringLiteral("Cases")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // Counts the value and not the key, because the test leaves open which spelling of the key
        // survives the second write.
        QCOMPARE(content.count("=450"), 1);
        QVERIFY(!content.contains("=300"));
    }

    void awkwardValuesComeBackUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        // Commas, semicolons and equals signs can be separators or comment marks in INI files, so
        // such values need quoting or escaping on the way out and the reverse on the way in.
        QTest::newRow("folder with comma and blanks") << QStringLiteral("/opt/my tools, old/bin");
        QTest::newRow("non-ASCII") << QStringLiteral("/home/jürgen/Programme");
        QTest::newRow("semicolon and equals") << QStringLiteral("a;b=c");
        QTest::newRow("letters") << QStringLiteral("wide");
    }

    void awkwardValuesComeBackUnchanged()
    {
        QFETCH(QString, value);
        // The rows share one store and key, each replacing the value before it. The key is read
        // back in lower case, so matching without case is exercised here too.
        QVERIFY(SaveSetting(QStringLiteral("Awkward"), QStringLiteral("Settings"), QStringLiteral("EXEPath"), value));
        QCOMPARE(
            GetSetting(QStringLiteral("Awkward"), QStringLiteral("Settings"), QStringLiteral("exepath"), QString()),
            value);
    }

    void aStoreThatCannotBeWrittenIsReported()
    {
        // A folder where the file should be: not writable, whoever we are.
        QVERIFY(QDir().mkpath(storeFile(QStringLiteral("Blocked"))));
        SettingsError error;
        QVERIFY(!SaveSetting(QStringLiteral("Blocked"), QStringLiteral("Settings"), QStringLiteral("FormLeft"),
                             QStringLiteral("1"), &error));
        QVERIFY(error.number != 0);
        // The message has to name the file, so that a user can find what is in the way.
        QVERIFY(error.description.contains(QStringLiteral("Blocked.ini")));
    }

    // What a writer killed at the wrong moment leaves beside the store: the lock it made, before its
    // name went in; or a dead writer's whole lock, and the lock Qt takes to remove such a one, again
    // before a name went in. Neither is held by anyone. Their times are kept fresh here, so that Qt
    // never takes them for stale by their age: only knowing them for leftovers lets the next writer
    // on, and the save then ends, where otherwise it would wait for good.
    void locksLeftByAKilledWriterHoldNoOneUp_data()
    {
        QTest::addColumn<bool>("deadWritersLock");
        QTest::addColumn<QStringList>("leftEmpty");
        QTest::newRow("the lock, empty") << false << QStringList{QStringLiteral(".lock")};
        QTest::newRow("a dead writer's lock, its removal lock empty")
            << true << QStringList{QStringLiteral(".lock.rmlock")};
    }

    void locksLeftByAKilledWriterHoldNoOneUp()
    {
        QFETCH(bool, deadWritersLock);
        QFETCH(QStringList, leftEmpty);
        const QString application = QStringLiteral("Abandoned");
        writeStoreFile(application, "[Settings]\nFormLeft=1\n");
        const QString store = storeFile(application);
        QStringList leftovers;
        for (const QString &suffix : leftEmpty) {
            QFile empty(store + suffix);
            QVERIFY(empty.open(QIODevice::WriteOnly));
            leftovers.append(empty.fileName());
        }
        if (deadWritersLock) {
            testsupport::SpawnedProcess writer([] { return 0; });
            QCOMPARE(writer.Wait().exitCode, 0); // its process id is no one's now
            char host[256] = {};
            QCOMPARE(::gethostname(host, sizeof host - 1), 0);
            QFile lock(store + QStringLiteral(".lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(writer.Pid()) + "\nsettings_writer\n" + host + '\n');
            leftovers.append(lock.fileName());
        }

        // Shared with the saver, which a save that never ends leaves behind this test.
        struct Outcome {
            std::mutex lock;
            std::condition_variable ended;
            bool done = false;
            bool saved = false;
        };
        const auto outcome = std::make_shared<Outcome>();
        std::thread([outcome, application] {
            const bool ok =
                SaveSetting(application, QStringLiteral("Settings"), QStringLiteral("FormLeft"), QStringLiteral("2"));
            const std::lock_guard<std::mutex> guard(outcome->lock);
            outcome->saved = ok;
            outcome->done = true;
            outcome->ended.notify_all();
        }).detach();
        {
            std::unique_lock<std::mutex> waiting(outcome->lock);
            // The time is a guard against a hang only: a save that knows the leftovers ends at once.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!outcome->done && std::chrono::steady_clock::now() < giveUp) {
                for (const QString &leftover : leftovers)
                    ::utime(QFile::encodeName(leftover).constData(), nullptr); // makes none once it is gone
                outcome->ended.wait_for(waiting, std::chrono::milliseconds(100), [&] { return outcome->done; });
            }
            if (!outcome->done)
                QFAIL("the save still waits for what a killed writer left");
            QVERIFY(outcome->saved);
        }
        QCOMPARE(GetSetting(application, QStringLiteral("Settings"), QStringLiteral("FormLeft"), QString()),
                 QStringLiteral("2"));
        for (const QString &leftover : leftovers)
            QVERIFY2(!QFile::exists(leftover), qPrintable(leftover));
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
