// The help window: which page it shows for each language and folder, its caption, its life and
// its resize rules.
#include "gui/HelpPage.h"
#include "gui/layout/HelpWindowLayout.h"
#include "gui/HelpWindow.h"
#include "localization/LanguageCodes.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "conversion/OutputFormat.h"
#include "gui/platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "modem/PromptTable.h"
#include "localization/ResourceLibrary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

namespace {

// Writes a tiny page whose only text is "page " plus its own file name, so that a test can tell
// from the browser's text which file was loaded. The folder must exist already, since QFile
// creates no directories. A failed QVERIFY here returns from this helper only: the test is marked
// as failed, but its caller runs on.
void WritePage(const QString &folder, const QString &name)
{
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>page " + name.toUtf8() + "</p></body></html>");
}

} // namespace

// The tests work on process-wide state: the program folder, the current language and its module
// handle, the loaded help window and the message box handler. Qt Test calls init() and cleanup()
// around each test function and each data row, so a row can set that state freely without passing
// it on to the next.
class TestHelp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pageChoice_data();
    void pageChoice();
    void missingFallbackIsSilent();
    void captionAndLife();
    void resizeRules_data();
    void resizeRules();
    void windowSnapsBackAndLaysOut();
    void shippedPagesListEveryFigure_data();
    void shippedPagesListEveryFigure();
    void shippedPagesDescribeEveryFeature_data();
    void shippedPagesDescribeEveryFeature();
    void ttyPageIsTheEnglishPageInCapitals();
    void germanSaysHomepageThroughout();

private:
    // Message boxes raised since init(); a test compares it with 0 to prove that a missing or odd
    // page raised none.
    int m_boxes = 0;
};

void TestHelp::init()
{
    m_boxes = 0;
    // Answers OK at once, so no box can wait for a user and hang the run. The lambda holds this
    // object, which is why cleanup() takes the handler out again.
    platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &) {
        ++m_boxes;
        return platform::MbAnswerOk;
    });
}

// Runs after a failed test too. A failing QVERIFY or QCOMPARE leaves the test function early, so
// whatever it had open or loaded is released here and not at the end of each test.
void TestHelp::cleanup()
{
    // Deleted directly, not closed, so the window is gone before the next row starts; the next
    // ShowHelp() then has to load a new one and choose its page afresh.
    if (HelpWindow *window = HelpWindow::Loaded())
        delete window;
    SetProgramFolder(QString());
    if (LangModuleHandle > 0)
        FreeResourceLibrary(LangModuleHandle);
    // Zeroed after the release, so the next cleanup() does not free the same handle twice.
    // Language 0 is the "no language yet" state that captionAndLife() starts from.
    LangModuleHandle = 0;
    CurrentLangID = 0;
    platform::SetMessageBoxHandler({});
}

