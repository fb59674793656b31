// The main window's layout rules over twips, without widgets: the minimum size, bringing the
// top-left corner back onto the screen, and the places and sizes of the controls.
#pragma once

// Twips are 1/1440 inch; at 96 dots per inch a pixel is 15 twips.
float TwipsFromPixels(int pixels, double dotsPerInch);
int PixelsFromTwips(float twips, double dotsPerInch);

struct TwipsRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    bool operator==(const TwipsRect &) const = default;
};

// Each control's rectangle in its container: the window's client area, or the frame it sits in.
struct MainFormLayout {
    TwipsRect frameFileName;
    TwipsRect txtOutputFileName;
    TwipsRect cmdBrowse;
    TwipsRect frameTextInput;
    TwipsRect txtInputText;
    TwipsRect frameDiagnosticOutput;
    TwipsRect txtDiag;
    TwipsRect cmdConstructWavFromString;
    TwipsRect cmdExit;
    bool operator==(const MainFormLayout &) const = default;

    // The controls as the window is designed.
    static MainFormLayout Designed();
};

// The designed client area, and what the border, title bar and menu bar add to it: the outer size
// that the rules reason about is the client area plus these, whatever the window manager draws.
inline constexpr float kDesignedClientWidth = 9810;
inline constexpr float kDesignedClientHeight = 4305;
inline constexpr float kNonClientWidth = 120;
inline constexpr float kNonClientHeight = 690;

// The smallest outer size the window may keep.
inline constexpr float kMinimumOuterWidth = 3900;
inline constexpr float kMinimumOuterHeight = 4575;

enum class FormState { Normal, Minimized, Maximized };

// Runs the resize rules on `window` (outer rectangle in screen twips) and `layout`, on a screen of
// `screenWidth` × `screenHeight` twips. A minimised window is left alone; a maximised one keeps its
// size and place, and only the controls follow it.
void ApplyFormResizeRules(FormState state, TwipsRect &window, float screenWidth, float screenHeight,
                          MainFormLayout &layout);
