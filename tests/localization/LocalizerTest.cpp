// The Localizer against real language modules in a program folder of the test's own.
#include "gui/LanguageFonts.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "ModuleFiles.h"
#include "gui/platform/MessageBox.h"
#include "gui/WindowSeams.h"
#include "platform/ProgramFolder.h"
#include "localization/ResourceLibrary.h"
#include "localization/ToolsHost.h"

#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

// Drives the localizer through its globals CurrentLangID, LangModuleHandle and LoadedLanguages,
// against a temporary directory set as the program folder. init gives each test an empty folder,
// zeroed globals and a message box handler that records texts in boxes. A test then puts modules
// into the folder, sets CurrentLangID, calls InitalizeLanguages and checks the handle, the listed
// codes and the texts from myLoadResString. The files and the ID must be in place before that
// call, since it does the listing and the loading. An empty boxes at the end shows that nothing
// was reported to the user.
class ModLocalizeTest : public QObject {
    Q_OBJECT

private:
    // Texts of the message boxes since init, in order. The handler answers at once, so no test
    // waits for a click.
    QStringList boxes;
    // Replaced by init before each test, which also deletes the previous directory with its files.
    std::unique_ptr<QTemporaryDir> folder;

    // The first argument is a full path, the second a bare name inside the folder. QFile::copy
    // does not overwrite, so a name can be used once per test. A failed check leaves only this
    // helper; the calling test is marked failed but runs on.
    void copyModule(const QString &from, const QString &name)
    {
        QVERIFY2(QFile::copy(from, folder->filePath(name)), qPrintable(from));
    }
    // Makes an empty file, enough where only the name is to be judged.
    void touch(const QString &name)
    {
        QFile file(folder->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The modules of the folder as the folder lists them, found independently of the code under test.
    QStringList listedModuleNames() const
    {
        QStringList names;
        // No Subdirectories flag, so files in "sub" are not seen, and no sorting: the names come
        // in the directory's own order, which moduleListFollowsTheRules compares with
        // LoadedLanguages.
        QDirIterator it(folder->path(), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            if (name.startsWith(QLatin1String("quillsong_"), Qt::CaseInsensitive)
                && name.endsWith(QLatin1String("dll"), Qt::CaseInsensitive))
                names.append(name);
        }
        return names;
    }

private slots:
    // The window program's seams, as it installs them: a language switch sets the windows' fonts.
    void initTestCase() { InstallWindowSeams(); }

    // Qt Test runs this before each test function and, for those with a _data function, before
    // each row.
    void init()
    {
        boxes.clear();
        // A box with other buttons gets a prefix, so that comparisons with the expected text,
        // whole or by its start, fail on it.
        platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &call) {
            // Every box here has the OK button only.
            boxes.append(call.buttons == platform::MbOkOnly ? call.text : QStringLiteral("(not OK only) ") + call.text);
            return platform::MbAnswerOk;
        });
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        SetProgramFolder(folder->path());
        // Release the previous test's module before the handle is zeroed; afterwards nothing would
        // hold the number needed to free it.
        if (LangModuleHandle > 0)
            FreeResourceLibrary(LangModuleHandle);
        // Zero stands for "no language chosen yet" and makes InitalizeLanguages adopt the user's
        // own; most tests overwrite it first.
        CurrentLangID = 0;
        LangModuleHandle = 0;
        LoadedLanguages.clear();
    }

    // Takes the handler away, since it captures this object, and stops the program folder from
    // pointing at a directory that the next init deletes.
    void cleanup()
    {
        platform::SetMessageBoxHandler({});
        SetProgramFolder(QString());
    }

