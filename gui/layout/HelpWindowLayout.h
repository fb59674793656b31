// How the help window keeps its browser laid out, in twips.
#pragma once

#include "gui/layout/MainWindowLayout.h"

// The help window as designed, and what its border and title bar add to the client area: the outer
// size the resize rules reason about is the client area plus these.
inline constexpr float kHelpDesignedClientWidth = 9405;
inline constexpr float kHelpDesignedClientHeight = 8040;
inline constexpr float kHelpNonClientWidth = 120;
inline constexpr float kHelpNonClientHeight = 405;

// The help window's smallest outer size, in twips.
inline constexpr float kHelpMinimumOuterWidth = 2500;
inline constexpr float kHelpMinimumOuterHeight = 2400;

// Applies the resize rules to the window's outer rectangle and returns the browser's place and
// size for it; a minimised window is left alone and gets no browser place (false).
bool ApplyHelpResizeRules(FormState state, TwipsRect &window, TwipsRect *browser);
