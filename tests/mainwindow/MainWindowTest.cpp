// The main window: controls, captions, menus, focus, start-up, exit, layout, settings, output file
// choice and the clipboard, with every dialog and the end of the process answered by the seams.
#include "gui/AboutWindow.h"
#include "localization/Localizer.h"
#include "conversion/ConversionEngine.h"
#include "gui/MainWindow.h"
#include "gui/KeyboardAccess.h"
#include "gui/layout/MainWindowLayout.h"
#include "gui/SoundWindow.h"
#include "gui/platform/FileDialog.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/ProcessEnd.h"
#include "gui/platform/RemoteSession.h"
#include "gui/platform/RunningInstance.h"
#include "gui/Program.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"
#include "sound/LineListener.h"

#include <QAction>
#include <QAbstractScrollArea>
#include <QProgressBar>
#include <QLabel>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <sys/resource.h>

namespace {

// The folder is built from the same two parts the program is expected to use, the XDG_CONFIG_HOME
// variable and the executable's base name, so with /tmp/x and a base name of Quillsong it is
// /tmp/x/Quillsong. The variable is read at each call and nothing is created here.
QString storeFolder()
{
    const QString application = ExecutableBaseName();
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/') + application;
}

QString storeFile()
{
    return storeFolder() + QLatin1Char('/') + ExecutableBaseName() + QStringLiteral(".ini");
}

// Puts raw bytes in place of the whole settings file, bypassing the program's own writer, so a
// test can plant text the program would not store itself. The file object closes when the function
// returns, which makes the content visible to the load that follows. A failed open marks the test
// as failed but returns from this helper alone.
void writeStore(const QByteArray &content)
{
    QDir().mkpath(storeFolder());
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Gives the file as it stands on disk, for checks on exact spelling or on nothing having been
// written. A missing or unreadable file gives empty bytes, so it looks the same as an empty one.
QByteArray readStore()
{
    QFile file(storeFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString stored(const QString &key)
{
    return GetSetting(ExecutableBaseName(), QStringLiteral("Settings"), key, QStringLiteral("<none>"));
}

} // namespace

// Each test builds a real MainWindow in this process and drives it by calls, clicks and keys. The
// handlers installed once in initTestCase stand in for dialogs, process end, remote session and
// running instance: they note what was asked in the lists below or answer from the flags below.
// The tests set the flags before they act and compare the lists afterwards, and init empties both
// between tests.
class MainWindowTest : public QObject {
    Q_OBJECT

    QList<platform::MessageBoxCall> m_boxes;
    // The exit codes the program asked to end with, in order. Asking does not end this process, so
    // a test can look at the window and the store afterwards and can count how often the end was
    // requested.
    QList<int> m_ends;
    // This and the next flag are read at the moment the program asks, not when the handler is
    // installed, so a test may set them at any time before Form_Load.
    bool m_remote = false;
    bool m_otherInstance = false;
    QList<platform::SaveFileRequest> m_dialogs;
    // What the save dialog returns: a path for a choice, no value for a cancelled dialog. init
    // leaves it as it was, so a test that opens the dialog sets it first.
    std::optional<QString> m_dialogAnswer;

private slots:
    // Runs once, before the first test. The handlers capture this object and stay installed for
    // the whole run, which is why the state they use lives in members and not in the single tests.
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("Quillsong"));
        SetProgramFolder(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR"));
        platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &call) {
            m_boxes.append(call);
            return platform::MbAnswerOk;
        });
        // The handler returns, unlike a real process end, so the code that asked for the end
        // carries on. Form_Load must therefore also report failure by its result, which the
        // refusal tests check.
        platform::SetProcessEndHandler([this](int code) { m_ends.append(code); });
        platform::SetRemoteSessionTest([this] { return m_remote; });
        platform::SetRunningInstanceTest([this](const QString &) { return m_otherInstance; });
        platform::SetSaveFileHandler([this](const platform::SaveFileRequest &request) {
            m_dialogs.append(request);
            return m_dialogAnswer;
        });
    }

    // Runs before every test and before every data row, so no row sees the boxes, ends, dialogs or
    // settings of the row before it.
    void init()
    {
        m_boxes.clear();
        m_ends.clear();
        m_dialogs.clear();
        m_remote = false;
        m_otherInstance = false;
        // Without the folder there is no settings file either, so a test begins as a first start
        // unless it calls writeStore.
        QDir(storeFolder()).removeRecursively();
        // The Program functions take no window argument and act on the current one. A window
        // surviving from an earlier test would receive the calls meant for the new one, so the
        // test stops here if one is still registered.
        QCOMPARE(Program::Window(), nullptr);
    }