    // The texts are compared character by character, so the blanks around " Build " count, and %1
    // stays in place because myLoadResString does not fill it in. Numbers 15, 17, 29, 35 and 37
    // have no row here.
    void builtInTexts_data()
    {
        QTest::addColumn<qint32>("id");
        QTest::addColumn<QString>("text");
        const std::pair<qint32, QString> rows[] = {
            {0, QStringLiteral(" Build ")},
            {1, QStringLiteral("&Browse...")},
            {2, QStringLiteral("&Create WAV File")},
            {3, QStringLiteral("(error):")},
            {4, QStringLiteral(") in procedure Form_Load of Form frmMain")},
            {5, QStringLiteral(") in procedure Form_Resize of Form frmMain")},
            {6, QStringLiteral(") in procedure LoadSettings of Module Module1")},
            {7, QStringLiteral(") in procedure PadVersionString of Module modUpdateCheck")},
            {8, QStringLiteral(") in procedure SaveSettings of Module Module1")},
            {9, QStringLiteral(") in procedure myCopyWavToClipboard of Form frmMain")},
            {10, QStringLiteral(".")},
            {11, QStringLiteral("About")},
            {12,
             QStringLiteral("An updated version of this tool is available on %1.  Click OK to open the "
                            "application home page now")},
            {13, QStringLiteral("Change Language")},
            {14, QStringLiteral("Check for updated version")},
            {16, QStringLiteral("Converstion from text to TTY WAV file complete")},
            {18, QStringLiteral("Diagnostic Output")},
            {19, QStringLiteral("E&xit")},
            {20, QStringLiteral("Error in from_load routing for frmAbout: ")},
            {21, QStringLiteral("Exit")},
            {22, QStringLiteral("File")},
            {23, QStringLiteral("Help")},
            {24, QStringLiteral("New Text=")},
            {25, QStringLiteral("No loaded languages")},
            {26, QStringLiteral("OK")},
            {27, QStringLiteral("Original String=")},
            {28, QStringLiteral("Output file name")},
            {30, QStringLiteral("Select Language")},
            {31, QStringLiteral("Select file to store WAV output")},
            {32, QStringLiteral("Quillsong")},
            {33, QStringLiteral("Text to convert into TTY/TDD WAV file")},
            {34,
             QStringLiteral("This tool cannot run in a Windows Terminal Server sessions because of it's "
                            "interaction with WAV drivers.  Exiting...")},
            {36,
             QStringLiteral("Unable to contact application home page to check for version.  You can access the "
                            "home page and check for updated versions of all Vantrell Halcyon tools by going to %1")},
            {38, QStringLiteral("Updated version is available")},
            {39, QStringLiteral("Version:")},
            {40, QStringLiteral("You have the most up to date version of this tool installed")},
            {41, QStringLiteral("You must first enter some text to convert into TTY/TDD WAV format.")},
            {42,
             QStringLiteral("This text is too long to convert. At most %1 characters (a line break counts as "
                            "one) fit into one TTY/TDD WAV file: please shorten the text or convert it in parts.")},
        };
        for (const auto &[id, text] : rows)
            QTest::addRow("%d", id) << id << text;
    }

    // init left LangModuleHandle at 0 and InitalizeLanguages is not called, so the texts come from
    // the built-in table.
    void builtInTexts()
    {
        QFETCH(qint32, id);
        QFETCH(QString, text);
        QCOMPARE(myLoadResString(id), text);
        QVERIFY(boxes.isEmpty());
    }

    void makerRowsNameTheMaker()
    {
        using namespace MessageIds;
        for (qint32 id : {resCompanyName, resLegalNotice, resAddressCityState, resAddressCountry, resTrademark})
            QVERIFY2(!myLoadResString(id).isEmpty(), qPrintable(QString::number(id)));
        QVERIFY(myLoadResString(resCompanyName).contains(QLatin1String("Vantrell Halcyon")));
        QVERIFY(myLoadResString(resLegalNotice).startsWith(QStringLiteral(u"\u00A9 2003")));
        QVERIFY(!ToolsHost().isEmpty());
        QVERIFY(boxes.isEmpty());
    }

    void numbersFoundNowhere()
    {
        for (qint32 id : {MessageIds::resLast + 1, -1, 1000}) {
            // The whole list is compared below, so each number must give exactly one box; boxes
            // left from the number before would break that.
            boxes.clear();
            QCOMPARE(myLoadResString(id), QString());
            QCOMPARE(boxes,
                     QStringList{
                         QStringLiteral("error in myLoadResString: Resource with identifier '%1' not found").arg(id)});
        }
    }

