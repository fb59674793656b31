// The main window's resize rules, over twips.
#include "MainFormLayout.h"

#include <QTest>

Q_DECLARE_METATYPE(TwipsRect)
Q_DECLARE_METATYPE(FormState)

namespace {
constexpr float kScreenWidth = 28800; // 1920 pixels at 96 dpi
constexpr float kScreenHeight = 16200;
} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void pixelsAndTwips()
    {
        QCOMPARE(TwipsFromPixels(1, 96), 15.0f);
        QCOMPARE(TwipsFromPixels(260, 96), 3900.0f);
        QCOMPARE(TwipsFromPixels(10, 144), 100.0f);
        QCOMPARE(PixelsFromTwips(3900, 96), 260);
        QCOMPARE(PixelsFromTwips(1, 96), 0);
        QCOMPARE(PixelsFromTwips(576, 96), 38);
    }

    void theMinimumSizeGivesTheDesignedFigures()
    {
        TwipsRect window{500, 400, 3900, 4575};
        MainFormLayout layout = MainFormLayout::Designed();
        ApplyFormResizeRules(FormState::Normal, window, kScreenWidth, kScreenHeight, layout);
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
        const MainFormLayout designed = MainFormLayout::Designed();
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
        TwipsRect window{0, 0, kDesignedClientWidth + kNonClientWidth, kDesignedClientHeight + kNonClientHeight};
        MainFormLayout layout = MainFormLayout::Designed();
        ApplyFormResizeRules(FormState::Normal, window, kScreenWidth, kScreenHeight, layout);
        const MainFormLayout designed = MainFormLayout::Designed();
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
        const auto row = [](const char *name, FormState state, TwipsRect before, TwipsRect after) {
            QTest::newRow(name) << state << before << after;
        };
        row("dragged narrower springs back", FormState::Normal, {100, 100, 3000, 6000}, {100, 100, 3900, 6000});
        row("dragged lower springs back", FormState::Normal, {100, 100, 6000, 3000}, {100, 100, 6000, 4575});
        row("exactly the minimum is left alone", FormState::Normal, {0, 0, 3900, 4575}, {0, 0, 3900, 4575});
        row("saved while minimised", FormState::Normal, {-48000, -48000, 2400, 450}, {1, 1, 3900, 4575});
        row("left beyond the screen", FormState::Normal, {kScreenWidth + 15, 300, 9930, 4995}, {1, 300, 9930, 4995});
        row("top beyond the screen", FormState::Normal, {300, kScreenHeight + 15, 9930, 4995}, {300, 1, 9930, 4995});
        row("left exactly at the screen edge stays", FormState::Normal, {kScreenWidth, kScreenHeight, 9930, 4995},
            {kScreenWidth, kScreenHeight, 9930, 4995});
        row("hanging over the right edge is not moved", FormState::Normal, {27000, 300, 9930, 4995},
            {27000, 300, 9930, 4995});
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
        MainFormLayout layout = MainFormLayout::Designed();
        ApplyFormResizeRules(state, window, kScreenWidth, kScreenHeight, layout);
        QCOMPARE(window, after);
        if (state == FormState::Minimized) {
            QVERIFY(layout == MainFormLayout::Designed());
        } else {
            // The controls follow the corrected size.
            QCOMPARE(layout.cmdExit.left, after.width - 1470);
            QCOMPARE(layout.frameTextInput.height, after.height - 3999);
            QCOMPARE(layout.cmdBrowse.left, after.width - 225 - 1155);
        }
    }

    void laterStepsSeeEarlierOnes()
    {
        // The diagnostic box follows its frame's height as it stands, not a designed constant.
        TwipsRect window{0, 0, 12000, 8000};
        MainFormLayout layout = MainFormLayout::Designed();
        layout.frameDiagnosticOutput.height = 2000;
        ApplyFormResizeRules(FormState::Normal, window, kScreenWidth, kScreenHeight, layout);
        QCOMPARE(layout.txtDiag.height, 1670.0f);
        QCOMPARE(layout.txtDiag.width, 12000.0f - 225 - 120);
        QCOMPARE(layout.txtOutputFileName.width, 12000.0f - 225 - 1230);
    }
};

QTEST_GUILESS_MAIN(LayoutTest)
#include "LayoutTest.moc"
