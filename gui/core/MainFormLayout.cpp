/*
 * Converts between pixels and twips and lays out the main window's controls by plain arithmetic.
 * Designed() supplies every rectangle, and the resize rules then overwrite only the edges that
 * follow the window, so a layout must start from Designed() for the rest to hold. The window's
 * rectangle is corrected first and the controls are computed from the result.
 */
#include "MainFormLayout.h"

#include <cmath>

float TwipsFromPixels(int pixels, double dotsPerInch)
{
    return static_cast<float>(pixels * 1440.0 / dotsPerInch);
}

int PixelsFromTwips(float twips, double dotsPerInch)
{
    // Rounds to the nearest pixel: at 96 dots per inch 22 twips give 1 and 23 give 2.
    return static_cast<int>(std::lround(twips * dotsPerInch / 1440.0));
}

MainFormLayout MainFormLayout::Designed()
{
    MainFormLayout layout;
    layout.frameFileName = {60, 180, 9705, 675};
    layout.txtOutputFileName = {60, 315, 8505, 285};
    layout.cmdBrowse = {8580, 300, 1065, 315};
    layout.frameTextInput = {60, 990, 9705, 1005};
    layout.txtInputText = {60, 240, 9585, 705};
    layout.frameDiagnosticOutput = {60, 2070, 9675, 1635};
    layout.txtDiag = {60, 270, 9585, 1305};
    layout.cmdConstructWavFromString = {60, 3840, 1785, 435};
    layout.cmdExit = {8460, 3840, 1305, 435};
    return layout;
}

void ApplyFormResizeRules(FormState state, TwipsRect &window, float screenWidth, float screenHeight,
                          MainFormLayout &layout)
{
    if (state == FormState::Minimized)
        return;
    // A maximised window's rectangle starts a border's width off the screen by design.
    if (state == FormState::Normal) {
        if (window.width < kMinimumOuterWidth)
            window.width = kMinimumOuterWidth;
        if (window.height < kMinimumOuterHeight)
            window.height = kMinimumOuterHeight;
        if (window.left < 0 || window.left > screenWidth)
            window.left = 1;
        if (window.top < 0 || window.top > screenHeight)
            window.top = 1;
    }
    // Read after the corrections above, so the controls fit the size the window will really get.
    const float W = window.width;
    const float H = window.height;
    layout.cmdConstructWavFromString.top = H - 1150;
    layout.cmdExit.top = layout.cmdConstructWavFromString.top;
    layout.cmdExit.left = W - 1470;
    // Only the text frame absorbs a height change; the diagnostic frame keeps its height and moves
    // with the bottom edge, 84 twips below the text frame.
    layout.frameTextInput.height = H - 3999;
    layout.frameDiagnosticOutput.top = H - 2925;
    layout.frameTextInput.width = W - 225;
    layout.frameDiagnosticOutput.width = layout.frameTextInput.width;
    layout.frameFileName.width = layout.frameTextInput.width;
    // The boxes are measured from their frames, which must therefore be set first.
    layout.txtInputText.height = layout.frameTextInput.height - 300;
    layout.txtDiag.height = layout.frameDiagnosticOutput.height - 330;
    layout.txtInputText.width = layout.frameTextInput.width - 120;
    layout.txtDiag.width = layout.txtInputText.width;
    layout.cmdBrowse.left = layout.frameFileName.width - 1155;
    layout.txtOutputFileName.width = layout.frameFileName.width - 1230;
}
