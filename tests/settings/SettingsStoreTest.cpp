// The per-user settings store: an INI file per application, names without regard to case.
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utime.h>

namespace {

QString storeFile(const QString &application)
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/') + application + QLatin1Char('/') + application
        + QStringLiteral(".ini");
}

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
        QVERIFY(!QFile::exists(storeFile(QStringLiteral("Empty"))));
    }

    void namesMatchWithoutRegardToCase()
    {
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
        QCOMPARE(content.count("=450"), 1);
        QVERIFY(!content.contains("=300"));
    }

    void awkwardValuesComeBackUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("folder with comma and blanks") << QStringLiteral("/opt/my tools, old/bin");
        QTest::newRow("non-ASCII") << QStringLiteral("/home/jürgen/Programme");
        QTest::newRow("semicolon and equals") << QStringLiteral("a;b=c");
        QTest::newRow("letters") << QStringLiteral("wide");
    }

    void awkwardValuesComeBackUnchanged()
    {
        QFETCH(QString, value);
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
        QVERIFY(error.description.contains(QStringLiteral("Blocked.ini")));
    }

    // A writer killed after making the store's lock file and before writing its name into it leaves
    // a lock that no one holds. Its time is kept fresh here, so that Qt never takes it for stale by
    // its age: only knowing it for a leftover lets the next writer on, and the save then ends, where
    // otherwise it would wait for good.
    void aLockLeftEmptyByAKilledWriterHoldsNoOneUp()
    {
        const QString application = QStringLiteral("Abandoned");
        writeStoreFile(application, "[Settings]\nFormLeft=1\n");
        const QString lock = storeFile(application) + QStringLiteral(".lock");
        const QByteArray lockName = QFile::encodeName(lock);
        {
            QFile empty(lock);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }

        std::mutex guardLock;
        std::condition_variable ended;
        bool done = false;
        bool saved = false;
        // Detached: a save that never ends must fail this test, not hang the program at its exit.
        std::thread([&, application] {
            const bool ok =
                SaveSetting(application, QStringLiteral("Settings"), QStringLiteral("FormLeft"), QStringLiteral("2"));
            const std::lock_guard<std::mutex> guard(guardLock);
            saved = ok;
            done = true;
            ended.notify_all();
        }).detach();
        std::unique_lock<std::mutex> waiting(guardLock);
        // The time is a guard against a hang only: a save that knows the leftover ends at once.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            ::utime(lockName.constData(), nullptr); // fails once the lock is gone, and makes none
            ended.wait_for(waiting, std::chrono::milliseconds(100), [&] { return done; });
        }
        if (!done) {
            waiting.release(); // the saver still needs it, should it ever end
            QFAIL("the save still waits for the lock a killed writer left");
        }
        QVERIFY(saved);
        QCOMPARE(GetSetting(application, QStringLiteral("Settings"), QStringLiteral("FormLeft"), QString()),
                 QStringLiteral("2"));
        QVERIFY(!QFile::exists(lock));
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
