// A user whose language is Korean: no language code, so the module named with "ERROR" is looked
// for, and the controls get the Korean face. Runs under LC_ALL=ko_KR.UTF-8.
#include "localization/LanguageCodes.h"
#include "localization/Localizer.h"
#include "ModuleFiles.h"
#include "gui/platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "gui/WindowSeams.h"
#include "localization/WindowsLanguageIds.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

class ModLocalizeKoreanTest : public QObject {
    Q_OBJECT

private slots:
    // The window program's seams, as it installs them: a language switch sets the windows' fonts.
    void initTestCase() { InstallWindowSeams(); }

    void koreanUser()
    {
        QStringList boxes;
        platform::ScopedSeamHandler recordBoxes(platform::SetMessageBoxHandler,
                                                [&](const platform::MessageBoxCall &call) {
                                                    boxes.append(call.text);
                                                    return platform::MbAnswerOk;
                                                });
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        SetProgramFolder(folder.path());
        // Any module will do under that name: it shows which file was looked for.
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("Sample32.dll")),
                            folder.filePath(QStringLiteral("Quillsong_ERROR.dll"))));

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(QStringLiteral("label"));
        auto *button = new QPushButton(QStringLiteral("button"));
        layout->addWidget(label);
        layout->addWidget(button);

        QCOMPARE(UserDefaultLangID(), 1042);
        QCOMPARE(CurrentLangID, 0);
        InitalizeLanguages();
        QCOMPARE(CurrentLangID, 1042);
        QCOMPARE(LangIDToCode(CurrentLangID), QStringLiteral("ERROR"));
        QVERIFY(LangModuleHandle > 0);
        // The module has no Korean, no French-like match and nothing neutral: its lowest language, German.
        QCOMPARE(myLoadResString(0), QStringLiteral("Erstellen"));
        // Only the three letters before ".dll" count as the code.
        QCOMPARE(LoadedLanguages, QStringList{QStringLiteral("ROR")});
        QCOMPARE(label->font().family(), QStringLiteral(u"\uAD74\uB9BC"));
        QCOMPARE(button->font().family(), QStringLiteral(u"\uAD74\uB9BC"));
        QVERIFY(boxes.isEmpty());
        SetProgramFolder(QString());
    }
};

QTEST_MAIN(ModLocalizeKoreanTest)
#include "LocalizerKoreanTest.moc"