// Each row names the pages that exist, the language, and the one page that must be shown. Language
// 1036 looks for the FRA page, 33801 for ENX, and 0 for ENU; when that page is absent,
// Quillsong.htm is shown.
void TestHelp::pageChoice_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<int>("langId");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("shown");

    // There is no page for Korean and no ERROR page in this list, so language 1042 ends at the
    // fallback with it.
    const QStringList all = {u"Quillsong.htm"_s, u"Quillsong_ENU.htm"_s, u"Quillsong_FRA.htm"_s,
                             u"Quillsong_ENX.htm"_s};
    const QStringList fallbackOnly = {u"Quillsong.htm"_s};
    // The second name holds a space, "#" and "%", which have a meaning of their own in a URL: a
    // path pasted in unescaped would be cut at "#" or misread at "%".
    for (const QString &folder : {u"help"_s, u"help pages #1 at 100% (a)"_s}) {
        const QByteArray tag = folder.toUtf8() + ": ";
        QTest::newRow(tag + "French page") << folder << 1036 << all << u"Quillsong_FRA.htm"_s;
        QTest::newRow(tag + "French, only the fallback") << folder << 1036 << fallbackOnly << u"Quillsong.htm"_s;
        QTest::newRow(tag + "no language yet: English page") << folder << 0 << all << u"Quillsong_ENU.htm"_s;
        QTest::newRow(tag + "no language yet, only the fallback") << folder << 0 << fallbackOnly << u"Quillsong.htm"_s;
        QTest::newRow(tag + "TTY English") << folder << 33801 << all << u"Quillsong_ENX.htm"_s;
        QTest::newRow(tag + "Korean has no code") << folder << 1042 << all << u"Quillsong.htm"_s;
        // A language without a code still goes through the ordinary search, with ERROR in place of
        // the code, so a page of that name wins over the fallback.
        QTest::newRow(tag + "Korean looks for the ERROR page")
            << folder << 1042 << QStringList{u"Quillsong.htm"_s, u"Quillsong_ERROR.htm"_s} << u"Quillsong_ERROR.htm"_s;
        // Pages are found without regard to case, as language modules are.
        QTest::newRow(tag + "French page in lower case")
            << folder << 1036 << QStringList{u"Quillsong.htm"_s, u"quillsong_fra.htm"_s} << u"quillsong_fra.htm"_s;
        QTest::newRow(tag + "French page in capitals")
            << folder << 1036 << QStringList{u"Quillsong.htm"_s, u"QUILLSONG_FRA.HTM"_s} << u"QUILLSONG_FRA.HTM"_s;
        QTest::newRow(tag + "fallback in lower case")
            << folder << 1036 << QStringList{u"quillsong.htm"_s} << u"quillsong.htm"_s;
        // Two names that differ only in case are two files only where the file system tells case
        // apart; elsewhere the second write lands in the first file.
        QTest::newRow(tag + "exact name first")
            << folder << 1036 << QStringList{u"quillsong_fra.htm"_s, u"Quillsong_FRA.htm"_s} << u"Quillsong_FRA.htm"_s;
    }
}

void TestHelp::pageChoice()
{
    QFETCH(QString, folderName);
    QFETCH(int, langId);
    QFETCH(QStringList, pages);
    QFETCH(QString, shown);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + u'/' + folderName;
    QVERIFY(QDir().mkpath(folder));
    for (const QString &page : pages)
        WritePage(folder, page);
    // Folder and language must be set before ShowHelp(), because the window picks its page while
    // loading.
    SetProgramFolder(folder);
    CurrentLangID = langId;

    HelpWindow *window = HelpWindow::ShowHelp();
    // fromLocalFile() escapes "#" and "%" in the path, so the expected address is right for the
    // awkward folder name as well.
    QCOMPARE(window->browserHelp->source(), QUrl::fromLocalFile(folder + u'/' + shown));
    // The page really loaded, whatever the folder's name holds.
    QCOMPARE(window->browserHelp->toPlainText().trimmed(), u"page "_s + shown);
    QCOMPARE(m_boxes, 0);
}

// With an empty folder neither the French page nor the fallback exists. The window must still
// open, with the fallback's address as its source, no text, and no message box.
void TestHelp::missingFallbackIsSilent()
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    CurrentLangID = 1036;
    HelpWindow *window = HelpWindow::ShowHelp();
    QCOMPARE(window->browserHelp->source(), QUrl::fromLocalFile(folder.path() + u"/Quillsong.htm"_s));
    QVERIFY(window->browserHelp->toPlainText().isEmpty());
    QCOMPARE(m_boxes, 0);
}

void TestHelp::captionAndLife()
{
    QTemporaryDir folder;
    WritePage(folder.path(), u"Quillsong_ENU.htm"_s);
    WritePage(folder.path(), u"Quillsong_FRA.htm"_s);
    SetProgramFolder(folder.path());

    // A QPointer turns null when its object is destroyed, which is how the test sees below that
    // closing really unloaded the window.
    QPointer<HelpWindow> first = HelpWindow::ShowHelp();
    QCOMPARE(first->windowTitle(), myLoadResString(32));
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(HelpWindow::ShowHelp(), first.data()); // still loaded: the same window

    // The page follows the language only when the window loads.
    CurrentLangID = 1036;
    // Runs the window's set-up a second time by hand, now with French selected; the English page
    // must stay.
    first->frmHelp_Auto_Init();
    QCOMPARE(first->browserHelp->source().fileName(), u"Quillsong_ENU.htm"_s);

    first->close(); // the close box unloads it
    // Waits with the event loop running, since the window need not be destroyed by the time
    // close() returns.
    QTRY_VERIFY(first.isNull());
    HelpWindow *second = HelpWindow::ShowHelp();
    QCOMPARE(second->browserHelp->source().fileName(), u"Quillsong_FRA.htm"_s);
}

