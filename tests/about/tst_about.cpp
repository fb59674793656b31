// The About window: its controls and texts, the version label, the language menu built from the
// modules beside the program, and the language switch over every open window, with real modules.
#include "gui/AboutWindow.h"
#include "gui/HelpWindow.h"
#include "gui/KeyboardAccess.h"
#include "localization/LanguageCodes.h"
#include "localization/Localizer.h"
#include "gui/MainWindow.h"
#include "gui/platform/MessageBox.h"
#include "platform/ProgramFolder.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

// A window of the program that takes part in the switch only by offering <name>_Auto_Init.
class frmOther : public QWidget {
    Q_OBJECT
public:
    frmOther() { setObjectName(u"frmOther"_s); }
    Q_INVOKABLE void frmOther_Auto_Init()
    {
        setWindowTitle(myLoadResString(13));
        cursorDuringSwitch = AboutWindow::Loaded() ? AboutWindow::Loaded()->cursor().shape() : Qt::BlankCursor;
    }
    Qt::CursorShape cursorDuringSwitch = Qt::BlankCursor;
};

namespace {

QString ShippedModule(const QString &code)
{
    return qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + u"/Quillsong_"_s + code + u".dll"_s;
}

struct MenuEntry {
    QString caption;
    QString tag;
    bool operator==(const MenuEntry &) const = default;
};

QAction *MenuItemOf(const AboutWindow *about, qint32 langId)
{
    for (QAction *item : about->mnuLanguageList) {
        if (item->data().toString() == u' ' + QString::number(langId))
            return item;
    }
    return nullptr;
}

QList<MenuEntry> Entries(const AboutWindow *about)
{
    QList<MenuEntry> entries;
    for (const QAction *item : about->mnuLanguageList)
        entries.append({item->text(), item->data().toString()});
    return entries;
}

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
template <> char *toString(const MenuEntry &entry)
{
    return qstrdup(qPrintable(entry.caption + u" / '"_s + entry.tag + u'\''));
}
} // namespace QTest
QT_END_NAMESPACE

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlsAndVersion();
    void firstOpeningKeepsBuiltInTexts();
    void languageMenu_data();
    void languageMenu();
    void okHidesCloseUnloads();
    void helpMenuOpensAbout();
    void switchToFrench();
    void switchSetsTheLanguageFonts();
    void qtTextsFollowTheLanguage_data();
    void qtTextsFollowTheLanguage();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();

private:
    // A program folder of its own with the given modules and help pages.
    void makeProgramFolder(const QStringList &codes, const QStringList &pages = {});
    std::unique_ptr<QTemporaryDir> m_folder;
    QList<platform::MessageBoxCall> m_boxes;
};

void TestAbout::init()
{
    m_boxes.clear();
    platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &call) {
        m_boxes.append(call);
        return platform::MbAnswerOk;
    });
}

void TestAbout::cleanup()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
    // Back to the state of a program that has just started.
    CurrentLangID = 0;
    InitalizeLanguages(); // releases the module of the test folder...
    SetProgramFolder(QString());
    CurrentLangID = 0;
    LangModuleHandle = 0;
    LoadedLanguages.clear();
    m_folder.reset();
    platform::SetMessageBoxHandler({});
}