    void moduleTextsComeFirst()
    {
        copyModule(FixturePath(QStringLiteral("Sample64.dll")), QStringLiteral("Quillsong_FRA.dll"));
        CurrentLangID = 1036;
        InitalizeLanguages();
        QVERIFY(LangModuleHandle > 0);
        QCOMPARE(myLoadResString(0), QStringLiteral("Construire"));
        // The module's text has 1300 characters. 1199 come back, which is what a buffer of 1200
        // units holds beside its terminator.
        QCOMPARE(myLoadResString(1), SampleLongText().left(1199));
        QCOMPARE(myLoadResString(2), QStringLiteral("&Create WAV File")); // empty in the module
        QCOMPARE(myLoadResString(3), QStringLiteral("(error):"));         // missing in the module
        QCOMPARE(myLoadResString(5), QStringLiteral(u"中文テキスト"));
        // Neither the module nor the built-in table has this number. The single box also shows
        // that falling back for messages 2 and 3 reported nothing.
        QCOMPARE(myLoadResString(MessageIds::resLast + 1), QString());
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().startsWith(QLatin1String("error in myLoadResString: ")));
    }

    void shippedModuleSwitchesTheTexts()
    {
        copyModule(ShippedModulePath(QStringLiteral("DEU")), QStringLiteral("Quillsong_DEU.dll"));
        CurrentLangID = 1031;
        InitalizeLanguages();
        QCOMPARE(myLoadResString(1), QStringLiteral("&Ändern..."));
        QCOMPARE(LoadedLanguages, QStringList{QStringLiteral("DEU")});
        QVERIFY(boxes.isEmpty());
    }

    // With CurrentLangID at 0 the first call takes the user's default. The second finds 1036
    // already set and keeps it, though the folder has no French module.
    void adoptsTheUserLanguageOnce()
    {
        InitalizeLanguages();
        QCOMPARE(CurrentLangID, 1033); // the test runs under en_US
        CurrentLangID = 1036;
        InitalizeLanguages();
        QCOMPARE(CurrentLangID, 1036);
    }

    void moduleListFollowsTheRules()
    {
        copyModule(ShippedModulePath(QStringLiteral("FRA")), QStringLiteral("QUILLSONG_fra.DLL"));
        copyModule(ShippedModulePath(QStringLiteral("FRA")), QStringLiteral("Quillsong_FRA.dll.bak"));
        copyModule(ShippedModulePath(QStringLiteral("DEU")), QStringLiteral("Quillsong_DEU.dll"));
        touch(QStringLiteral("Quillsong"));
        touch(QStringLiteral("Quillsong.exe"));
        touch(QStringLiteral("Other_ESN.dll"));
        touch(QStringLiteral("Quillsong_ENX.txt"));
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("Quillsong_ITA.dll"))); // a folder, not a file
        QVERIFY(QDir(folder->path()).mkpath(QStringLiteral("sub/Quillsong_NLD.dll")));

        CurrentLangID = 1031;
        InitalizeLanguages();

        QStringList expected;
        // The code is the three characters before ".dll": "Quillsong_DEU.dll" has 17 characters,
        // so mid(10, 3) gives "DEU". Upper case turns "fra" into "FRA".
        for (const QString &name : listedModuleNames())
            expected.append(name.mid(name.size() - 7, 3).toUpper());
        // Only the French and the German copy count; the others fail on the prefix, on the ending,
        // by being a folder or by lying in a subfolder.
        QCOMPARE(expected.size(), 2);
        QCOMPARE(LoadedLanguages, expected);
        // Found without regard to case, QUILLSONG_fra.DLL is the French module.
        QVERIFY(LoadedLanguages.contains(QStringLiteral("FRA")));
        QVERIFY(LoadedLanguages.contains(QStringLiteral("DEU")));
        QCOMPARE(GetLanguageNameFromCode(QStringLiteral("FRA")), QStringLiteral("French (France)"));
        QCOMPARE(GetLanguageNameFromCode(QStringLiteral("DEU")), QStringLiteral("German (Germany)"));
        QVERIFY(boxes.isEmpty());
    }

    void everyListedModuleLoads_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"Quillsong_FRA.dll", "Quillsong_FRA.DLL", "quillsong_fra.dll", "QUILLSONG_Fra.Dll"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Whatever the case of its name, a module that the list finds is the one the language loads.
    void everyListedModuleLoads()
    {
        QFETCH(QString, name);
        copyModule(ShippedModulePath(QStringLiteral("FRA")), name);
        CurrentLangID = 1031;
        InitalizeLanguages();
        // German is wanted but only a French module is there: it is listed, not loaded.
        QCOMPARE(LangModuleHandle, 0);
        QCOMPARE(LoadedLanguages.size(), 1);

        // Goes from the listed code back to an ID, "FRA" to 1036, so the second call has to find
        // the same file again whatever the case of its name.
        CurrentLangID = CodeToLangID(LoadedLanguages.first());
        QCOMPARE(CurrentLangID, 1036);
        InitalizeLanguages();
        QVERIFY(LangModuleHandle > 0);
        QCOMPARE(myLoadResString(1), QStringLiteral("&Parcourir..."));
        QVERIFY(boxes.isEmpty());
    }

    void exactNameComesFirst()
    {
        // Two files that differ only in case: the one of exactly the module's name is loaded.
        copyModule(ShippedModulePath(QStringLiteral("DEU")), QStringLiteral("quillsong_fra.dll"));
        // The contents tell the files apart: "&Ändern..." below would mean the lower-case one was
        // read. Both copies can exist only on a case-sensitive file system.
        copyModule(ShippedModulePath(QStringLiteral("FRA")), QStringLiteral("Quillsong_FRA.dll"));
        CurrentLangID = 1036;
        InitalizeLanguages();
        QCOMPARE(myLoadResString(1), QStringLiteral("&Parcourir..."));
    }

    // An ID's low ten bits are its primary language, and modules stand in for each other within
    // it: 2058 is 2 * 1024 + 10 and 3082 is 3 * 1024 + 10, both Spanish. ENX is 33801, or 33 *
    // 1024 + 9, so it shares English's 9 and needs an exception of its own. In the modules column
    // "ESM<-DEU" means the shipped DEU module copied in under the code ESM.
    void sameLanguageStandsIn_data()
    {
        QTest::addColumn<qint32>("langId");
        QTest::addColumn<QStringList>("modules"); // file code <- shipped module
        QTest::addColumn<qint32>("taken");        // the current language afterwards
        QTest::addColumn<QString>("browse");      // text 1 afterwards
        // Every shipped language, as the build's list names them.
        const QStringList shipped = QStringLiteral(QUILLSONG_LANGUAGE_CODES).split(QLatin1Char(','));
        QTest::newRow("es_MX takes Spanish") << 2058 << shipped << 3082 << QStringLiteral("&Buscar...");
        QTest::newRow("fr_CA takes French") << 3084 << shipped << 1036 << QStringLiteral("&Parcourir...");
        QTest::newRow("de_AT takes German") << 3079 << shipped << 1031 << QStringLiteral("&Ändern...");
        QTest::newRow("es_CL, without a code, takes Spanish")
            << 13322 << shipped << 3082 << QStringLiteral("&Buscar...");
        QTest::newRow("en_GB takes US English") << 2057 << shipped << 1033 << QStringLiteral("&Browse...");
        // The exact code stays first: a module of it is taken even where the main one is present.
        QTest::newRow("exact ESM before ESN") << 2058 << QStringList{QStringLiteral("ESN"), QStringLiteral("ESM<-DEU")}
                                              << 2058 << QStringLiteral("&Ändern...");
        // Another country's module when the main one is missing.
        QTest::newRow("fr_CA takes Belgian French")
            << 3084 << QStringList{QStringLiteral("FRB<-FRA"), QStringLiteral("DEU")} << 2060
            << QStringLiteral("&Parcourir...");
        // TTY English is chosen, never stood in with.
        QTest::newRow("en_GB with only TTY English")
            << 2057 << QStringList{QStringLiteral("ENX")} << 2057 << QStringLiteral("&Browse...");
        QTest::newRow("no German module") << 3079 << QStringList{QStringLiteral("FRA"), QStringLiteral("ESN")} << 3079
                                          << QStringLiteral("&Browse...");
        QTest::newRow("Korean has none") << 1042 << shipped << 1042 << QStringLiteral("&Browse...");
    }

    void sameLanguageStandsIn()
    {
        QFETCH(qint32, langId);
        QFETCH(QStringList, modules);
        QFETCH(qint32, taken);
        QFETCH(QString, browse);
        for (const QString &module : modules) {
            // Without an arrow the split gives one part, which is then both first and last: "ESN"
            // is copied as ESN, "FRB<-FRA" puts the French module under FRB.
            const QStringList parts = module.split(QStringLiteral("<-"));
            copyModule(ShippedModulePath(parts.last()),
                       QStringLiteral("Quillsong_") + parts.first() + QStringLiteral(".dll"));
        }
        CurrentLangID = langId;
        InitalizeLanguages();
        QCOMPARE(CurrentLangID, taken);
        // Every row but those that keep the built-in texts loads a module.
        const bool builtIn = taken == langId && browse == QStringLiteral("&Browse...");
        // Both halves of the condition are needed. US English for en_GB shows the same
        // "&Browse..." as the built-in table, but the ID moved to 1033; the exact ESM row keeps
        // its ID, but its text is German.
        QCOMPARE(LangModuleHandle > 0, !builtIn);
        QCOMPARE(myLoadResString(1), browse);
        // The list covers the modules in the folder, loaded or not.
        QCOMPARE(LoadedLanguages.size(), modules.size());
        QVERIFY(boxes.isEmpty());
    }

    void noModules()
    {
        touch(QStringLiteral("Quillsong_FRA.dll.bak"));
        CurrentLangID = 1036;
        InitalizeLanguages();
        QCOMPARE(LangModuleHandle, 0);
        // With nothing found the list holds one empty string; it is not an empty list.
        QCOMPARE(LoadedLanguages, QStringList{QString()});
        QCOMPARE(myLoadResString(1), QStringLiteral("&Browse..."));
        QVERIFY(boxes.isEmpty());
    }

    void brokenModuleIsNoError()
    {
        QFile broken(folder->filePath(QStringLiteral("Quillsong_FRA.dll")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file has the "MZ" start of a Windows executable and then only 'Z' bytes. The header
        // offset at 0x3C thus reads 0x5A5A5A5A, far past the 4098 bytes of the file.
        broken.write(QByteArray(4096, 'Z').prepend("MZ"));
        // Close before loading, so that the buffered bytes are in the file.
        broken.close();
        CurrentLangID = 1036;
        InitalizeLanguages();
        QCOMPARE(LangModuleHandle, 0);
        // Listing goes by the name alone, so a file that cannot be loaded still appears.
        QCOMPARE(LoadedLanguages, QStringList{QStringLiteral("FRA")});
        QCOMPARE(myLoadResString(1), QStringLiteral("&Browse..."));
        QVERIFY(boxes.isEmpty());
    }

    void releasesBeforeReloading()
    {
        copyModule(ShippedModulePath(QStringLiteral("FRA")), QStringLiteral("Quillsong_FRA.dll"));
        CurrentLangID = 1036;
        InitalizeLanguages();
        // Kept aside because the next call overwrites the global.
        const qint32 first = LangModuleHandle;
        QVERIFY(first > 0);
        InitalizeLanguages();
        QVERIFY(LangModuleHandle > 0);
        // The second load gets a new number. If numbers were reused at once, the check on the old
        // handle below would read the new module.
        QVERIFY(LangModuleHandle != first);
        char16_t buffer[8];
        QCOMPARE(LoadStringFromLibrary(first, 1, buffer, 8), 0); // the first load was released
        QCOMPARE(myLoadResString(1), QStringLiteral("&Parcourir..."));
    }

    void unreadableFolderIsReported()
    {
        // This directory is never created. Unlike an empty folder in noModules, one that cannot be
        // read gives a box, though the list looks the same.
        SetProgramFolder(folder->filePath(QStringLiteral("gone")));
        CurrentLangID = 1036;
        InitalizeLanguages();
        QCOMPARE(LangModuleHandle, 0);
        QCOMPARE(LoadedLanguages, QStringList{QString()});
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().startsWith(QLatin1String("Error in InitalizeLanguages: ")));
    }

    void moduleCountOverflows()
    {
        // One file more than the list can take. The five-digit numbers keep the names distinct,
        // and each file closes at the end of its pass, so few are open at once.
        for (int i = 0; i < 32769; ++i) {
            QFile file(folder->filePath(QStringLiteral("Quillsong_%1.dll").arg(i, 5, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        CurrentLangID = 1036;
        InitalizeLanguages();
        // 32768 entries fill the indexes 0 to 32767, the top of a signed 16-bit number. The next
        // file reports the overflow, and the entries gathered so far stay.
        QCOMPARE(LoadedLanguages.size(), 32768);
        QCOMPARE(boxes, QStringList{QStringLiteral("Error in InitalizeLanguages: Overflow")});
    }

    void languageNames()
    {
        QCOMPARE(GetLanguageName(33801), QStringLiteral("English (TTY/TDD)"));
        QCOMPARE(GetLanguageName(1036), QStringLiteral("French (France)"));
        // An unknown ID gives this text instead of an empty name.
        QCOMPARE(GetLanguageName(12345), QStringLiteral("(error)"));
        QCOMPARE(GetLanguageNameFromCode(QStringLiteral("ENX")), QStringLiteral("English (TTY/TDD)"));
        QCOMPARE(GetLanguageNameFromCode(QStringLiteral("ESN")), QStringLiteral("Spanish (Spain, International Sort)"));
    }

    void fontRule_data()
    {
        QTest::addColumn<qint32>("langId");
        QTest::addColumn<QString>("face");
        QTest::newRow("Korean") << 1042 << QStringLiteral(u"\uAD74\uB9BC");
        QTest::newRow("Chinese (Taiwan)") << 1028 << QStringLiteral(u"\u65B0\u7D30\u660E\u9AD4");
        QTest::newRow("Japanese") << 1041 << QStringLiteral(u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
        QTest::newRow("Chinese (PRC)") << 2052 << QStringLiteral(u"\u5B8B\u4F53");
        // Asked for at run time, since the desktop's face differs between machines.
        const QString desktopFace = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        QTest::newRow("French") << 1036 << desktopFace;
        QTest::newRow("none yet") << 0 << desktopFace;
    }

    // ApplyLanguageFont goes by CurrentLangID alone, so no module is loaded. It replaces the
    // family in place; size, weight and underline are set beforehand to show that they survive.
    void fontRule()
    {
        QFETCH(qint32, langId);
        QFETCH(QString, face);
        CurrentLangID = langId;
        QFont font(QStringLiteral("Sans Serif"), 13, QFont::Bold);
        font.setUnderline(true);
        ApplyLanguageFont(font);
        QCOMPARE(font.family(), face);
        QCOMPARE(font.pointSize(), 13);
        QCOMPARE(font.weight(), QFont::Bold);
        QVERIFY(font.underline());
    }

    // InitalizeLanguages reaches the widgets through the seams that initTestCase installed.
    // Neither window is ever shown, so being visible is no condition.
    void fontsOfEveryOpenWindow()
    {
        QMainWindow window;
        QFont windowFont(QStringLiteral("Serif"), 11);
        window.setFont(windowFont);
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        auto *label = new QLabel(QStringLiteral("label"));
        auto *button = new QPushButton(QStringLiteral("button"));
        auto *frame = new QGroupBox(QStringLiteral("frame"));
        auto *edit = new QLineEdit(frame);
        auto *browser = new QTextBrowser;
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(frame);
        layout->addWidget(browser);
        window.setCentralWidget(central);
        QMenu *menu = window.menuBar()->addMenu(QStringLiteral("File"));
        const QString menuFace = menu->font().family();
        QWidget hiddenWindow;
        auto *hiddenLabel = new QLabel(QStringLiteral("hidden"), &hiddenWindow);

        // The folder has no Korean module, yet the face changes: it follows the language ID, not a
        // loaded module.
        CurrentLangID = 1042;
        InitalizeLanguages();

        const QString gulim = QStringLiteral(u"\uAD74\uB9BC");
        for (QWidget *control : QList<QWidget *>{label, button, frame, edit, hiddenLabel})
            QCOMPARE(control->font().family(), gulim);
        // The label inherited 11 points from the window's font, and only its family was replaced.
        QCOMPARE(label->font().pointSize(), 11);
        QCOMPARE(window.font(), windowFont);
        QCOMPARE(menu->font().family(), menuFace);
        // The page browser has no font of its own set; it only follows its parent, like any child.
        QVERIFY(!browser->testAttribute(Qt::WA_SetFont));

        CurrentLangID = 1036;
        InitalizeLanguages();
        // Back from Korean, the controls show the desktop's interface face again, not an empty name.
        const QString desktopFace = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        // An empty desktop face would let the comparison below pass on an empty name.
        QVERIFY(!desktopFace.isEmpty());
        QCOMPARE(button->font().family(), desktopFace);
    }
};

// The widgets and the font database need the application object that this main creates before the
// tests run. The .moc include is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(ModLocalizeTest)
#include "LocalizerTest.moc"
