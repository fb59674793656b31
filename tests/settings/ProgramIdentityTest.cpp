// The program's name and folder: taken once from the executable's real path, whatever happens to
// the file afterwards, and the one name that the settings store is addressed by.
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

// Checks how the program's folder and name are derived from the text of its executable link, and
// that the decided name then picks the settings file. The first tests hand link texts straight to
// IdentityFromExecutableLink and touch no shared state. The last one changes the identity kept for
// the whole process, and Qt Test runs slots in the order they are declared, so new tests that need
// an undecided identity belong before it.
class ProgramIdentityTest : public QObject {
    Q_OBJECT

private slots:
    // Linux adds " (deleted)" to the link of a running program whose file was removed or replaced.
    // One such suffix goes first, then the extension: "TTYWriter.bin (deleted)" gives "TTYWriter".
    void fromTheLinkText_data()
    {
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("installed") << QStringLiteral("/usr/lib/quillsong/Quillsong")
                                   << QStringLiteral("/usr/lib/quillsong") << QStringLiteral("Quillsong");
        QTest::newRow("replaced while running") << QStringLiteral("/usr/lib/quillsong/Quillsong (deleted)")
                                                << QStringLiteral("/usr/lib/quillsong") << QStringLiteral("Quillsong");
        QTest::newRow("renamed copy, blanks in the folder")
            << QStringLiteral("/home/a b/tools/TTYWriter.bin (deleted)") << QStringLiteral("/home/a b/tools")
            << QStringLiteral("TTYWriter");
        QTest::newRow("suffix only once") << QStringLiteral("/opt/q/Q (deleted) (deleted)") << QStringLiteral("/opt/q")
                                          << QStringLiteral("Q (deleted)");
    }

    void fromTheLinkText()
    {
        QFETCH(QString, linkText);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const ProgramIdentity identity = IdentityFromExecutableLink(linkText);
        QCOMPARE(identity.folder, folder);
        QCOMPARE(identity.name, name);
    }

    void aFileReallyNamedSoKeepsItsName()
    {
        // The file has to exist when the link is read: that is what shows the suffix to be part of
        // its name.
        const QString path = QDir::tempPath() + QStringLiteral("/Writer (deleted)");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(IdentityFromExecutableLink(path).name, QStringLiteral("Writer (deleted)"));
    }

    // Runs last: deciding is once per process.
    void undecidedThenDecidedOnce()
    {
        const QString ownFolder = QCoreApplication::applicationDirPath();
        // Without a decision: the window program's name, this executable's folder.
        QCOMPARE(ExecutableBaseName(), QStringLiteral("Quillsong"));
        QCOMPARE(ProgramFolder(), ownFolder);

        DecideProgramIdentity();
        // This is the test executable's own file name, so renaming the build target breaks this
        // check and the settings path below.
        QCOMPARE(ExecutableBaseName(), QStringLiteral("program_identity_test"));
        QCOMPARE(ProgramFolder(), ownFolder);

        // The settings go where the name says.
        QVERIFY(SaveSetting(ExecutableBaseName(), QStringLiteral("Settings"), QStringLiteral("FormLeft"),
                            QStringLiteral("15")));
        // Relies on XDG_CONFIG_HOME being set by whoever starts the test; the name serves as both
        // folder and file name.
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME")
                              + QStringLiteral("/program_identity_test/program_identity_test.ini")));

        SetProgramFolder(QStringLiteral("/elsewhere"));
        QCOMPARE(ProgramFolder(), QStringLiteral("/elsewhere"));
        // An empty folder lifts the override rather than being stored as a path.
        SetProgramFolder(QString());
        QCOMPARE(ProgramFolder(), ownFolder);
    }
};

QTEST_GUILESS_MAIN(ProgramIdentityTest)
#include "ProgramIdentityTest.moc"
