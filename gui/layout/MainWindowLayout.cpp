/*
 * Converts between pixels and twips and works out the main window's geometry as plain arithmetic
 * on rectangles. For a normal window the resize rules first correct the outer rectangle: minimum
 * size, corner on the desktop, then the fit into one monitor's area. The controls are derived from
 * the resulting width and height, so the correction has to come first. The format choice goes last
 * because it hangs on the file name box's new width.
 */
#include "gui/layout/MainWindowLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

double TwipScaleForFont(double pointSize)
{
    // A 12 pt font gives 12 / 9 = 1.33; an 8 pt font, a negative size or one that is not finite
    // gives 1.0.
    return std::isfinite(pointSize) ? std::max(1.0, pointSize / kDesignedPointSize) : 1.0;
}

float TwipsFromPixels(int pixels, double dotsPerInch)
{
    return static_cast<float>(pixels * 1440.0 / dotsPerInch);
}

int PixelsFromTwips(float twips, double dotsPerInch)
{
    // Rounds to the nearest pixel instead of cutting off: at 96 dpi, 100 twips are 6.67 pixels and
    // become 7.
    return static_cast<int>(std::lround(twips * dotsPerInch / 1440.0));
}

TwipsRect TwipsFromPixels(const QRect &pixels, double dotsPerInch)
{
    // Converts width and height, not the far corner: QRect::right() lies one pixel short of left +
    // width.
    return {TwipsFromPixels(pixels.left(), dotsPerInch), TwipsFromPixels(pixels.top(), dotsPerInch),
            TwipsFromPixels(pixels.width(), dotsPerInch), TwipsFromPixels(pixels.height(), dotsPerInch)};
}

QRect PixelsFromTwips(const TwipsRect &twips, double dotsPerInch)
{
    return {PixelsFromTwips(twips.left, dotsPerInch), PixelsFromTwips(twips.top, dotsPerInch),
            PixelsFromTwips(twips.width, dotsPerInch), PixelsFromTwips(twips.height, dotsPerInch)};
}

bool IsScreenTwips(double twips, double dotsPerInch)
{
    if (!std::isfinite(twips) || std::trunc(twips) != twips)
        return false;
    // At 96 dpi the 16-bit range runs from -491520 to 491505 twips.
    const double pixels = twips * dotsPerInch / 1440.0;
    return pixels >= std::numeric_limits<std::int16_t>::min() && pixels <= std::numeric_limits<std::int16_t>::max();
}

MainWindowLayout MainWindowLayout::Designed()
{
    MainWindowLayout layout;
    layout.frameFileName = {60, 180, 9705, 675};
    layout.txtOutputFileName = {60, 315, 8505, 285};
    layout.cmdBrowse = {8580, 300, 1065, 315};
    // 8565 is the right end of txtOutputFileName (60 + 8505), so the choice starts at 6465 and
    // ends flush with the box.
    layout.cboOutputFormat = {8565 - kFormatChoiceWidth, 315, kFormatChoiceWidth, 285};
    layout.frameTextInput = {60, 990, 9705, 1005};
    layout.txtInputText = {60, 240, 9585, 705};
    layout.frameDiagnosticOutput = {60, 2070, 9675, 1635};
    layout.txtDiag = {60, 270, 9585, 1305};
    layout.cmdConstructWavFromString = {60, 3840, 1785, 435};
    layout.cmdExit = {8460, 3840, 1305, 435};
    return layout;
}

namespace {

float overlap(const TwipsRect &a, const TwipsRect &b)
{
    const float width = std::min(a.right(), b.right()) - std::max(a.left, b.left);
    const float height = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
    // Both sides are tested because two negative ones, from rectangles apart in both directions,
    // would multiply to a positive area.
    return width > 0 && height > 0 ? width * height : 0;
}

// Within [low, high - length] where that range exists, else at `low`.
float keptWithin(float start, float length, float low, float high)
{
    return std::max(low, std::min(start, high - length));
}

} // namespace

void FitIntoAvailableArea(TwipsRect &window, const DesktopTwips &desktop)
{
    if (desktop.availableAreas.empty())
        return;
    const TwipsRect *area = &desktop.availableAreas.front();
    for (const TwipsRect &candidate : desktop.availableAreas) {
        // Strictly greater, so on a tie the earlier monitor stays chosen.
        if (overlap(window, candidate) > overlap(window, *area))
            area = &candidate;
    }
    // The outer max lets the minimum win over an area smaller than it. Sizes are settled before
    // the position, which depends on them.
    window.width = std::max(std::min(window.width, area->width), kMinimumOuterWidth);
    window.height = std::max(std::min(window.height, area->height), kMinimumOuterHeight);
    window.left = keptWithin(window.left, window.width, area->left, area->right());
    window.top = keptWithin(window.top, window.height, area->top, area->bottom());
}

void ApplyFormResizeRules(FormState state, TwipsRect &window, const DesktopTwips &desktop, MainWindowLayout &layout)
{
    if (state == FormState::Minimized)
        return;
    // A maximised window's rectangle starts a border's width off the screen by design.
    if (state == FormState::Normal) {
        if (window.width < kMinimumOuterWidth)
            window.width = kMinimumOuterWidth;
        if (window.height < kMinimumOuterHeight)
            window.height = kMinimumOuterHeight;
        const TwipsRect &bounds = desktop.bounds;
        // A left edge beyond either side goes to one twip inside the left bound; one within the
        // bounds is kept, even if the window hangs over the right edge, which the fit below then
        // handles.
        if (window.left < bounds.left || window.left > bounds.right())
            window.left = bounds.left + 1;
        if (window.top < bounds.top || window.top > bounds.bottom())
            window.top = bounds.top + 1;
        FitIntoAvailableArea(window, desktop);
    }
    const float W = window.width;
    const float H = window.height;
    // At the designed outer size of 9930 × 4995 this gives 3845, and cmdExit.left becomes 8460. At
    // the minimum height of 4575, frameTextInput is still 576 high and its text box 276.
    layout.cmdConstructWavFromString.top = H - 1150;
    layout.cmdExit.top = layout.cmdConstructWavFromString.top;
    layout.cmdExit.left = W - 1470;
    layout.frameTextInput.height = H - 3999;
    layout.frameDiagnosticOutput.top = H - 2925;
    layout.frameTextInput.width = W - 225;
    layout.frameDiagnosticOutput.width = layout.frameTextInput.width;
    layout.frameFileName.width = layout.frameTextInput.width;
    layout.txtInputText.height = layout.frameTextInput.height - 300;
    // The diagnostic frame's height is not changed by these rules, so a taller window gives its
    // extra height to the text input frame.
    layout.txtDiag.height = layout.frameDiagnosticOutput.height - 330;
    layout.txtInputText.width = layout.frameTextInput.width - 120;
    layout.txtDiag.width = layout.txtInputText.width;
    layout.cmdBrowse.left = layout.frameFileName.width - 1155;
    layout.txtOutputFileName.width = layout.frameFileName.width - 1230;
    PlaceFormatChoice(layout);
}

void PlaceFormatChoice(MainWindowLayout &layout)
{
    // formatChoiceWidth itself is not reduced, so the choice regains its full width when the
    // window widens. At the minimum outer width of 3900 the box is 2445 wide: the choice gets
    // min(2100, 1845) = 1845 and starts at 660.
    layout.cboOutputFormat.width =
        std::min(layout.formatChoiceWidth, layout.txtOutputFileName.width - kLeastFileNameShown);
    layout.cboOutputFormat.left = layout.txtOutputFileName.right() - layout.cboOutputFormat.width;
}