// Sizes are in twips. Width and height are raised separately to 2500 and 2400: 1000 by 5000
// becomes 2500 by 5000, and 5000 by 2399 becomes 5000 by 2400. A size exactly at the minimum stays
// as it is.
void TestHelp::resizeRules_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("newWidth");
    QTest::addColumn<float>("newHeight");
    const int normal = int(FormState::Normal), maximized = int(FormState::Maximized);
    QTest::newRow("large enough") << normal << 9525.f << 8445.f << 9525.f << 8445.f;
    QTest::newRow("too narrow") << normal << 1000.f << 5000.f << 2500.f << 5000.f;
    QTest::newRow("too low") << normal << 5000.f << 2399.f << 5000.f << 2400.f;
    QTest::newRow("too small both ways") << normal << 300.f << 300.f << 2500.f << 2400.f;
    QTest::newRow("at the minimum") << normal << 2500.f << 2400.f << 2500.f << 2400.f;
    QTest::newRow("maximized") << maximized << 20000.f << 15000.f << 20000.f << 15000.f;
}

void TestHelp::resizeRules()
{
    QFETCH(int, state);
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(float, newWidth);
    QFETCH(float, newHeight);
    TwipsRect window{10, 20, width, height};
    TwipsRect browser;
    QVERIFY(ApplyHelpResizeRules(static_cast<FormState>(state), window, &browser));
    QCOMPARE(window, (TwipsRect{10, 20, newWidth, newHeight}));
    // The browser is laid out from the corrected size, not the requested one. For "too narrow",
    // 1000 by 5000 first becomes 2500 by 5000, which gives a browser of 2300 by 4600 at (100, 1).
    QCOMPARE(browser, (TwipsRect{100, 1, newWidth - 200, newHeight - 400}));

    // Minimised: nothing changes and the browser keeps its place.
    TwipsRect minimized{10, 20, width, height};
    // Arbitrary values that no layout rule would produce, so any write to the browser's rectangle
    // would show.
    TwipsRect untouched{1, 2, 3, 4};
    QVERIFY(!ApplyHelpResizeRules(FormState::Minimized, minimized, &untouched));
    QCOMPARE(minimized, (TwipsRect{10, 20, width, height}));
    QCOMPARE(untouched, (TwipsRect{1, 2, 3, 4}));
}

void TestHelp::windowSnapsBackAndLaysOut()
{
    QTemporaryDir folder;
    WritePage(folder.path(), u"Quillsong.htm"_s);
    SetProgramFolder(folder.path());
    HelpWindow *window = HelpWindow::ShowHelp();
    // The window must be on screen before it is resized, so that the resize reaches it as a real
    // event.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    window->SetFormSize(1500, 1200);
    // The correction arrives through resize events, so the size is polled and not read once.
    QTRY_VERIFY(window->FormWidth() >= kHelpMinimumOuterWidth && window->FormHeight() >= kHelpMinimumOuterHeight);
    const double dpi = window->logicalDpiX();
    // The expected place is worked out from the size the window really took, with the same
    // twip-to-pixel conversion, so rounding cannot make the two differ by a pixel.
    const QRect expected(PixelsFromTwips(100, dpi), PixelsFromTwips(1, dpi),
                         PixelsFromTwips(window->FormWidth() - 200, dpi),
                         PixelsFromTwips(window->FormHeight() - 400, dpi));
    QTRY_COMPARE(window->browserHelp->geometry(), expected);
    // A twip is 1/1440 inch, so at 96 dpi one pixel is 15 twips. The margin of 30 allows two
    // pixels of rounding there.
    QVERIFY(window->FormWidth() < kHelpMinimumOuterWidth + 30); // snapped to the minimum, not beyond
    QVERIFY(window->FormHeight() < kHelpMinimumOuterHeight + 30);

    const QUrl page = window->browserHelp->source();
    // Minimising and restoring must neither reload another page nor disturb the layout; the
    // rectangle worked out before is compared again afterwards.
    window->showMinimized();
    QCoreApplication::processEvents();
    window->showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(window->browserHelp->source(), page);
    QTRY_COMPARE(window->browserHelp->geometry(), expected);
}

