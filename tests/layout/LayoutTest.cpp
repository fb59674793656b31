// The main window's resize rules, over twips.
#include "gui/layout/MainWindowLayout.h"

#include <QTest>

#include <limits>

// Checks the arithmetic that corrects a window rectangle and places the controls inside it,
// without opening a window. Most tests start from a fresh MainWindowLayout::Designed(), pass it
// with a rectangle and a desktop description to ApplyFormResizeRules, and compare both objects,
// which the call changes in place. Functions ending in _data fill tables for the test of the same
// name, which runs once per row. The two metatype declarations let TwipsRect and FormState be
// stored in those tables and fetched again.
Q_DECLARE_METATYPE(TwipsRect)
Q_DECLARE_METATYPE(FormState)

namespace {
// At 96 dpi a pixel is 1440 / 96 = 15 twips, so 1920 x 15 = 28800 and 1080 x 15 = 16200. The
// expected values below are worked out at this scale.
constexpr float kScreenWidth = 28800; // 1920 pixels at 96 dpi
constexpr float kScreenHeight = 16200;

// One monitor, all of it left to windows.
DesktopTwips oneScreen()
{
    // The same rectangle serves as the whole desktop and as the single monitor's available area,
    // so both kinds of limit coincide here. twoMonitors() is where they differ.
    const TwipsRect screen{0, 0, kScreenWidth, kScreenHeight};
    return {screen, {screen}};
}

// 1280 x 1024 pixels with a 30-pixel panel at the top (the primary), and 1920 x 1080 to its right.
DesktopTwips twoMonitors()
{
    // The primary's available area starts at 450 (30 pixels x 15) and ends at 15360, while the
    // desktop reaches down to 16200. That leaves a strip under the primary, left of 19200, which
    // is inside the desktop but on no monitor. Rows below depend on it.
    return {{0, 0, 19200 + 28800, 16200}, {{0, 450, 19200, 15360 - 450}, {19200, 0, 28800, 16200}}};
}
} // namespace

