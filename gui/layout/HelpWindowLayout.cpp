/*
 * Raises a too small help window to its minimum, then derives the browser's rectangle from the
 * corrected size; `browser` stays unwritten when minimised.
 */
#include "gui/layout/HelpWindowLayout.h"

bool ApplyHelpResizeRules(FormState state, TwipsRect &window, TwipsRect *browser)
{
    if (state == FormState::Minimized)
        return false;
    if (window.width < kHelpMinimumOuterWidth)
        window.width = kHelpMinimumOuterWidth;
    if (window.height < kHelpMinimumOuterHeight)
        window.height = kHelpMinimumOuterHeight;
    *browser = {100, 1, window.width - 200, window.height - 400};
    return true;
}