namespace {

// Reads a page from the folder named by QUILLSONG_PROGRAM_DIR. A file that cannot be opened gives
// an empty string, so callers check for that first; otherwise a missing page would look like one
// with missing content.
QString ShippedPage(const QString &name)
{
    QFile file(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

void TestHelp::shippedPagesListEveryFigure_data()
{
    QTest::addColumn<QString>("page");
    for (const char *page : {"Quillsong.htm", "Quillsong_ENU.htm", "Quillsong_ENX.htm", "Quillsong_FRA.htm",
                             "Quillsong_DEU.htm", "Quillsong_ESN.htm"})
        QTest::newRow(page) << QString::fromLatin1(page);
}

// The list of figures that a page says are sent is the sequencer's own: none left out.
void TestHelp::shippedPagesListEveryFigure()
{
    QFETCH(QString, page);
    const QString html = ShippedPage(page);
    QVERIFY2(!html.isEmpty(), qPrintable(page));
    // Finds the place where 0 and 9 stand in <tt> elements with plain text between them, and
    // captures the <tt> element that follows, which holds the remaining figures.
    const QRegularExpressionMatch list =
        QRegularExpression(u"<tt>0</tt>[^<]*<tt>9</tt>[^<]*<tt>([^<]*)</tt>"_s).match(html);
    QVERIFY2(list.hasMatch(), qPrintable(page));
    QTextDocument listed;
    // Going through a text document turns entities such as &amp; back into the characters that the
    // table holds.
    listed.setHtml(list.captured(1));
    const QString figures = listed.toPlainText();
    for (const prompts::PromptRow &row : prompts::kPromptTable) {
        const QChar c(static_cast<char16_t>(row.key));
        // Digits are skipped because the page gives them as the range from 0 to 9, outside the
        // captured list.
        if (row.cls != prompts::PromptClass::Figures || c.isDigit())
            continue;
        QVERIFY2(figures.contains(c), qPrintable(page + u": "_s + c + u" missing from "_s + figures));
    }
}

void TestHelp::shippedPagesDescribeEveryFeature_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("language"); // the module whose words the page uses
    // Quillsong.htm, the fallback page, is held against the English module's words.
    const std::pair<const char *, const char *> pages[] = {
        {"Quillsong.htm", "ENU"},     {"Quillsong_ENU.htm", "ENU"}, {"Quillsong_ENX.htm", "ENX"},
        {"Quillsong_FRA.htm", "FRA"}, {"Quillsong_DEU.htm", "DEU"}, {"Quillsong_ESN.htm", "ESN"},
    };
    for (const auto &[page, language] : pages)
        QTest::newRow(page) << QString::fromLatin1(page) << QString::fromLatin1(language);
}

// Every feature a user can reach has its section on every page, in the words the window uses in
// that language: the menu items, the read-back line, each output format as the choice lists it,
// the sound window's captions, the limit, and the converter's options.
void TestHelp::shippedPagesDescribeEveryFeature()
{
    QFETCH(QString, page);
    QFETCH(QString, language);
    const QString html = ShippedPage(page);
    QVERIFY2(!html.isEmpty(), qPrintable(page));
    for (const char *feature :
         {"open-recording", "read-back", "text-limit", "output-formats", "play", "listen", "talk", "devices"}) {
        // The section runs from its heading to the next <h2 or the end of the body, whichever
        // comes first. The dot has to match line breaks, as a section spans many lines.
        const QRegularExpressionMatch section =
            QRegularExpression(u"<h2 id=\""_s + QLatin1StringView(feature) + u"\">.*?</h2>(.*?)(<h2|</body>)"_s,
                               QRegularExpression::DotMatchesEverythingOption)
                .match(html);
        QVERIFY2(section.hasMatch(), qPrintable(page + u": no section "_s + QLatin1StringView(feature)));
        QTextDocument body;
        body.setHtml(section.captured(1));
        // Counted without markup and with runs of white space as one, so only real words reach the
        // 200 characters.
        QVERIFY2(body.toPlainText().simplified().size() > 200,
                 qPrintable(page + u": too little on "_s + QLatin1StringView(feature)));
    }

    SetProgramFolder(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR"));
    // Folder and language come before InitalizeLanguages(), which loads the module for them; a
    // positive handle shows that it did. cleanup() frees it.
    CurrentLangID = CodeToLangID(language);
    InitalizeLanguages();
    QVERIFY(LangModuleHandle > 0);
    QTextDocument document;
    document.setHtml(html);
    const QString text = document.toPlainText().simplified();
    // Both sides have their white space simplified, so a phrase broken across lines in the page
    // still matches. QVERIFY2 returns from the lambda only, so one missing phrase does not keep
    // the later ones from being checked.
    const auto names = [&](const QString &words) {
        QVERIFY2(text.contains(words.simplified()), qPrintable(page + u" does not say: "_s + words));
    };
    names(myLoadResString(MessageIds::resOpenRecordingMenu).remove(u"..."_s));
    names(myLoadResString(MessageIds::resReadBackMatches));
    names(myLoadResString(MessageIds::resReadBackDiffers).trimmed());
    for (const OutputFormat &format : kOutputFormats)
        names(format.Description());
    // The sound window is described with the captions it shows in this language.
    for (const qint32 caption :
         {MessageIds::resSoundWindow, MessageIds::resPlaySoundMenu, MessageIds::resPlaySoundTitle, MessageIds::resPlay,
          MessageIds::resStop, MessageIds::resListen, MessageIds::resTalkLabel, MessageIds::resOutputDevice,
          MessageIds::resInputDevice, MessageIds::resDefaultDevice, MessageIds::resRecordWhileListening,
          MessageIds::resRecordFileTitle, MessageIds::resCarrier})
        names(myLoadResString(caption).remove(u"..."_s));
    // The message has a place for the rate; filled with 50, the whole phrase must be on the page.
    names(myLoadResString(MessageIds::resHeardAtRate).arg(50));
    // Languages group thousands differently, so 32766, 32,766, 32.766 and the forms with an
    // ordinary, no-break or narrow no-break space are all accepted.
    QVERIFY2(text.contains(QRegularExpression(u"32[,.\\s\u00a0\u202f]?766"_s)), qPrintable(page + u": no limit"_s));
    for (const char *option : {"--encoding", "--rate", "--decode", "--timestamps", "--baud", "--play", "--listen",
                               "--record", "--talk", "--device"})
        QVERIFY2(html.contains(QLatin1StringView(option)), qPrintable(page + u": no "_s + QLatin1StringView(option)));
}

// The TTY English page says what the English page says, in capitals but for what is typed or printed
// as it is, without the list of other languages.
void TestHelp::ttyPageIsTheEnglishPageInCapitals()
{
    // Gives the visible text without code and pre elements, which keep their case and would spoil
    // a comparison in capitals. The matches are lazy, so text between two such elements stays in.
    auto text = [](const QString &html) {
        QString shown = html;
        shown.remove(
            QRegularExpression(u"<code>.*?</code>|<pre>.*?</pre>"_s, QRegularExpression::DotMatchesEverythingOption));
        QTextDocument document;
        document.setHtml(shown);
        return document.toPlainText();
    };
    const QString english = ShippedPage(u"Quillsong_ENU.htm"_s);
    const QString tty = ShippedPage(u"Quillsong_ENX.htm"_s);
    QVERIFY(!english.isEmpty() && !tty.isEmpty());
    QCOMPARE(text(tty), text(english).toUpper());
    QVERIFY(!tty.contains(u"other languages"_s));
    // Looked for in the raw page, because the comparison above leaves out code elements, and a
    // document's title is not part of its plain text either.
    QVERIFY(tty.contains(u"<code>quillsong-convert --help</code>"_s));
    QVERIFY(tty.contains(u"<title>QUILLSONG HELP (TTY/TDD)</title>"_s));
}

// German names the maker's web site one way, in the messages and on the help page.
void TestHelp::germanSaysHomepageThroughout()
{
    // The two messages come from the German module (language 1031), so it has to be loaded before
    // they are read; the page is read straight from its file.
    SetProgramFolder(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR"));
    CurrentLangID = 1031;
    InitalizeLanguages();
    QVERIFY(myLoadResString(12).contains(u"Homepage"_s));
    QVERIFY(myLoadResString(36).contains(u"Homepage"_s));
    const QString page = ShippedPage(u"Quillsong_DEU.htm"_s);
    QVERIFY(page.contains(u"Homepage"_s));
    QVERIFY(!page.contains(u"Startseite"_s));
}

// Makes the QApplication that the help window needs and runs the private slots. The moc include
// must stay below, as the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestHelp)
#include "tst_help.moc"