// Qt Test runs the private slots as tests, apart from the _data ones, which it calls to build
// tables. Because this Q_OBJECT class is declared in a .cpp file, the generated LayoutTest.moc has
// to be included at the end.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void pixelsAndTwips()
    {
        QCOMPARE(TwipsFromPixels(1, 96), 15.0f);
        QCOMPARE(TwipsFromPixels(260, 96), 3900.0f);
        // A higher dpi means fewer twips per pixel: 1440 / 144 = 10, so 10 pixels make 100.
        QCOMPARE(TwipsFromPixels(10, 144), 100.0f);
        QCOMPARE(PixelsFromTwips(3900, 96), 260);
        // Whole pixels come back: 1 / 15 gives 0, and 576 / 15 = 38.4 gives 38.
        QCOMPARE(PixelsFromTwips(1, 96), 0);
        QCOMPARE(PixelsFromTwips(576, 96), 38);
    }

    void theMinimumSizeGivesTheDesignedFigures()
    {
        // The smallest size the rules accept, so the rectangle must come back unchanged and the
        // figures are the tightest the controls get. For example, the frames are 3900 - 225 = 3675
        // wide, and the boxes inside them 3675 - 120 = 3555.
        TwipsRect window{500, 400, 3900, 4575};
        MainWindowLayout layout = MainWindowLayout::Designed();
        ApplyFormResizeRules(FormState::Normal, window, oneScreen(), layout);
        QCOMPARE(window, (TwipsRect{500, 400, 3900, 4575}));
        QCOMPARE(layout.cmdConstructWavFromString.top, 3425.0f);
        QCOMPARE(layout.cmdExit.top, 3425.0f);
        QCOMPARE(layout.cmdExit.left, 2430.0f);
        QCOMPARE(layout.frameTextInput.width, 3675.0f);
        QCOMPARE(layout.frameTextInput.height, 576.0f);
        QCOMPARE(layout.frameDiagnosticOutput.top, 1650.0f);
        QCOMPARE(layout.frameDiagnosticOutput.width, 3675.0f);
        QCOMPARE(layout.frameFileName.width, 3675.0f);
        QCOMPARE(layout.txtInputText.width, 3555.0f);
        QCOMPARE(layout.txtInputText.height, 276.0f);
        QCOMPARE(layout.txtDiag.width, 3555.0f);
        QCOMPARE(layout.txtDiag.height, 1305.0f);
        QCOMPARE(layout.cmdBrowse.left, 2520.0f);
        QCOMPARE(layout.txtOutputFileName.width, 2445.0f);

        // What the rules leave alone keeps its designed value.
        const MainWindowLayout designed = MainWindowLayout::Designed();
        QCOMPARE(layout.frameFileName.top, designed.frameFileName.top);
        QCOMPARE(layout.frameFileName.height, designed.frameFileName.height);
        QCOMPARE(layout.frameDiagnosticOutput.height, designed.frameDiagnosticOutput.height);
        QCOMPARE(layout.cmdBrowse.width, designed.cmdBrowse.width);
        QCOMPARE(layout.cmdBrowse.top, designed.cmdBrowse.top);
        QCOMPARE(layout.cmdExit.width, designed.cmdExit.width);
        QCOMPARE(layout.cmdConstructWavFromString.left, designed.cmdConstructWavFromString.left);
        QCOMPARE(layout.txtInputText.top, designed.txtInputText.top);
    }

    void theDesignedSizeKeepsTheDesignedLayoutWhereTheRulesAgreeWithIt()
    {
        // The rules work from the outer size, so the non-client part is added to the designed
        // client size first.
        TwipsRect window{0, 0, kDesignedClientWidth + kNonClientWidth, kDesignedClientHeight + kNonClientHeight};
        MainWindowLayout layout = MainWindowLayout::Designed();
        ApplyFormResizeRules(FormState::Normal, window, oneScreen(), layout);
        const MainWindowLayout designed = MainWindowLayout::Designed();
        QCOMPARE(layout.frameTextInput.width, designed.frameTextInput.width);
        QCOMPARE(layout.cmdExit.left, designed.cmdExit.left);
        QCOMPARE(layout.frameDiagnosticOutput.top, designed.frameDiagnosticOutput.top);
        QCOMPARE(layout.txtInputText.width, designed.txtInputText.width);
    }

    void theWindowIsCorrected_data()
    {
        QTest::addColumn<FormState>("state");
        QTest::addColumn<TwipsRect>("before");
        QTest::addColumn<TwipsRect>("after");
        // The lambda's typed parameters let rows be written as braced lists, which cannot be
        // operands of <<. They also keep the values in the order and the exact types of the
        // columns, as QTest requires.
        const auto row = [](const char *name, FormState state, TwipsRect before, TwipsRect after) {
            QTest::newRow(name) << state << before << after;
        };
        row("dragged narrower springs back", FormState::Normal, {100, 100, 3000, 6000}, {100, 100, 3900, 6000});
        row("dragged lower springs back", FormState::Normal, {100, 100, 6000, 3000}, {100, 100, 6000, 4575});
        row("exactly the minimum is left alone", FormState::Normal, {0, 0, 3900, 4575}, {0, 0, 3900, 4575});
        // Two corrections meet here: the size rises to the minimum, and the far-off corner is
        // reset to 1, not 0. The state is Normal, so the exemption for minimised windows does not
        // apply.
        row("saved while minimised", FormState::Normal, {-48000, -48000, 2400, 450}, {1, 1, 3900, 4575});
        // 28815 is past the 28800 edge, so left restarts at 1 while top keeps its 300; the next
        // row does the same for top alone.
        row("left beyond the screen", FormState::Normal, {kScreenWidth + 15, 300, 9930, 4995}, {1, 300, 9930, 4995});
        row("top beyond the screen", FormState::Normal, {300, kScreenHeight + 15, 9930, 4995}, {300, 1, 9930, 4995});
        // The corner rules leave these alone; fitting the screen then brings the whole window in.
        row("left exactly at the screen edge comes inside", FormState::Normal,
            {kScreenWidth, kScreenHeight, 9930, 4995}, {kScreenWidth - 9930, kScreenHeight - 4995, 9930, 4995});
        // The left edge is on the screen, so there is no reset to 1. The window slides left until
        // it fits: 28800 - 9930 = 18870.
        row("hanging over the right edge comes inside", FormState::Normal, {27000, 300, 9930, 4995},
            {kScreenWidth - 9930, 300, 9930, 4995});
        // The height is cut to 16200, and a window that tall fits only with its top at 0, so top
        // moves as well.
        row("taller than the screen shrinks to it", FormState::Normal, {300, 300, 9930, 20000},
            {300, 0, 9930, kScreenHeight});
        row("maximised on a 3840 x 2160 screen", FormState::Normal, {-120, -120, 57840, 32520},
            {0, 0, kScreenWidth, kScreenHeight});
        // This rectangle overhangs the screen on the left, top and right, yet a maximised window
        // is not fitted. Its controls are still laid out from this size, as the test body checks.
        row("maximised keeps its place and size", FormState::Maximized, {-120, -120, 29040, 15600},
            {-120, -120, 29040, 15600});
        row("minimised is left alone", FormState::Minimized, {-48000, -48000, 2400, 450}, {-48000, -48000, 2400, 450});
    }

    void theWindowIsCorrected()
    {
        QFETCH(FormState, state);
        QFETCH(TwipsRect, before);
        QFETCH(TwipsRect, after);
        TwipsRect window = before;
        MainWindowLayout layout = MainWindowLayout::Designed();
        ApplyFormResizeRules(state, window, oneScreen(), layout);
        QCOMPARE(window, after);
        // A minimised window must leave the layout untouched too; computing from its 2400 x 450
        // size would give negative figures, such as 450 - 3999 for the text frame's height.
        if (state == FormState::Minimized) {
            QVERIFY(layout == MainWindowLayout::Designed());
        } else {
            // The controls follow the corrected size.
            QCOMPARE(layout.cmdExit.left, after.width - 1470);
            QCOMPARE(layout.frameTextInput.height, after.height - 3999);
            QCOMPARE(layout.cmdBrowse.left, after.width - 225 - 1155);
        }
    }

    // The format choice lies over the right end of the file name box, whatever the width: the box
    // and the button keep their rules, the choice never reaches the button, and a narrow window
    // still shows some of the file name.
    void theFormatChoiceKeepsToTheEndOfTheNameBox_data()
    {
        // The box starts at 60 and is outerWidth - 1455 wide, and the choice ends where the box
        // ends. At 9930 that end is 8535, so a 2100 choice starts at 6435.
        QTest::addColumn<float>("outerWidth");
        QTest::addColumn<float>("wanted"); // how wide the names of the loaded language want it
        QTest::addColumn<float>("choiceLeft");
        QTest::addColumn<float>("choiceWidth");
        QTest::newRow("minimum") << 3900.0f << kFormatChoiceWidth << 660.0f << 1845.0f;
        // The box ends at 2760, so a 2100 choice starts at 660 and leaves 600 of the name visible.
        // Any narrower and the choice has to shrink, as at the minimum, where 1845 remains
        // whatever width was wanted.
        QTest::newRow("just wide enough for the whole choice") << 4155.0f << kFormatChoiceWidth << 660.0f << 2100.0f;
        QTest::newRow("designed") << 9930.0f << kFormatChoiceWidth << 6435.0f << 2100.0f;
        QTest::newRow("wide") << 28800.0f << kFormatChoiceWidth << 25305.0f << 2100.0f;
        QTest::newRow("long names, designed") << 9930.0f << 2800.0f << 5735.0f << 2800.0f;
        QTest::newRow("long names, minimum") << 3900.0f << 2800.0f << 660.0f << 1845.0f;
    }

    void theFormatChoiceKeepsToTheEndOfTheNameBox()
    {
        QFETCH(float, outerWidth);
        QFETCH(float, wanted);
        QFETCH(float, choiceLeft);
        QFETCH(float, choiceWidth);
        // The widths in the table lie between the minimum 3900 and the screen's 28800, so the
        // window is not corrected and the expectations can use outerWidth directly.
        TwipsRect window{0, 0, outerWidth, 4995};
        MainWindowLayout layout = MainWindowLayout::Designed();
        // The wanted width is an input that the rules read, so it must be set before they run.
        layout.formatChoiceWidth = wanted;
        ApplyFormResizeRules(FormState::Normal, window, oneScreen(), layout);
        QCOMPARE(layout.cboOutputFormat.left, choiceLeft);
        QCOMPARE(layout.cboOutputFormat.width, choiceWidth);
        QCOMPARE(layout.cboOutputFormat.right(), layout.txtOutputFileName.right());
        QVERIFY(layout.cboOutputFormat.right() <= layout.cmdBrowse.left);
        QVERIFY(layout.cboOutputFormat.left - layout.txtOutputFileName.left >= kLeastFileNameShown);
        QCOMPARE(layout.cboOutputFormat.top, layout.txtOutputFileName.top);
        QCOMPARE(layout.cboOutputFormat.height, layout.txtOutputFileName.height);
        QCOMPARE(layout.txtOutputFileName.width, outerWidth - 225 - 1230); // the box keeps its rule
    }

    void storedNumbersAWindowCanHave_data()
    {
        // Values are double so that numbers far outside the usable range reach the check
        // unchanged.
        QTest::addColumn<double>("twips");
        QTest::addColumn<bool>("usable");
        QTest::newRow("designed width") << 9930.0 << true;
        QTest::newRow("negative position") << -48000.0 << true;
        QTest::newRow("zero") << 0.0 << true;
        // The limits are those of a signed 16-bit pixel coordinate, scaled by 15 twips: 32767 x 15
        // = 491505 is accepted, and 32768 x 15 = 491520 is refused.
        QTest::newRow("largest pixel") << 32767.0 * 15 << true;
        QTest::newRow("smallest pixel") << -32768.0 * 15 << true;
        QTest::newRow("one pixel beyond") << 32768.0 * 15 << false;
        QTest::newRow("99999999") << 99999999.0 << false;
        QTest::newRow("1e30") << 1e30 << false;
        // NaN compares false with everything, so a check that merely looks for values below or
        // above the limits would let it through.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << false;
        QTest::newRow("fraction") << 4575.5 << false;
    }

    void storedNumbersAWindowCanHave()
    {
        QFETCH(double, twips);
        QFETCH(bool, usable);
        QCOMPARE(IsScreenTwips(twips, 96), usable);
    }

    void theWholeDesktopAndTheMonitorTheWindowIsOn_data()
    {
        QTest::addColumn<TwipsRect>("before");
        QTest::addColumn<TwipsRect>("after");
        // Resizing on the second monitor keeps the window there: its left edge is beyond the
        // primary's width, but on the desktop.
        QTest::newRow("on the second monitor")
            << TwipsRect{30000, 3000, 9930, 4995} << TwipsRect{30000, 3000, 9930, 4995};
        // The right limit is the second monitor's edge, 19200 + 28800 = 48000, so left becomes
        // 38070 and the window stays on that monitor.
        QTest::newRow("hanging off the second monitor's right")
            << TwipsRect{45000, 3000, 9930, 4995} << TwipsRect{48000 - 9930, 3000, 9930, 4995};
        // Mostly on the primary, under its panel: fits that monitor's available area.
        QTest::newRow("title bar under the primary's panel")
            << TwipsRect{1500, 100, 9930, 4995} << TwipsRect{1500, 450, 9930, 4995};
        // The height is capped at the available 14910, not the monitor's full 15360, and top moves
        // to 450, just under the panel.
        QTest::newRow("too tall for the primary")
            << TwipsRect{1500, 600, 9930, 30000} << TwipsRect{1500, 450, 9930, 15360 - 450};
        QTest::newRow("too tall for the second")
            << TwipsRect{20000, 600, 9930, 30000} << TwipsRect{20000, 0, 9930, 16200};
        // Top 15800 is within the desktop's 16200, so the corner is not reset. The window touches
        // no monitor, yet it is brought to the primary, with its top at 15360 - 4995 = 10365.
        QTest::newRow("below the primary, in the corner that no monitor shows")
            << TwipsRect{1500, 15800, 9930, 4995} << TwipsRect{1500, 15360 - 4995, 9930, 4995};
        // Both coordinates are past the desktop and are reset to 1. Fitting the primary's area
        // then moves top on to 450, while left can stay at 1.
        QTest::newRow("beyond the whole desktop")
            << TwipsRect{60000, 20000, 9930, 4995} << TwipsRect{1, 450, 9930, 4995};
    }

    void theWholeDesktopAndTheMonitorTheWindowIsOn()
    {
        QFETCH(TwipsRect, before);
        QFETCH(TwipsRect, after);
        TwipsRect window = before;
        MainWindowLayout layout = MainWindowLayout::Designed();
        ApplyFormResizeRules(FormState::Normal, window, twoMonitors(), layout);
        QCOMPARE(window, after);
    }

    // When the minimum size and the screen conflict, the minimum wins: the window overhangs on the
    // right and at the bottom, and its corner goes to 0, 0 so that the title bar can be reached.
    // FitIntoAvailableArea is called directly, so it has to raise 3000 x 3000 to the minimum
    // itself.
    void aScreenSmallerThanTheMinimumKeepsTheTitleBarInReach()
    {
        TwipsRect window{-500, -500, 3000, 3000};
        const TwipsRect tiny{0, 0, 3000, 3000};
        FitIntoAvailableArea(window, {tiny, {tiny}});
        QCOMPARE(window, (TwipsRect{0, 0, kMinimumOuterWidth, kMinimumOuterHeight}));
    }

    void laterStepsSeeEarlierOnes()
    {
        // The diagnostic box follows its frame's height as it stands, not a designed constant.
        TwipsRect window{0, 0, 12000, 8000};
        MainWindowLayout layout = MainWindowLayout::Designed();
        // No rule sets this height, so a changed value survives the call and must show in the box
        // inside: 2000 - 330 = 1670.
        layout.frameDiagnosticOutput.height = 2000;
        ApplyFormResizeRules(FormState::Normal, window, oneScreen(), layout);
        QCOMPARE(layout.txtDiag.height, 1670.0f);
        QCOMPARE(layout.txtDiag.width, 12000.0f - 225 - 120);
        QCOMPARE(layout.txtOutputFileName.width, 12000.0f - 225 - 1230);
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display; screens are passed in
// as plain numbers.
QTEST_GUILESS_MAIN(LayoutTest)
#include "LayoutTest.moc"