void TestAbout::makeProgramFolder(const QStringList &codes, const QStringList &pages)
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    for (const QString &code : codes) {
        const QString source = ShippedModule(code);
        QVERIFY2(QFile::copy(source, m_folder->filePath(u"Quillsong_"_s + code + u".dll"_s)), qPrintable(source));
    }
    for (const QString &page : pages) {
        QFile file(m_folder->filePath(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body>" + page.toUtf8() + "</body></html>");
    }
    SetProgramFolder(m_folder->path());
}

void TestAbout::controlsAndVersion()
{
    makeProgramFolder({});
    AboutWindow *about = AboutWindow::ShowAbout(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(about));

    QCOMPARE(about->lblVersion->text(), u" 1.0 Build  6"_s);
    QCOMPARE(AboutWindow::VersionLabelText(12, 34, 567), u" 12.34 Build  567"_s);

    // Every text from the built-in table, no module being loaded.
    QCOMPARE(about->windowTitle(), u"Quillsong"_s);
    QCOMPARE(about->cmdOK->text(), u"OK"_s);
    QCOMPARE(about->lblChangeLanguage->text(), u"Change Language"_s);
    QCOMPARE(about->lblVersionTitle->text(), u"Version:"_s);
    QCOMPARE(about->mnuSelectLanguage->title(), u"Select Language"_s);
    QCOMPARE(about->lblCopyright->text(), myLoadResString(17));
    QCOMPARE(about->lblTrademark->text(), myLoadResString(37));
    QCOMPARE(about->lblVantrellAddress1->text(), myLoadResString(15));
    QCOMPARE(about->lblVantrellAddress2->text(), myLoadResString(29));
    QCOMPARE(about->lblVantrellAddress3->text(), myLoadResString(35));

    // Places and sizes at the designed twips; the pictures at the size of the logos.
    const double dpi = about->logicalDpiX();
    auto px = [dpi](float twips) { return PixelsFromTwips(twips, dpi); };
    QCOMPARE(about->size(), QSize(px(6090), px(3285)));
    QCOMPARE(about->lblChangeLanguage->geometry(), QRect(px(180), px(1860), px(2895), px(195)));
    QCOMPARE(about->cmdOK->geometry(), QRect(px(4680), px(2760), px(1275), px(375)));
    QCOMPARE(about->picHalcyonLogo->geometry(), QRect(px(180), px(60), 146, 58));
    QCOMPARE(about->picVantrellLogo->geometry(), QRect(px(60), px(2280), 104, 62));
    QCOMPARE(about->picHalcyonLogo->pixmap().size(), QSize(146, 58));
    QCOMPARE(about->picVantrellLogo->pixmap().size(), QSize(104, 62));
    QVERIFY(!about->picHalcyonLogo->pixmap().hasAlphaChannel());

    QVERIFY(about->lblVersionTitle->font().bold());
    QVERIFY(about->lblVersionTitle->alignment() & Qt::AlignRight);
    QVERIFY(about->lblChangeLanguage->font().underline());
    QCOMPARE(about->lblChangeLanguage->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(!(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!about->windowIcon().isNull());
    QCOMPARE(QApplication::focusWidget(), about->cmdOK);
    QCOMPARE(m_boxes.size(), 0);
}

void TestAbout::firstOpeningKeepsBuiltInTexts()
{
    // The user's language (English, United States) has a module: the first opening loads it, but
    // the About window's own texts were set before that. The module here tells its texts apart.
    makeProgramFolder({u"FRA"_s});
    QVERIFY(QFile::copy(QStringLiteral(TEST_ENU_MODULE), m_folder->filePath(u"Quillsong_ENU.dll"_s)));
    AboutWindow *about = AboutWindow::ShowAbout(nullptr);
    QCOMPARE(CurrentLangID, 1033);
    QVERIFY(LangModuleHandle != 0);
    QCOMPARE(about->cmdOK->text(), u"OK"_s);
    QCOMPARE(about->lblChangeLanguage->text(), u"Change Language"_s);
    QCOMPARE(myLoadResString(26), u"OK [ENU module]"_s);
    QCOMPARE(myLoadResString(2), u"&Create WAV File"_s); // not in the module: built in
}

void TestAbout::languageMenu_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QList<MenuEntry>>("entries");
    const MenuEntry none{u"No loaded languages"_s, u"1033"_s};
    QTest::newRow("no module") << QStringList{} << QList<MenuEntry>{none};
    QTest::newRow("one module") << QStringList{u"FRA"_s} << QList<MenuEntry>{none};
    QTest::newRow("ENU and FRA") << QStringList{u"ENU"_s, u"FRA"_s}
                                 << QList<MenuEntry>{{u"English (United States)"_s, u" 1033"_s},
                                                     {u"French (France)"_s, u" 1036"_s}};
    QTest::newRow("ENU and ENX") << QStringList{u"ENU"_s, u"ENX"_s}
                                 << QList<MenuEntry>{{u"English (United States)"_s, u" 1033"_s},
                                                     {u"English (TTY/TDD)"_s, u" 33801"_s}};
}

void TestAbout::languageMenu()
{
    QFETCH(QStringList, codes);
    QFETCH(QList<MenuEntry>, entries);
    makeProgramFolder(codes);

    AboutWindow *about = AboutWindow::ShowAbout(nullptr);
    QList<MenuEntry> shown = Entries(about);
    // The menu follows the folder listing, whose order is the file system's.
    QCOMPARE(shown.size(), entries.size());
    for (qsizetype i = 0; i < LoadedLanguages.size() && entries.size() > 1; ++i)
        QCOMPARE(shown.at(i).tag, u' ' + QString::number(CodeToLangID(LoadedLanguages.at(i))));
    std::sort(shown.begin(), shown.end(), [](const MenuEntry &a, const MenuEntry &b) { return a.tag < b.tag; });
    std::sort(entries.begin(), entries.end(), [](const MenuEntry &a, const MenuEntry &b) { return a.tag < b.tag; });
    QCOMPARE(shown, entries);
    QCOMPARE(about->mnuSelectLanguage->actions().size(), entries.size());
    QVERIFY(!about->mnuSelectLanguage->isVisible());

    // Clicking the link pops the menu up.
    QTest::mouseClick(about->lblChangeLanguage, Qt::LeftButton);
    QTRY_VERIFY(about->mnuSelectLanguage->isVisible());
    about->mnuSelectLanguage->hide();
    // So do the keyboard, after OK in the tab order, and a screen reader's Press action.
    QCOMPARE(about->lblChangeLanguage->focusPolicy(), Qt::StrongFocus);
    QWidget *next = about->cmdOK->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    QCOMPARE(next, about->lblChangeLanguage);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(about->lblChangeLanguage, key);
        QTRY_VERIFY(about->mnuSelectLanguage->isVisible());
        about->mnuSelectLanguage->hide();
    }
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(about->lblChangeLanguage);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), about->lblChangeLanguage->text());
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(about->mnuSelectLanguage->isVisible());
    about->mnuSelectLanguage->hide();

    // The single entry switches to 1033; with no module for it every text stays built in.
    if (entries.size() == 1) {
        about->mnuLanguageList.at(0)->trigger();
        QCOMPARE(CurrentLangID, 1033);
        QCOMPARE(LangModuleHandle, 0);
        QCOMPARE(about->cmdOK->text(), u"OK"_s);
        QCOMPARE(about->lblChangeLanguage->text(), u"Change Language"_s);
    }
    QCOMPARE(m_boxes.size(), 0);
}

