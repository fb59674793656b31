// Which help page the help window shows, and how the window keeps its browser laid out.
#pragma once

#include "MainWindowLayout.h"

#include <QString>
#include <QUrl>

// The page of the language with `code` (<folder>/<baseName>_<code>.htm) when that file exists,
// else the page without a language (<folder>/<baseName>.htm), existing or not; names are found
// without regard to case, like language modules. Always a proper file URL, whatever characters
// the folder name holds.
QUrl HelpPageUrl(const QString &folder, const QString &baseName, const QString &code);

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