    // Checks the texts frmMain_Auto_Init puts in place, the parent of each control and the order
    // of the menu items. The menus are compared by position, so moving, adding or removing an item
    // means changing the counts and indexes here as well.
    void captionsMenusAndInitialTexts()
    {
        MainWindow form;
        form.frmMain_Auto_Init();
        QCOMPARE(form.windowTitle(), QStringLiteral("Quillsong"));
        QCOMPARE(form.frameFileName->title(), QStringLiteral("Output file name"));
        QCOMPARE(form.frameTextInput->title(), QStringLiteral("Text to convert into TTY/TDD WAV file"));
        QCOMPARE(form.frameDiagnosticOutput->title(), QStringLiteral("Diagnostic Output"));
        QCOMPARE(form.cmdBrowse->text(), QStringLiteral("&Browse..."));
        QCOMPARE(form.cmdConstructWavFromString->text(), QStringLiteral("&Create WAV File"));
        QCOMPARE(form.cmdExit->text(), QStringLiteral("E&xit"));
        QCOMPARE(form.txtOutputFileName->text(), QDir::homePath() + QStringLiteral("/TTYOutput.wav"));
        QCOMPARE(form.txtInputText->toPlainText(), QString());
        QCOMPARE(form.txtDiag->toPlainText(), QString());

        // Controls sit where they are listed.
        QCOMPARE(form.txtOutputFileName->parentWidget(), form.frameFileName);
        QCOMPARE(form.cmdBrowse->parentWidget(), form.frameFileName);
        QCOMPARE(form.txtInputText->parentWidget(), form.frameTextInput);
        QCOMPARE(form.txtDiag->parentWidget(), form.frameDiagnosticOutput);
        QCOMPARE(form.cmdExit->parentWidget(), form.centralWidget());
        QVERIFY(form.txtOutputFileName->isReadOnly());
        QVERIFY(form.txtDiag->isReadOnly());
        QVERIFY(!form.txtInputText->isReadOnly());
        QCOMPARE(form.txtInputText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form.txtDiag->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // The captions are the table's, each with an access key given as it is shown.
        const auto shown = [](const QAction *action) { return WithoutAccessKey(action->text()); };
        // The menu bar and the File menu are compared both by action and by caption. The action
        // proves that the member and the visible item are the same object, the caption that it
        // carries the right text.
        const QList<QAction *> bar = form.menuBar()->actions();
        QCOMPARE(bar.size(), 3);
        QCOMPARE(shown(bar[0]), QStringLiteral("File"));
        QCOMPARE(bar[1], form.mnuSound);
        QCOMPARE(shown(bar[1]), QStringLiteral("Sound"));
        QCOMPARE(shown(bar[2]), QStringLiteral("Help"));
        const QList<QAction *> file = form.mnuFile->actions();
        QCOMPARE(file.size(), 3);
        QCOMPARE(file[0], form.mnuOpenRecording);
        QCOMPARE(shown(form.mnuOpenRecording), QStringLiteral("Open TTY Recording..."));
        QCOMPARE(file[1], form.mnuPlaySound);
        QCOMPARE(shown(form.mnuPlaySound), QStringLiteral("Play Sound File..."));
        QCOMPARE(file[2], form.mnuExit);
        QCOMPARE(shown(form.mnuExit), QStringLiteral("Exit"));
        const QList<QAction *> help = form.mainHelp->actions();
        QCOMPARE(help.size(), 4);
        QCOMPARE(shown(help[0]), QStringLiteral("Help"));
        QVERIFY(help[1]->isSeparator());
        QCOMPARE(shown(help[2]), QStringLiteral("About"));
        QCOMPARE(shown(help[3]), QStringLiteral("Check for updated version"));
        // Two keys that every desktop program has; no other item has one.
        QCOMPARE(form.mnuOpenRecording->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(form.mnuHelp->shortcut(), QKeySequence(Qt::Key_F1));
        for (QAction *action : {form.mnuPlaySound, form.mnuExit, form.mnuAbout, form.mnuCheckForUpdatedVersion})
            QVERIFY(action->shortcut().isEmpty());
    }

    // Every menu and item has an access key, none twice among the items of one menu, and the menu
    // bar's keys are not the buttons' keys. (The translations are checked in the About test.)
    void menuAccessKeys()
    {
        MainWindow form;
        form.frmMain_Auto_Init();
        // Turns a list of actions into their access keys. A single item without a key makes the
        // whole result empty, which the callers' checks on size and emptiness then report.
        // Separators are passed over because they have no caption to carry a key.
        const auto keys = [](const QList<QAction *> &actions) {
            QList<QKeySequence> found;
            for (const QAction *action : actions) {
                if (action->isSeparator())
                    continue;
                const QKeySequence key = QKeySequence::mnemonic(action->text());
                if (key.isEmpty())
                    return QList<QKeySequence>{};
                found.append(key);
            }
            return found;
        };
        QList<QKeySequence> bar = keys(form.menuBar()->actions());
        QCOMPARE(bar.size(), 3);
        // Menus and buttons answer to Alt plus a letter in the same window, so their keys are put
        // in one list: three menus and three buttons give six keys that must all differ.
        for (QPushButton *button : {form.cmdBrowse, form.cmdConstructWavFromString, form.cmdExit})
            bar.append(QKeySequence::mnemonic(button->text()));
        for (const QList<QKeySequence> &set : {bar, keys(form.mnuFile->actions()), keys(form.mainHelp->actions())}) {
            QVERIFY(!set.isEmpty());
            // A set drops repeated keys, so equal sizes mean no duplicates. If two of six items
            // shared Alt+B, the set would hold five and the comparison would fail.
            QCOMPARE(QSet<QKeySequence>(set.begin(), set.end()).size(), set.size());
        }
    }

    // With a 20 pt desktop font every control is at least as large as its text asks, in the main
    // window, the sound window and the About window: nothing is cut off, in any shipped language.
    void aLargeFontClipsNothing_data()
    {
        // The number 0 stands for the built-in texts and makes the test skip the loading of a
        // language module. The other rows are Windows language identifiers and need their modules
        // in the program folder.
        QTest::addColumn<qint32>("langId");
        QTest::newRow("built-in English") << 0;
        QTest::newRow("French") << 1036;
        QTest::newRow("German") << 1031;
        QTest::newRow("Spanish") << 3082;
        QTest::newRow("TTY English") << 33801;
    }
    void aLargeFontClipsNothing()
    {
        QFETCH(qint32, langId);
        // The identifier has to be set before InitalizeLanguages is called, since the call takes
        // no argument. Comparing it afterwards makes sure that the sizes below are measured under
        // the language the row names and not under another one.
        CurrentLangID = langId;
        if (langId != 0)
            InitalizeLanguages();
        QCOMPARE(CurrentLangID, langId);
        // The application font is shared by the whole process, so the usual one is kept here and
        // put back before the results are judged.
        const QFont usual = QApplication::font();
        QFont large = usual;
        large.setPointSizeF(20);
        QApplication::setFont(large);
        // Findings are collected as text and not checked on the spot. A failed check leaves the
        // function at once, and would leave the large font and the chosen language to the tests
        // that follow.
        QStringList clipped;
        // Compares each control of one window with the size its content asks for. A button of
        // 80x25 pixels that asks for 92x24 is reported for its width, while a text box with the
        // same numbers passes, since its text can scroll sideways.
        const auto measure = [&clipped](QWidget *window) {
            for (QWidget *control : window->findChildren<QWidget *>()) {
                // findChildren goes through all levels and also finds other windows that have this
                // one as their parent. Those are measured in their own call, and hidden controls
                // cut nothing off.
                if (!control->isVisibleTo(window) || control->window() != window)
                    continue;
                const QSize wanted = control->sizeHint();
                const QString what = window->objectName() + QLatin1Char('.') + control->objectName() + QLatin1Char(' ')
                    + QString::number(control->width()) + QLatin1Char('x') + QString::number(control->height())
                    + QStringLiteral(" < ") + QString::number(wanted.width()) + QLatin1Char('x')
                    + QString::number(wanted.height());
                // Text boxes and lists take any width; their height and every button and
                // caption must hold their text.
                const bool takesAnyWidth = qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control)
                    || qobject_cast<QAbstractScrollArea *>(control) || qobject_cast<QProgressBar *>(control);
                if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLabel *>(control)
                    || qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control)) {
                    if (control->height() < wanted.height() || (!takesAnyWidth && control->width() < wanted.width()))
                        clipped.append(what);
                }
                // A group box is judged by its title: the title has to fit across the frame, and
                // the first control inside has to start below the title's line. An empty frame has
                // no first control, so only the width counts and the message shows -1.
                if (const auto *frame = qobject_cast<QGroupBox *>(control)) {
                    const QFontMetrics metrics(frame->font());
                    const QWidget *first = frame->findChildren<QWidget *>().value(0);
                    if (frame->width() < metrics.horizontalAdvance(frame->title())
                        || (first != nullptr && first->y() < metrics.height()))
                        clipped.append(what
                                       + QStringLiteral(" (title %1 px wide, %2 px high over a control at %3)")
                                             .arg(metrics.horizontalAdvance(frame->title()))
                                             .arg(metrics.height())
                                             .arg(first != nullptr ? first->y() : -1));
                }
            }
        };
        {
            // The inner block destroys the window before font and language are put back, so it is
            // not laid out again for either change.
            MainWindow form;
            form.frmMain_Auto_Init();
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            measure(&form);
            form.mnuSound->trigger();
            QVERIFY(QTest::qWaitForWindowExposed(form.Sound()));
            measure(form.Sound());
            form.Sound()->close();
            AboutWindow *about = AboutWindow::ShowAbout(&form);
            QVERIFY(QTest::qWaitForWindowExposed(about));
            // The designed size is 8.25 pt and the desktop's is 20 pt here, so anything above 16.5
            // pt shows that the window took over the desktop's font.
            QVERIFY(about->font().pointSizeF() > 8.25 * 2); // the desktop's font, not the design's
            measure(about);
            delete about;
        }
        QApplication::setFont(usual);
        // Back to the built-in texts, as a program that has just started has them.
        CurrentLangID = 0;
        // The language state is global and later tests expect built-in texts. The identifier is
        // zeroed before the call so that no module is chosen, and again after it so that the end
        // state does not depend on what the call left there. The handle and the list are cleared
        // last, once the module has been released.
        InitalizeLanguages(); // releases the module chosen above
        CurrentLangID = 0;
        LangModuleHandle = 0;
        LoadedLanguages.clear();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }

    // The desktop font changes while the Sound window is open: it lays itself out for the new
    // font, larger and back, as the main window does.
    void theSoundWindowFollowsTheDesktopFont()
    {
        const QFont usual = QApplication::font();
        MainWindow form;
        form.frmMain_Auto_Init();
        form.show();
        form.mnuSound->trigger();
        SoundWindow *sound = form.Sound();
        QVERIFY(QTest::qWaitForWindowExposed(sound));
        // The size under the usual font is the measure for both directions: the window has to grow
        // beyond it with the large font and come back to exactly this size at the end.
        const QSize before = sound->size();
        QStringList wrong;
        // Used once for each font, with a word that marks its findings. It first waits for the
        // layout to settle and then looks at the carrier label and at every visible caption or
        // button.
        const auto check = [&wrong, sound](const char *when) {
            // Laid out anew once every control has its new font; the conversation shows that.
            const QFontMetrics metrics(sound->font());
            const int eightLines = metrics.lineSpacing() * 8;
            const QString at = QString::fromLatin1(when) + QLatin1Char(' ');
            // New fonts reach the controls through events and the layout comes after them, so the
            // height is polled for up to five seconds. With a line spacing of 32 pixels the
            // conversation would have to reach 256 pixels.
            if (!QTest::qWaitFor([&] { return sound->txtConversation->height() >= eightLines; }, 5000))
                wrong.append(at + QStringLiteral("the conversation holds fewer than 8 lines"));
            // The carrier's label holds either state, bold or not, in the font of now.
            QFont bold = sound->lblCarrier->font();
            // The label changes its text and weight while the window runs, without a new layout.
            // Both texts are therefore measured in bold, the wider form, whatever state the label
            // shows at this moment.
            bold.setBold(true);
            for (const char *state : {"Carrier on", "No carrier"}) {
                if (sound->lblCarrier->contentsRect().width()
                    < QFontMetrics(bold).horizontalAdvance(QLatin1String(state)))
                    wrong.append(at + QStringLiteral("the carrier label cuts ") + QLatin1String(state));
            }
            for (QWidget *control : sound->findChildren<QWidget *>()) {
                const bool caption = qobject_cast<QLabel *>(control) || qobject_cast<QAbstractButton *>(control);
                if (control->isVisibleTo(sound) && caption
                    && (control->width() < control->sizeHint().width()
                        || control->height() < control->sizeHint().height()))
                    wrong.append(at + control->objectName() + QStringLiteral(" is smaller than its text"));
            }
        };
        QFont large = usual;
        large.setPointSizeF(20);
        QApplication::setFont(large);
        check("20 pt:");
        // The window system gives the window its new size in its own time.
        if (!QTest::qWaitFor([&] { return sound->width() > before.width() && sound->height() > before.height(); },
                             5000))
            wrong.append(QStringLiteral("the window did not grow with the font: %1x%2")
                             .arg(sound->width())
                             .arg(sound->height()));
        QApplication::setFont(usual);
        check("back:");
        // Exact equality is asked for, so a layout that kept even one pixel from the large font
        // would be reported. The wait is needed because the window system applies the new size
        // later.
        if (!QTest::qWaitFor([&] { return sound->size() == before; }, 5000))
            wrong.append(QStringLiteral("back at the usual font the window is %1x%2, not %3x%4")
                             .arg(sound->width())
                             .arg(sound->height())
                             .arg(before.width())
                             .arg(before.height()));
        sound->close();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // The carrier's state and the About window's link, as drawn, read at 4.5:1 or more against
    // their background, in the light palette and in a dark one the desktop gives.
    void stateAndLinksReadInEitherPalette_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("what");
        // Two palettes and three items give six rows, named for example "dark, carrier on", so a
        // failure tells at once which drawing cannot be read.
        for (const bool dark : {false, true}) {
            for (const char *what : {"carrier on", "no carrier", "Change Language"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", what) << dark << QString::fromLatin1(what);
        }
    }

    void stateAndLinksReadInEitherPalette()
    {
        QFETCH(bool, dark);
        QFETCH(QString, what);
        const QPalette usual = QApplication::palette();
        if (dark) {
            // The colours of a common dark desktop; its link blue does not read on its window.
            QPalette night;
            // Only the roles set here are changed, the others keep the default palette's colours.
            // White on the window colour 353535 has a contrast of about 12.3:1, while the link
            // colour 2a82da on it reaches about 3.1:1, below the 4.5:1 asked for. A label using
            // the plain link colour would thus fail in the dark row.
            night.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
            night.setColor(QPalette::WindowText, Qt::white);
            night.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
            night.setColor(QPalette::Text, Qt::white);
            night.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
            night.setColor(QPalette::ButtonText, Qt::white);
            night.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
            night.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
            QApplication::setPalette(night);
        }
        // The picture outlives the windows, so the palette can be restored before any of the
        // contrast checks has a chance to leave the function.
        QImage drawn;
        {
            MainWindow form;
            form.frmMain_Auto_Init();
            form.show();
            if (what == QLatin1String("Change Language")) {
                AboutWindow *about = AboutWindow::ShowAbout(&form);
                QVERIFY(QTest::qWaitForWindowExposed(about));
                auto *link = about->findChild<QLabel *>(QStringLiteral("lblChangeLanguage"));
                QVERIFY(link != nullptr);
                drawn = link->grab().toImage();
                delete about;
            } else {
                form.mnuSound->trigger();
                SoundWindow *sound = form.Sound();
                QVERIFY(QTest::qWaitForWindowExposed(sound));
                // The listener is reached as a child object and its signal is sent by hand, so the
                // carrier's state can be set without any sound being heard. The text is compared
                // straight after, which relies on the label being updated within the signal call.
                auto *listener = sound->findChild<LineListener *>();
                QVERIFY(listener != nullptr);
                const bool carrier = what == QLatin1String("carrier on");
                emit listener->level(-20, carrier);
                QCOMPARE(sound->lblCarrier->text(),
                         carrier ? QStringLiteral("Carrier on") : QStringLiteral("No carrier"));
                // Inside the label's frame: the text and what it is drawn on.
                const int inset = sound->lblCarrier->frameWidth() + 1;
                drawn = sound->lblCarrier->grab().toImage().copy(
                    sound->lblCarrier->rect().adjusted(inset, inset, -inset, -inset));
                sound->close();
            }
        }
        QApplication::setPalette(usual);
        // The background is the colour most pixels have; the text's is the one farthest from it.
        QHash<QRgb, int> counts;
        // Counts how many pixels each colour has. The alpha part is forced to opaque first, so
        // that pixels differing in alpha alone count as one colour.
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                ++counts[drawn.pixel(x, y) | 0xff000000u];
        }
        QVERIFY(!counts.isEmpty());
        // Starts from an arbitrary colour and moves on to one with a higher count. With equal
        // counts the colour found first stays. The picture must not be empty here, because the
        // first entry is read without a further test.
        QRgb background = counts.begin().key();
        for (auto count = counts.begin(); count != counts.end(); ++count) {
            if (count.value() > counts.value(background))
                background = count.key();
        }
        // The relative luminance that the web accessibility guidelines define: each channel is
        // brought from its sRGB value to linear light and weighted by how bright the eye sees it.
        // Black gives 0 and white gives 1.
        const auto luminance = [](QRgb rgb) {
            const auto linear = [](int channel) {
                const double c = channel / 255.0;
                return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
        };
        // The ratio of a colour with itself is 1, so this is the result when nothing was drawn on
        // the background. Black on white gives (1 + 0.05) / (0 + 0.05) = 21. Taking the largest
        // ratio passes over the blended pixels at the edges of the letters, which lie between text
        // and background.
        double best = 1;
        for (auto count = counts.begin(); count != counts.end(); ++count) {
            const double a = luminance(count.key());
            const double b = luminance(background);
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("contrast %1:1 on #%2").arg(best).arg(background, 6, 16)));
    }

    // Each multi-line box shows in its frame whether it has the focus, and follows a new desktop
    // font while it is shown.
    void multiLineBoxesShowTheFocusAndFollowTheFont()
    {
        MainWindow form;
        form.frmMain_Auto_Init();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.mnuSound->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(form.Sound()));
        // Opening the sound window can take the activation away, and a widget has the focus only
        // while its window is active. The main window is therefore activated again before the
        // focus is tested.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QList<QAbstractScrollArea *> boxes{form.txtInputText, form.txtDiag};
        // Looks at one pixel, in column 0 at half the height, and compares it with the highlight
        // colour of the box's own palette. Half the height keeps clear of the corners, where a
        // frame may be drawn differently.
        const auto frameIsHighlighted = [](QAbstractScrollArea *box) {
            // The middle of the left edge, inside the frame.
            const QImage drawn = box->grab().toImage();
            return QColor(drawn.pixel(0, drawn.height() / 2)) == box->palette().color(QPalette::Highlight);
        };
        // Each box is tested in both states, because a frame drawn in the highlight colour all the
        // time would pass the first half alone. The Browse button serves as the place the focus
        // goes to.
        for (QAbstractScrollArea *box : boxes) {
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
            QVERIFY2(frameIsHighlighted(box), qPrintable(box->objectName()));
            form.cmdBrowse->setFocus();
            QTRY_VERIFY(!box->hasFocus());
            QVERIFY2(!frameIsHighlighted(box), qPrintable(box->objectName()));
        }
        const QFont usual = QApplication::font();
        QFont large = usual;
        large.setPointSizeF(20);
        QApplication::setFont(large);
        QStringList pinned;
        // The casts give the list one common type, as the boxes belong to different classes. The
        // conversation of the sound window joins in here, though its frame is not part of the
        // focus loop above.
        for (QWidget *box : {static_cast<QWidget *>(form.txtInputText), static_cast<QWidget *>(form.txtDiag),
                             static_cast<QWidget *>(form.Sound()->txtConversation)}) {
            // The font really used is asked for, and it may be rounded to whole pixels: 20 pt at
            // 96 dpi is 26.7 pixels, and a font of 26 pixels would report 19.5 pt. Hence the limit
            // of 19 and not an exact 20.
            if (!QTest::qWaitFor([box] { return QFontInfo(box->font()).pointSizeF() > 19; }, 5000))
                pinned.append(box->objectName());
        }
        QApplication::setFont(usual);
        form.Sound()->close();
        QVERIFY2(pinned.isEmpty(), qPrintable(QStringLiteral("kept their font: ") + pinned.join(QStringLiteral(", "))));
    }

    void accessKeysAndNoDefaultButton()
    {
        MainWindow form;
        form.frmMain_Auto_Init();
        // The key is worked out from the caption itself, where the letter after the ampersand
        // counts: "E&xit" gives Alt+X. A changed caption can therefore break this test without any
        // change to the buttons.
        QCOMPARE(QKeySequence::mnemonic(form.cmdBrowse->text()), QKeySequence(Qt::ALT | Qt::Key_B));
        QCOMPARE(QKeySequence::mnemonic(form.cmdConstructWavFromString->text()), QKeySequence(Qt::ALT | Qt::Key_C));
        QCOMPARE(QKeySequence::mnemonic(form.cmdExit->text()), QKeySequence(Qt::ALT | Qt::Key_X));
        for (QPushButton *button : {form.cmdBrowse, form.cmdConstructWavFromString, form.cmdExit}) {
            // A default button would answer Enter from anywhere in the window, and the text box
            // needs Enter for new lines. Both properties are checked, as an auto-default button
            // may become the default one when it gets the focus.
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }

        // Alt+B really presses "&Browse...".
        form.show();
        // Keys are sent to the widget that has the focus, and there is none until the window is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // A cancelled dialog leaves the file name alone, so each press of the button shows up as
        // one more recorded request and nothing else.
        m_dialogAnswer = std::nullopt;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
        QTRY_COMPARE(m_dialogs.size(), 1); // an access key animates the click
        // Enter presses the button that has the focus, and only that one.
        form.cmdBrowse->setFocus();
        QTest::keyClick(form.cmdBrowse, Qt::Key_Return);
        QTRY_COMPARE(m_dialogs.size(), 2);
        form.txtInputText->setFocus();
        QTest::keyClick(form.txtInputText, Qt::Key_Return);
        // A pressed button shows down at once; none is.
        for (QPushButton *button : {form.cmdBrowse, form.cmdConstructWavFromString, form.cmdExit})
            QVERIFY(!button->isDown());
        // Still two requests after Enter in the text box: the key went into the text as a line
        // break and did not reach the Browse button.
        QCOMPARE(m_dialogs.size(), 2);
        QCOMPARE(form.txtInputText->toPlainText(), QStringLiteral("\n"));
    }

    void focusOrderAndFirstFocus()
    {
        MainWindow form;
        form.frmMain_Auto_Init();
        // The expected order after the Browse button. A new control that can be reached with Tab
        // has to be added here at its place.
        const QList<QWidget *> expected{form.txtInputText,      form.cmdConstructWavFromString, form.cmdExit,
                                        form.txtOutputFileName, form.cboOutputFormat,           form.txtDiag};
        QWidget *current = form.cmdBrowse;
        for (QWidget *next : expected) {
            // The chain holds all widgets of the window, including frames, captions and inner
            // parts of compound controls. The loop steps over those that Tab would not stop at: no
            // Tab focus, disabled, or handing their focus to another widget.
            do
                current = current->nextInFocusChain();
            while (!(current->focusPolicy() & Qt::TabFocus) || !current->isEnabled()
                   || current->focusProxy() != nullptr);
            QCOMPARE(current, next);
        }
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The window must be active for the application to have a focus widget. The first focus
        // belongs to Browse, so the real Tab presses below begin where the walk through the chain
        // began.
        QCOMPARE(QApplication::focusWidget(), form.cmdBrowse);
        // Tab goes on to the text, and from the text (Tab is not typed into it) to the button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.txtInputText);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.cmdConstructWavFromString);
        QCOMPARE(form.txtInputText->toPlainText(), QString());
    }

    void autoInitIsCallableByNameAndResetsTheOutputFile()
    {
        MainWindow form;
        // Both texts are changed first, so the comparisons prove that the call really writes them
        // again and does not leave them as the constructor set them.
        form.txtOutputFileName->setText(QStringLiteral("/somewhere/else.wav"));
        form.cmdBrowse->setText(QStringLiteral("x"));
        // A call by name works only for slots and methods marked as invokable, and gives false for
        // others. Within one thread it runs at once, so the texts can be compared directly
        // afterwards.
        QVERIFY(QMetaObject::invokeMethod(&form, "frmMain_Auto_Init"));
        QCOMPARE(form.txtOutputFileName->text(), MainWindow::DefaultOutputFileName());
        QCOMPARE(form.cmdBrowse->text(), QStringLiteral("&Browse..."));
    }

    void designedGeometry()
    {
        MainWindow form;
        // The layout is kept in twips, 1440 to the inch, and turned into pixels with the window's
        // resolution. At 96 dpi one pixel is 15 twips. Using the actual value keeps the test valid
        // on other displays.
        const double dpi = form.logicalDpiX();
        const MainWindowLayout designed = MainWindowLayout::Designed();
        QCOMPARE(form.frameFileName->geometry(), PixelsFromTwips(designed.frameFileName, dpi));
        QCOMPARE(form.txtOutputFileName->geometry(), PixelsFromTwips(designed.txtOutputFileName, dpi));
        QCOMPARE(form.cmdBrowse->geometry(), PixelsFromTwips(designed.cmdBrowse, dpi));
        QCOMPARE(form.cboOutputFormat->geometry(), PixelsFromTwips(designed.cboOutputFormat, dpi));
        QCOMPARE(form.frameTextInput->geometry(), PixelsFromTwips(designed.frameTextInput, dpi));
        QCOMPARE(form.txtInputText->geometry(), PixelsFromTwips(designed.txtInputText, dpi));
        QCOMPARE(form.frameDiagnosticOutput->geometry(), PixelsFromTwips(designed.frameDiagnosticOutput, dpi));
        QCOMPARE(form.txtDiag->geometry(), PixelsFromTwips(designed.txtDiag, dpi));
        QCOMPARE(form.cmdConstructWavFromString->geometry(), PixelsFromTwips(designed.cmdConstructWavFromString, dpi));
        QCOMPARE(form.cmdExit->geometry(), PixelsFromTwips(designed.cmdExit, dpi));
        // The form's size is the outer one: the designed client area plus a fixed allowance for
        // frame, title and menu. It is compared before and after showing, because the real frame
        // of the window system must not change the result.
        QCOMPARE(form.FormWidth(), kDesignedClientWidth + kNonClientWidth);
        QCOMPARE(form.FormHeight(), kDesignedClientHeight + kNonClientHeight);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.FormWidth(), kDesignedClientWidth + kNonClientWidth);
        QCOMPARE(form.FormHeight(), kDesignedClientHeight + kNonClientHeight);
        QCOMPARE(form.centralWidget()->size(),
                 QSize(PixelsFromTwips(kDesignedClientWidth, dpi), PixelsFromTwips(kDesignedClientHeight, dpi)));
    }

    void theCaptionedMenuBarKeepsTheDesignedClientArea()
    {
        MainWindow form;
        // Measured before the captions exist. The later comparison makes sure the menu bar really
        // grew, as otherwise the test would say nothing about how the window makes room for it.
        const int emptyMenuBar = form.menuBar()->sizeHint().height();
        form.frmMain_Auto_Init();
        QVERIFY(form.menuBar()->sizeHint().height() > emptyMenuBar); // captions make it taller
        const double dpi = form.logicalDpiX();
        QCOMPARE(form.FormHeight(), kDesignedClientHeight + kNonClientHeight);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.centralWidget()->size(),
                 QSize(PixelsFromTwips(kDesignedClientWidth, dpi), PixelsFromTwips(kDesignedClientHeight, dpi)));
        QCOMPARE(form.FormHeight(), kDesignedClientHeight + kNonClientHeight);
    }

    void aFirstStartLeavesThePlaceToTheWindowManager()
    {
        MainWindow form;
        QVERIFY(form.Form_Load());
        // Qt sets this attribute once a window has been given a position. Left unset, it lets the
        // window system choose the place.
        QVERIFY(!form.testAttribute(Qt::WA_Moved));
        QCOMPARE(stored(QStringLiteral("FormWidth")), QString::number(qRound(kDesignedClientWidth + kNonClientWidth)));
        QCOMPARE(stored(QStringLiteral("FormHeight")),
                 QString::number(qRound(kDesignedClientHeight + kNonClientHeight)));
        // The place is not the window's yet: a program killed before its exit must not pin the next
        // start to the corner.
        QCOMPARE(stored(QStringLiteral("FormLeft")), QStringLiteral("<none>"));
        QCOMPARE(stored(QStringLiteral("FormTop")), QStringLiteral("<none>"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Once shown, the window has a real place, so the same save that left the position out
        // before now writes it. The size, in contrast, was stored during start-up already.
        Program::SaveSettings();
        QCOMPARE(stored(QStringLiteral("FormLeft")), QString::number(qRound(form.FormLeft())));
        QCOMPARE(stored(QStringLiteral("FormTop")), QString::number(qRound(form.FormTop())));
    }

    // The output format is kept in the settings: a start shows the one stored, a choice is stored
    // at once, and a stored text that names no format leaves the default.
    void theOutputFormatIsRemembered_data()
    {
        // The first column is the raw settings file and the second the entry the list should show.
        // Empty bytes mean that no file is written at all, which differs from a file without the
        // key. Files are also read when section and key are in lower case.
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << QByteArray() << QStringLiteral("8000 Hz 16-bit PCM");
        QTest::newRow("A-law") << QByteArray("[Settings]\nOutputFormat=alaw-8000\n") << QStringLiteral("8000 Hz A-law");
        QTest::newRow("other case of the key")
            << QByteArray("[settings]\noutputformat=pcm16-48000\n") << QStringLiteral("48000 Hz 16-bit PCM");
        QTest::newRow("no such format") << QByteArray("[Settings]\nOutputFormat=ulaw-48000\n")
                                        << QStringLiteral("8000 Hz 16-bit PCM");
    }

    void theOutputFormatIsRemembered()
    {
        QFETCH(QByteArray, store);
        QFETCH(QString, shown);
        if (!store.isEmpty())
            writeStore(store);
        {
            MainWindow form;
            QVERIFY(form.Form_Load());
            QCOMPARE(form.cboOutputFormat->currentText(), shown);
            QCOMPARE(form.cboOutputFormat->toolTip(), QStringLiteral("Output format"));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Up to the first entry, then down to mu-law: stored as it is chosen.
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(form.cboOutputFormat, Qt::Key_Up);
            // The rows begin at different entries. Pressing Up at the first entry has no effect,
            // so five presses bring each row to the same place and one step down then chooses the
            // same format in all of them.
            QTest::keyClick(form.cboOutputFormat, Qt::Key_Down);
            // Read straight after the key press, with no save and no exit in between.
            QCOMPARE(stored(QStringLiteral("OutputFormat")), QStringLiteral("ulaw-8000"));
            // A language switch names the formats anew and keeps the choice.
            form.frmMain_Auto_Init();
            QCOMPARE(form.cboOutputFormat->currentText(), QStringLiteral("8000 Hz mu-law"));
        }
        // The first window is gone by now, so the choice can have come to this one through the
        // settings file alone.
        MainWindow again;
        QVERIFY(again.Form_Load());
        QCOMPARE(again.cboOutputFormat->currentText(), QStringLiteral("8000 Hz mu-law"));
        QCOMPARE(m_boxes.size(), 0);
    }

    void storedNumbersNoWindowCanHaveCountAsMissing_data()
    {
        QTest::addColumn<QString>("text");
        // Each of these can be read as a floating-point number, unlike the word in
        // aNonNumberUnderFormWidth, and so no message box is expected. The last one lies well
        // within the usual range but has a fraction, while the program stores whole numbers.
        for (const char *text : {"nan", "inf", "-inf", "1e30", "99999999", "4995.5"})
            QTest::newRow(text) << QLatin1StringView(text).toString();
    }

    void storedNumbersNoWindowCanHaveCountAsMissing()
    {
        QFETCH(QString, text);
        // One call to arg fills all four places, as each of them is marked %1.
        writeStore(
            QStringLiteral("[Settings]\nFormLeft=%1\nFormTop=%1\nFormWidth=%1\nFormHeight=%1\n").arg(text).toUtf8());
        MainWindow form;
        QVERIFY(form.Form_Load());
        QCOMPARE(m_boxes.size(), 0);
        QVERIFY(!form.testAttribute(Qt::WA_Moved));
        QCOMPARE(form.FormWidth(), kDesignedClientWidth + kNonClientWidth);
        QCOMPARE(form.FormHeight(), kDesignedClientHeight + kNonClientHeight);
        // Start-up stores what the window really has in place of the unusable text.
        QCOMPARE(stored(QStringLiteral("FormHeight")),
                 QString::number(qRound(kDesignedClientHeight + kNonClientHeight)));
    }

    void aMaximisedGeometryFromABiggerScreenFitsThisOne()
    {
        // Saved maximised on 3840 x 2160 pixels.
        writeStore("[Settings]\nFormLeft=-120\nFormTop=-120\nFormWidth=57840\nFormHeight=32520\n");
        // At 15 twips to the pixel the stored values mean a left edge of -8 and a width of 3856
        // pixels, so the window reached 8 pixels beyond each side of a 3840 pixel screen. Start-up
        // has to move and shrink it before it is shown.
        MainWindow form;
        QVERIFY(form.Form_Load());
        const double dpi = form.logicalDpiX();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // True when all four edges of the outer window lie within the usable screen area. The
        // right and bottom of a QRect are the last pixels inside it, hence the added 1 to get the
        // edge itself.
        const auto fits = [&] {
            return form.FormLeft() >= TwipsFromPixels(available.left(), dpi)
                && form.FormTop() >= TwipsFromPixels(available.top(), dpi)
                && form.FormLeft() + form.FormWidth() <= TwipsFromPixels(available.right() + 1, dpi)
                && form.FormTop() + form.FormHeight() <= TwipsFromPixels(available.bottom() + 1, dpi);
        };
        QVERIFY(fits());
        QVERIFY(stored(QStringLiteral("FormWidth")).toFloat() <= TwipsFromPixels(available.width(), dpi));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(fits());
        // The Exit button is at the lower right, so if its far corner can be seen, the controls
        // were laid out for the reduced size and not for the stored one.
        QVERIFY(available.contains(form.cmdExit->mapToGlobal(form.cmdExit->rect().bottomRight())));
    }

    void tooSmallSpringsBackAndControlsFollow()
    {
        MainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Both values lie below the minimum. The correction follows with the resize events, so the
        // comparisons wait for it.
        form.SetFormWidth(3000);
        form.SetFormHeight(3000);
        QTRY_COMPARE(form.FormWidth(), kMinimumOuterWidth);
        QTRY_COMPARE(form.FormHeight(), kMinimumOuterHeight);

        const double dpi = form.logicalDpiX();
        TwipsRect window{form.FormLeft(), form.FormTop(), kMinimumOuterWidth, kMinimumOuterHeight};
        MainWindowLayout expected = MainWindowLayout::Designed();
        // An area far larger than any screen, from -1e9 to 1e9 twips, so that the rules applied
        // below cannot move or shrink the window for lack of room. Only the minimum size shapes
        // the expected layout.
        const TwipsRect everywhere{-1e9f, -1e9f, 2e9f, 2e9f};
        ApplyFormResizeRules(FormState::Normal, window, {everywhere, {everywhere}}, expected);
        QCOMPARE(form.cmdExit->geometry(), PixelsFromTwips(expected.cmdExit, dpi));
        // Fixed numbers next to the computed layout, so that an error in the rules themselves does
        // not pass by agreeing with itself. The left edge of 2430 twips is the minimum width of
        // 3900 less the 1470 that the button keeps from the right side.
        QCOMPARE(form.cmdExit->geometry().topLeft(), QPoint(PixelsFromTwips(2430, dpi), PixelsFromTwips(3425, dpi)));
        QCOMPARE(form.txtInputText->size(), QSize(PixelsFromTwips(3555, dpi), PixelsFromTwips(276, dpi)));
        QCOMPARE(form.txtDiag->size(), QSize(PixelsFromTwips(3555, dpi), PixelsFromTwips(1305, dpi)));
        QCOMPARE(form.cmdBrowse->x(), PixelsFromTwips(2520, dpi));
        QCOMPARE(form.txtOutputFileName->width(), PixelsFromTwips(2445, dpi));
        QCOMPARE(form.frameDiagnosticOutput->y(), PixelsFromTwips(1650, dpi));

        // Larger: the text input takes the extra room, the rest keeps its distance to the edges.
        form.SetFormWidth(12000);
        form.SetFormHeight(7000);
        // Each expression is the outer size less a fixed distance: at 12000 twips the button
        // stands at 10530, which is 702 pixels at 96 dpi. The text frame gets 7000 - 3999 = 3001
        // twips of height and the diagnostic frame starts at 4075.
        QTRY_COMPARE(form.cmdExit->x(), PixelsFromTwips(12000 - 1470, dpi));
        QCOMPARE(form.frameTextInput->height(), PixelsFromTwips(7000 - 3999, dpi));
        QCOMPARE(form.frameDiagnosticOutput->y(), PixelsFromTwips(7000 - 2925, dpi));
        // Every control lies inside the client area.
        for (QWidget *control :
             {static_cast<QWidget *>(form.frameFileName), static_cast<QWidget *>(form.frameTextInput),
              static_cast<QWidget *>(form.frameDiagnosticOutput),
              static_cast<QWidget *>(form.cmdConstructWavFromString), static_cast<QWidget *>(form.cmdExit)})
            QVERIFY(form.centralWidget()->rect().contains(control->geometry()));
    }

    void minimisedChangesNothingAndRestoringRunsTheRules()
    {
        MainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect exitBefore = form.cmdExit->geometry();
        form.showMinimized();
        QTRY_VERIFY(form.isMinimized());
        form.SetFormWidth(3000);
        // The width stays below the minimum, which shows that the rules are not applied while the
        // window is minimised. Restoring it applies them, and the width springs back to the
        // minimum.
        QTRY_COMPARE(form.FormWidth(), 3000.0f);
        QCOMPARE(form.cmdExit->geometry(), exitBefore);
        form.showNormal();
        QTRY_COMPARE(form.FormWidth(), kMinimumOuterWidth);
        QCOMPARE(form.cmdExit->x(), PixelsFromTwips(kMinimumOuterWidth - 1470, form.logicalDpiX()));
    }

    void maximisedKeepsItsPlaceAndTheControlsFollow()
    {
        MainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.showMaximized();
        QTRY_VERIFY(form.isMaximized());
        const double dpi = form.logicalDpiX();
        // The window system reports the maximised state and the new size separately, so the size
        // is waited for as well before it is noted.
        QTRY_VERIFY(form.width() > PixelsFromTwips(kDesignedClientWidth, dpi));
        const QSize maximised = form.size();
        QTRY_COMPARE(form.cmdExit->x(), PixelsFromTwips(form.FormWidth() - 1470, dpi));
        QCOMPARE(form.frameTextInput->width(), PixelsFromTwips(form.FormWidth() - 225, dpi));
        // The controls have followed by now. The same size as before shows that the layout adapted
        // to the window and did not push the maximised window to another size.
        QCOMPARE(form.size(), maximised);
    }

    void settingsRoundTrip()
    {
        {
            MainWindow form;
            // At 96 dpi this place is 100 x 15 = 1500 and 50 x 15 = 750 twips, the literal texts
            // expected below. Those two checks therefore depend on a display of 96 dpi.
            form.move(100, 50);
            form.resize(700, 400);
            Program::SaveSettings();
            QCOMPARE(m_boxes.size(), 0);
            QCOMPARE(stored(QStringLiteral("FormLeft")), QString::number(qRound(form.FormLeft())));
            QCOMPARE(stored(QStringLiteral("FormLeft")), QStringLiteral("1500"));
            QCOMPARE(stored(QStringLiteral("FormTop")), QStringLiteral("750"));
            QCOMPARE(stored(QStringLiteral("FormWidth")), QString::number(qRound(form.FormWidth())));
            QCOMPARE(stored(QStringLiteral("FormHeight")), QString::number(qRound(form.FormHeight())));
            QCOMPARE(stored(QStringLiteral("EXEPath")), ProgramFolder());
            // The raw file is looked at too, since the lookup used above also finds keys in
            // another spelling and would not show how they were written.
            const QByteArray content = readStore();
            QVERIFY(content.contains("[Settings]"));
            QVERIFY(content.contains("FormTop=750"));
        }
        // A new window in its designed state takes the values from the file. The first one was
        // destroyed with its block, so LoadSettings has just this one to act on.
        MainWindow again;
        Program::LoadSettings();
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(again.pos(), QPoint(100, 50));
        QCOMPARE(again.size(), QSize(700, 400));
    }

    void aStoredFormTopIsReadAsFormtop()
    {
        writeStore("[Settings]\nFormLeft=300\nFormTop=900\n");
        MainWindow form;
        // Noted before loading, because the file has no key for the width and a missing key must
        // leave the current value untouched.
        const float width = form.FormWidth();
        Program::LoadSettings();
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(form.FormTop(), 900.0f);
        QCOMPARE(form.FormLeft(), 300.0f);
        QCOMPARE(form.FormWidth(), width); // no key: unchanged
    }

    void aNonNumberUnderFormWidth()
    {
        writeStore("[Settings]\nFormLeft=1500\nFormTop=900\nFormWidth=wide\nFormHeight=6000\n");
        MainWindow form;
        m_otherInstance = false;
        QVERIFY(form.Form_Load());
        // The box reports the bad value once, and start-up still succeeds. Left, top and height
        // are applied although the width between them could not be read, so one bad value does not
        // stop the others. Error 13 is the type mismatch of Visual Basic.
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.startsWith(QStringLiteral("(error):13 (")));
        QVERIFY(m_boxes[0].text.contains(QStringLiteral("wide")));
        QVERIFY(m_boxes[0].text.endsWith(QStringLiteral(") in procedure LoadSettings of Module Module1")));
        QCOMPARE(m_boxes[0].buttons, platform::MbOkOnly);
        QVERIFY(m_boxes[0].title.isEmpty()); // the application title
        QCOMPARE(form.FormLeft(), 1500.0f);
        QCOMPARE(form.FormTop(), 900.0f);
        QCOMPARE(form.FormHeight(), 6000.0f);
        QCOMPARE(form.FormWidth(), kDesignedClientWidth + kNonClientWidth);
        // Start-up saves at once, replacing the bad text.
        QCOMPARE(stored(QStringLiteral("FormWidth")), QString::number(qRound(kDesignedClientWidth + kNonClientWidth)));
    }

    void positionOffTheScreenComesBackOnFirstDisplay()
    {
        MainWindow form;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const double dpi = form.logicalDpiX();
        // Places the window 10 pixels beyond the right edge of the screen and far above its top,
        // with a size below the minimum. LoadSettings is called on its own here, so the values
        // reach the window as they are and the first display has to put them right.
        writeStore(QStringLiteral("[Settings]\nFormLeft=%1\nFormTop=-48000\nFormWidth=2400\nFormHeight=450\n")
                       .arg(TwipsFromPixels(screen.width() + 10, dpi))
                       .toUtf8());
        Program::LoadSettings();
        QCOMPARE(form.FormWidth(), 2400.0f); // applied as read, no range check
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.FormWidth(), kMinimumOuterWidth);
        QTRY_COMPARE(form.FormHeight(), kMinimumOuterHeight);
        QTRY_COMPARE(form.pos(), QPoint(0, 0)); // one twip is less than a pixel
    }

    void startUpLoadsThenSaves()
    {
        writeStore("[Settings]\nFormLeft=1500\nFormTop=900\nFormWidth=9000\nFormHeight=6000\n");
        MainWindow form;
        QVERIFY(form.Form_Load());
        QCOMPARE(m_ends.size(), 0);
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(form.windowTitle(), QStringLiteral("Quillsong"));
        QCOMPARE(form.FormWidth(), 9000.0f);
        // The file already held these numbers, so this shows that the save after the load keeps
        // them. The program folder is new in the file and proves that the save took place.
        QCOMPARE(stored(QStringLiteral("FormWidth")), QStringLiteral("9000"));
        QCOMPARE(stored(QStringLiteral("EXEPath")), ProgramFolder());
        // The program runs below normal priority from here on.
        QCOMPARE(::getpriority(PRIO_PROCESS, 0), 10);
    }

    void aSecondInstanceEndsSilently()
    {
        writeStore("[Settings]\nFormLeft=1500\n");
        m_otherInstance = true;
        MainWindow form;
        // The request to end returns in this test, so the false result is what tells a caller not
        // to show the window.
        QVERIFY(!form.Form_Load());
        QCOMPARE(m_ends, QList<int>{0});
        QCOMPARE(m_boxes.size(), 0);
        QVERIFY(!form.isVisible());
        // Compared byte for byte: the second instance must end before anything is saved, or it
        // would replace the geometry that the running first one relies on.
        QCOMPARE(readStore(), QByteArray("[Settings]\nFormLeft=1500\n"));
    }

    void aRemoteSessionIsRefused()
    {
        writeStore("[Settings]\nFormLeft=4500\nFormTop=4500\nFormWidth=12000\nFormHeight=9000\n");
        m_remote = true;
        MainWindow form;
        QVERIFY(!form.Form_Load());
        // The user is told once before the program ends. The text is compared in full, including
        // its double blank, so any change to the message has to be made here too.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(
            m_boxes[0].text,
            QStringLiteral("This tool cannot run in a Windows Terminal Server sessions because of it's interaction "
                           "with WAV drivers.  Exiting..."));
        QCOMPARE(m_boxes[0].buttons, platform::MbOkOnly);
        QVERIFY(m_boxes[0].title.isEmpty());
        QCOMPARE(m_ends, QList<int>{0});
        QVERIFY(!form.isVisible());
        // The stored geometry is replaced by the one the window had before loading any.
        QCOMPARE(stored(QStringLiteral("FormWidth")), QString::number(qRound(kDesignedClientWidth + kNonClientWidth)));
        // The window never had a place, so the stored one is kept rather than replaced by 0,0.
        QCOMPARE(stored(QStringLiteral("FormLeft")), QStringLiteral("4500"));
    }

    void everyWayOutSavesOnceAndEnds_data()
    {
        // The number selects the branch in the leave function of the test, where any value other
        // than 0 and 1 closes the window.
        QTest::addColumn<int>("way");
        QTest::newRow("Exit button") << 0;
        QTest::newRow("File, Exit") << 1;
        QTest::newRow("closing the window") << 2;
    }

    void everyWayOutSavesOnceAndEnds()
    {
        QFETCH(int, way);
        MainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(30, 45);
        form.resize(800, 500);
        // Takes the chosen way out. It is called twice on the same window, which works because the
        // recorded end does not stop the process.
        const auto leave = [&] {
            switch (way) {
            case 0:
                QTest::mouseClick(form.cmdExit, Qt::LeftButton);
                break;
            case 1:
                form.mnuExit->trigger();
                break;
            default:
                form.close();
                break;
            }
        };
        leave();
        QCOMPARE(m_ends, QList<int>{0});
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(stored(QStringLiteral("FormLeft")), QString::number(qRound(form.FormLeft())));
        QCOMPARE(stored(QStringLiteral("FormWidth")), QString::number(qRound(form.FormWidth())));

        // Saved exactly once: with a store that cannot be written, one save shows one box per value.
        QDir(storeFolder()).removeRecursively();
        // A folder is created under the very name of the settings file. It cannot be opened for
        // writing by any user, whereas a write-protected file would not stop root.
        QVERIFY(QDir().mkpath(storeFile()));
        m_ends.clear();
        leave();
        QCOMPARE(m_ends, QList<int>{0});
        // One box for each value that a save writes: left, top, width, height and program folder.
        // A second save on the same way out would make it ten. A new value in SaveSettings changes
        // this number.
        QCOMPARE(m_boxes.size(), 5);
        for (const platform::MessageBoxCall &box : m_boxes) {
            QVERIFY(box.text.startsWith(QStringLiteral("(error):")));
            QVERIFY(box.text.endsWith(QStringLiteral(") in procedure SaveSettings of Module Module1")));
        }
    }

    void browseTakesTheChosenPath()
    {
        MainWindow form;
        form.frmMain_Auto_Init();
        // The blank in the folder and the capital suffix are there on purpose: the path has to
        // appear in the text box exactly as the dialog returned it.
        const QString chosen = QDir::tempPath() + QStringLiteral("/my folder/greeting.WAV");
        m_dialogAnswer = chosen;
        QTest::mouseClick(form.cmdBrowse, Qt::LeftButton);
        // A mouse click is handled before the call returns, so no waiting is needed here, unlike
        // with the access key.
        QCOMPARE(m_dialogs.size(), 1);
        QCOMPARE(m_dialogs[0].title, QStringLiteral("Select file to store WAV output"));
        QCOMPARE(m_dialogs[0].defaultSuffix, QStringLiteral("WAV"));
        QCOMPARE(m_dialogs[0].proposedFileName, MainWindow::DefaultOutputFileName());
        QCOMPARE(form.txtOutputFileName->text(), chosen);

        // The next time the dialog proposes the name now shown.
        m_dialogAnswer = std::nullopt;
        QTest::mouseClick(form.cmdBrowse, Qt::LeftButton);
        QCOMPARE(m_dialogs.size(), 2);
        QCOMPARE(m_dialogs[1].proposedFileName, chosen);
        QCOMPARE(form.txtOutputFileName->text(), chosen); // cancelled: unchanged, silently
        QCOMPARE(m_boxes.size(), 0);
    }

    void diagOutputAppendsLines()
    {
        MainWindow form;
        form.DiagOutput(QStringLiteral("first"));
        form.DiagOutput(QString());
        Program::DiagOutput(QStringLiteral("through the module"));
        // Every call adds its text and one line break, so an empty text gives an empty line. The
        // call through Program ends up in the same box as the window's own.
        QCOMPARE(form.txtDiag->toPlainText(), QStringLiteral("first\n\nthrough the module\n"));
    }

    void clipboardGetsTheFileBytes()
    {
        MainWindow form;
        // A known text is put there first, so that the check for text at the end proves the old
        // content was replaced and not merely added to.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const QString name = QDir::tempPath() + QStringLiteral("/bytes.wav");
        // The length is given because the zero bytes would otherwise end the literal after "RIFF".
        QByteArray bytes("RIFF\0\0\0\0WAVE", 12);
        // Steps of 7 modulo 256 pass through every byte value, including zero, line breaks and
        // values above 127, so any conversion to text on the way would show. With the header this
        // makes 3012 bytes.
        for (int i = 0; i < 3000; ++i)
            bytes.append(static_cast<char>(i * 7));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner)); // reading is all it needs

        form.myCopyWavToClipboard(name);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        // The same bytes are offered under both names in use for WAV data, since programs that
        // paste may look for either one.
        QCOMPARE(data->data(QStringLiteral("audio/wav")), bytes);
        QCOMPARE(data->data(QStringLiteral("audio/x-wav")), bytes);
        QVERIFY(!data->hasText());
        QCOMPARE(m_boxes.size(), 0);
    }

    void clipboardWithAnEmptyOrMissingFile()
    {
        MainWindow form;
        const QString empty = QDir::tempPath() + QStringLiteral("/empty.wav");
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form.myCopyWavToClipboard(empty);
        // The format is checked apart from the bytes, because asking for a format that is not
        // there gives empty bytes as well.
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("audio/wav")));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("audio/wav")), QByteArray());
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());

        const QString missing = QDir::tempPath() + QStringLiteral("/missing.wav");
        // Text is put back so that the missing file is tested against a clipboard with other
        // content and not against the result of the step before.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form.myCopyWavToClipboard(missing);
        QVERIFY(QFile::exists(missing)); // created empty
        QCOMPARE(QFileInfo(missing).size(), 0);
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("audio/wav")));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());
        QCOMPARE(m_boxes.size(), 0);

        // The folder does not exist, so the file can be neither opened nor created. This is the
        // one case that shows a box, and it names the routine in which the error arose.
        const QString unreachable = QDir::tempPath() + QStringLiteral("/no such folder/x.wav");
        form.myCopyWavToClipboard(unreachable);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.startsWith(QStringLiteral("(error):")));
        QVERIFY(m_boxes[0].text.endsWith(QStringLiteral(") in procedure myCopyWavToClipboard of Form frmMain")));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("audio/wav")), QByteArray());
    }
};

// Widgets need a QApplication, which this macro creates before the test object runs.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
