// The help window: which page it shows for each language and folder, its caption, its life and
// its resize rules.
#include "HelpPage.h"
#include "ProgramFolder.h"
#include "frmHelp.h"
#include "modLocalize.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

namespace {

void WritePage(const QString &folder, const QString &name)
{
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>page " + name.toUtf8() + "</p></body></html>");
}

} // namespace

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

private:
    int m_boxes = 0;
};

void TestHelp::init()
{
    m_boxes = 0;
    platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &) {
        ++m_boxes;
        return platform::MbAnswerOk;
    });
}

void TestHelp::cleanup()
{
    if (frmHelp *window = frmHelp::Loaded())
        delete window;
    SetProgramFolder(QString());
    CurrentLangID = 0;
    platform::SetMessageBoxHandler({});
}

void TestHelp::pageChoice_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<int>("langId");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("shown");

    const QStringList all = {u"Quillsong.htm"_s, u"Quillsong_ENU.htm"_s, u"Quillsong_FRA.htm"_s, u"Quillsong_ENX.htm"_s};
    const QStringList fallbackOnly = {u"Quillsong.htm"_s};
    for (const QString &folder : {u"help"_s, u"help pages #1 at 100% (a)"_s}) {
        const QByteArray tag = folder.toUtf8() + ": ";
        QTest::newRow(tag + "French page") << folder << 1036 << all << u"Quillsong_FRA.htm"_s;
        QTest::newRow(tag + "French, only the fallback") << folder << 1036 << fallbackOnly << u"Quillsong.htm"_s;
        QTest::newRow(tag + "no language yet: English page") << folder << 0 << all << u"Quillsong_ENU.htm"_s;
        QTest::newRow(tag + "no language yet, only the fallback") << folder << 0 << fallbackOnly << u"Quillsong.htm"_s;
        QTest::newRow(tag + "TTY English") << folder << 33801 << all << u"Quillsong_ENX.htm"_s;
        QTest::newRow(tag + "Korean has no code") << folder << 1042 << all << u"Quillsong.htm"_s;
        QTest::newRow(tag + "Korean looks for the ERROR page")
            << folder << 1042 << QStringList{u"Quillsong.htm"_s, u"Quillsong_ERROR.htm"_s} << u"Quillsong_ERROR.htm"_s;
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
    SetProgramFolder(folder);
    CurrentLangID = langId;

    frmHelp *window = frmHelp::ShowHelp();
    QCOMPARE(window->browserHelp->source(), QUrl::fromLocalFile(folder + u'/' + shown));
    // The page really loaded, whatever the folder's name holds.
    QCOMPARE(window->browserHelp->toPlainText().trimmed(), u"page "_s + shown);
    QCOMPARE(m_boxes, 0);
}

void TestHelp::missingFallbackIsSilent()
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    CurrentLangID = 1036;
    frmHelp *window = frmHelp::ShowHelp();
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

    QPointer<frmHelp> first = frmHelp::ShowHelp();
    QCOMPARE(first->windowTitle(), myLoadResString(32));
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(frmHelp::ShowHelp(), first.data()); // still loaded: the same window

    // The page follows the language only when the window loads.
    CurrentLangID = 1036;
    first->frmHelp_Auto_Init();
    QCOMPARE(first->browserHelp->source().fileName(), u"Quillsong_ENU.htm"_s);

    first->close(); // the close box unloads it
    QTRY_VERIFY(first.isNull());
    frmHelp *second = frmHelp::ShowHelp();
    QCOMPARE(second->browserHelp->source().fileName(), u"Quillsong_FRA.htm"_s);
}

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
    QCOMPARE(browser, (TwipsRect{100, 1, newWidth - 200, newHeight - 400}));

    // Minimised: nothing changes and the browser keeps its place.
    TwipsRect minimized{10, 20, width, height};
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
    frmHelp *window = frmHelp::ShowHelp();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    window->SetFormSize(1500, 1200);
    QTRY_VERIFY(window->FormWidth() >= kHelpMinimumOuterWidth && window->FormHeight() >= kHelpMinimumOuterHeight);
    const double dpi = window->logicalDpiX();
    const QRect expected(PixelsFromTwips(100, dpi), PixelsFromTwips(1, dpi),
                         PixelsFromTwips(window->FormWidth() - 200, dpi), PixelsFromTwips(window->FormHeight() - 400, dpi));
    QTRY_COMPARE(window->browserHelp->geometry(), expected);
    QVERIFY(window->FormWidth() < kHelpMinimumOuterWidth + 30); // snapped to the minimum, not beyond
    QVERIFY(window->FormHeight() < kHelpMinimumOuterHeight + 30);

    const QUrl page = window->browserHelp->source();
    window->showMinimized();
    QCoreApplication::processEvents();
    window->showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(window->browserHelp->source(), page);
    QTRY_COMPARE(window->browserHelp->geometry(), expected);
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