void TestAbout::okHidesCloseUnloads()
{
    makeProgramFolder({u"ENU"_s, u"FRA"_s});
    MainWindow main;
    main.show();
    QPointer<AboutWindow> about = AboutWindow::ShowAbout(&main);
    QCOMPARE(QApplication::activeModalWidget(), about.data());
    QCOMPARE(about->mnuLanguageList.size(), 2);

    // OK hides and keeps it, with its menu, for the next opening.
    QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    QVERIFY(!about->isVisible());
    QVERIFY(!about.isNull());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QFile::remove(m_folder->filePath(u"Quillsong_FRA.dll"_s));
    QCOMPARE(AboutWindow::ShowAbout(&main), about.data());
    QCOMPARE(about->mnuLanguageList.size(), 2);

    // The close box unloads it; the next opening builds the menu afresh.
    about->close();
    QTRY_VERIFY(about.isNull());
    AboutWindow *again = AboutWindow::ShowAbout(&main);
    QCOMPARE(Entries(again), (QList<MenuEntry>{{u"No loaded languages"_s, u"1033"_s}}));
}

void TestAbout::helpMenuOpensAbout()
{
    makeProgramFolder({}, {u"Quillsong_ENU.htm"_s});
    MainWindow main;
    main.show();
    main.mnuAbout->trigger();
    QVERIFY(AboutWindow::Loaded() != nullptr);
    QVERIFY(AboutWindow::Loaded()->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), AboutWindow::Loaded());
    QCOMPARE(AboutWindow::Loaded()->parentWidget(), &main);
    AboutWindow::Loaded()->cmdOK->click();

    main.mnuHelp->trigger();
    QVERIFY(HelpWindow::Loaded() != nullptr);
    QVERIFY(HelpWindow::Loaded()->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestAbout::switchToFrench()
{
    makeProgramFolder({u"ENU"_s, u"FRA"_s}, {u"Quillsong_ENU.htm"_s, u"Quillsong_FRA.htm"_s});
    MainWindow main;
    main.frmMain_Auto_Init();
    main.show();
    main.txtOutputFileName->setText(u"/somewhere/else.wav"_s);
    HelpWindow *help = HelpWindow::ShowHelp();
    const QUrl page = help->browserHelp->source();
    QCOMPARE(page.fileName(), u"Quillsong_ENU.htm"_s);
    frmOther other; // takes part by its operation's name alone
    QWidget plain;  // has no such operation: skipped without a word
    plain.setObjectName(u"frmPlain"_s);

    AboutWindow *about = AboutWindow::ShowAbout(&main);
    qsizetype french = -1;
    for (qsizetype i = 0; i < about->mnuLanguageList.size(); ++i) {
        if (about->mnuLanguageList.at(i)->data().toString() == u" 1036"_s)
            french = i;
    }
    QVERIFY(french >= 0);
    about->mnuLanguageList.at(french)->trigger();

    QCOMPARE(CurrentLangID, 1036);
    QVERIFY(LangModuleHandle != 0);
    // The main window, from the French module, and its output file name back at the default.
    QCOMPARE(main.cmdBrowse->text(), u"&Parcourir..."_s);
    QCOMPARE(main.cmdConstructWavFromString->text(), u"&Créer le fichier"_s);
    QCOMPARE(main.frameDiagnosticOutput->title(), u"Sortie de diagnostic"_s);
    QCOMPARE(main.frameFileName->title(), u"Nom du fichier de sortie"_s);
    // Menus keep the module's words, with access keys given as they are shown.
    QCOMPARE(WithoutAccessKey(main.mainHelp->title()), u"Aide"_s);
    QCOMPARE(WithoutAccessKey(main.mnuAbout->text()), u"À propos"_s);
    QCOMPARE(WithoutAccessKey(main.mnuCheckForUpdatedVersion->text()), u"Rechercher une nouvelle version"_s);
    for (const QAction *item : main.mainHelp->actions() + main.mnuFile->actions() + main.menuBar()->actions())
        QVERIFY2(item->isSeparator() || !QKeySequence::mnemonic(item->text()).isEmpty(), qPrintable(item->text()));
    QCOMPARE(main.windowTitle(), myLoadResString(32));
    QCOMPARE(main.txtOutputFileName->text(), MainWindow::DefaultOutputFileName());
    // The About window.
    QCOMPARE(about->lblChangeLanguage->text(), u"Changer de langue"_s);
    QCOMPARE(about->lblVersionTitle->text(), u"Version :"_s);
    QCOMPARE(about->mnuSelectLanguage->title(), u"Choisir la langue"_s);
    QCOMPARE(about->lblTrademark->text(), u"Quillsong et knotwell sont des marques de Vantrell Halcyon Software."_s);
    QCOMPARE(about->lblVantrellAddress3->text(), u"États-Unis"_s);
    // What the switch leaves alone: the version label and the menu's platform names.
    QCOMPARE(about->lblVersion->text(), u" 1.0 Build  6"_s);
    QCOMPARE(about->mnuLanguageList.at(french)->text(), u"French (France)"_s);
    // The help window gets its caption again and keeps its page.
    QCOMPARE(help->windowTitle(), myLoadResString(32));
    QCOMPARE(help->browserHelp->source(), page);
    QCOMPARE(other.windowTitle(), u"Changer de langue"_s);
    QCOMPARE(other.cursorDuringSwitch, Qt::WaitCursor);
    QCOMPARE(about->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_boxes.size(), 0);

    // A help window opened now shows the French page.
    help->close();
    QTRY_VERIFY(HelpWindow::Loaded() == nullptr);
    QCOMPARE(HelpWindow::ShowHelp()->browserHelp->source().fileName(), u"Quillsong_FRA.htm"_s);
}

void TestAbout::switchSetsTheLanguageFonts()
{
    // A module named for Japanese brings the Japanese face to every control of every window.
    makeProgramFolder({u"ENU"_s, u"FRA"_s});
    QVERIFY(QFile::copy(ShippedModule(u"FRA"_s), m_folder->filePath(u"Quillsong_JPN.dll"_s)));
    MainWindow main;
    main.show();
    HelpWindow::ShowHelp();
    AboutWindow *about = AboutWindow::ShowAbout(&main);
    QAction *japanese = nullptr;
    for (QAction *item : about->mnuLanguageList) {
        if (item->data().toString() == u" 1041"_s)
            japanese = item;
    }
    if (japanese == nullptr)
        QFAIL("no Japanese entry in the language menu");
    japanese->trigger();

    const QString gothic = QStringLiteral(u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
    QCOMPARE(main.cmdBrowse->font().family(), gothic);
    QCOMPARE(main.txtDiag->font().family(), gothic);
    QCOMPARE(about->cmdOK->font().family(), gothic);
    QCOMPARE(about->lblChangeLanguage->font().family(), gothic);
    QVERIFY(about->lblChangeLanguage->font().underline()); // only the face changes
    QVERIFY(about->lblVersionTitle->font().bold());

    // And back to French: the face goes back to the default one.
    for (QAction *item : about->mnuLanguageList) {
        if (item->data().toString() == u" 1036"_s)
            item->trigger();
    }
    QVERIFY(main.cmdBrowse->font().family() != gothic);
    QVERIFY(about->cmdOK->font().family() != gothic);
}

void TestAbout::qtTextsFollowTheLanguage_data()
{
    QTest::addColumn<qint32>("langId");
    QTest::addColumn<QStringList>("texts"); // Cancel, Look in, File name, Save
    const QStringList english{u"Cancel"_s, u"Look in:"_s, u"File name:"_s, u"Save"_s};
    QTest::newRow("French") << 1036
                            << QStringList{u"Annuler"_s, u"Voir dans :"_s, u"Nom de fichier :"_s, u"Enregistrer"_s};
    QTest::newRow("German") << 1031 << QStringList{u"Abbrechen"_s, u"Suchen in:"_s, u"Dateiname:"_s, u"Speichern"_s};
    QTest::newRow("Spanish") << 3082 << QStringList{u"Cancelar"_s, u"Ver en:"_s, u"Nombre de fichero:"_s, u"Guardar"_s};
    QTest::newRow("TTY English") << 33801 << english;
    QTest::newRow("US English") << 1033 << english;
}

// The standard buttons of the message boxes and the Save As dialog speak the chosen language, and
// go back to English with US English.
void TestAbout::qtTextsFollowTheLanguage()
{
    QFETCH(qint32, langId);
    QFETCH(QStringList, texts);
    auto shownTexts = [] {
        QMessageBox box(QMessageBox::NoIcon, QString(), u"?"_s, QMessageBox::Ok | QMessageBox::Cancel);
        // The Save As dialog as the program opens it; the platform here has only Qt's own.
        QFileDialog dialog(nullptr, u"title"_s);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const auto *buttons = dialog.findChild<QDialogButtonBox *>(u"buttonBox"_s);
        const auto *lookIn = dialog.findChild<QLabel *>(u"lookInLabel"_s);
        const auto *fileName = dialog.findChild<QLabel *>(u"fileNameLabel"_s);
        if (buttons == nullptr || lookIn == nullptr || fileName == nullptr)
            return QStringList{u"(the dialog has changed its parts)"_s};
        return QStringList{box.button(QMessageBox::Cancel)->text(), lookIn->text(), fileName->text(),
                           buttons->button(QDialogButtonBox::Save)->text()}
            .replaceInStrings(u"&"_s, QString());
    };

    makeProgramFolder({u"ENU"_s, u"FRA"_s, u"DEU"_s, u"ESN"_s, u"ENX"_s});
    AboutWindow *about = AboutWindow::ShowAbout(nullptr);
    QCOMPARE(CurrentLangID, 1033); // the test's locale
    QAction *chosen = MenuItemOf(about, langId);
    QVERIFY(chosen != nullptr);
    chosen->trigger();
    QCOMPARE(CurrentLangID, langId);
    QCOMPARE(shownTexts(), texts);

    // And back: US English is always in the menu.
    MenuItemOf(about, 1033)->trigger();
    QCOMPARE(CurrentLangID, 1033);
    QVERIFY(LangModuleHandle != 0);
    QCOMPARE(shownTexts(), (QStringList{u"Cancel"_s, u"Look in:"_s, u"File name:"_s, u"Save"_s}));
    QCOMPARE(m_boxes.size(), 0);
}

void TestAbout::captionsFitTheirControls_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint32>("langId");
    QTest::newRow("built-in English") << QString() << 1033;
    QTest::newRow("US English") << u"ENU"_s << 1033;
    QTest::newRow("French") << u"FRA"_s << 1036;
    QTest::newRow("German") << u"DEU"_s << 1031;
    QTest::newRow("Spanish") << u"ESN"_s << 3082;
    QTest::newRow("TTY English") << u"ENX"_s << 33801;
}

// The controls keep their designed sizes in every language, so every shipped text must fit them,
// with a few pixels to spare: a caption that only just fits is cut off by the next font a desktop
// chooses, and is what a translator would be asked to shorten.
void TestAbout::captionsFitTheirControls()
{
    constexpr int kSpare = 4; // pixels
    QFETCH(QString, code);
    QFETCH(qint32, langId);
    makeProgramFolder(code.isEmpty() ? QStringList() : QStringList{code});
    CurrentLangID = langId;
    InitalizeLanguages();
    MainWindow main;
    main.frmMain_Auto_Init();
    main.show();
    AboutWindow *about = AboutWindow::ShowAbout(&main);
    QVERIFY(about != nullptr);
    QCOMPARE(CurrentLangID, langId);

    auto check = [&](const QWidget *control, const QString &text, int needed, int room) {
        if (qEnvironmentVariableIsSet("QUILLSONG_SHOW_CAPTION_ROOM"))
            qInfo("%s: %d of %d px: %s", qPrintable(control->objectName()), needed, room, qPrintable(text));
        QVERIFY2(needed + kSpare <= room,
                 qPrintable(u"%1: %2 px in %3 px: %4"_s.arg(control->objectName()).arg(needed).arg(room).arg(text)));
    };
    for (QWidget *window : QList<QWidget *>{&main, about}) {
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            // A label that names a control shows its access key underlined, not as "&".
            const QString text = label->buddy() != nullptr ? WithoutAccessKey(label->text()) : label->text();
            if (text.isEmpty() || label->wordWrap() || !label->pixmap().isNull())
                continue;
            check(label, text, label->fontMetrics().horizontalAdvance(text), label->contentsRect().width());
        }
        for (const QPushButton *button : window->findChildren<QPushButton *>()) {
            const QString text = QString(button->text()).remove(u'&');
            // The rectangle the style draws the caption in.
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            check(button, text, button->fontMetrics().horizontalAdvance(text), contents.width());
        }
        for (const QGroupBox *frame : window->findChildren<QGroupBox *>())
            check(frame, frame->title(), frame->fontMetrics().horizontalAdvance(frame->title()), frame->width());
    }
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
