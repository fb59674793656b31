// The main window's layout rules over twips, without widgets: the minimum size, keeping the window
// on the desktop and within reach, and the places and sizes of the controls.
#pragma once

#include <QRect>

#include <vector>

// The windows are designed in twips for the desktop's usual 9 pt font. A larger font makes every
// twip larger by as much, so rows, buttons and titles grow with their text; the usual font or a
// smaller one keeps the design exact.
inline constexpr double kDesignedPointSize = 9.0;
double TwipScaleForFont(double pointSize);

// Twips are 1/1440 inch; at 96 dots per inch a pixel is 15 twips.
float TwipsFromPixels(int pixels, double dotsPerInch);
int PixelsFromTwips(float twips, double dotsPerInch);

// Whether a stored number can be a window's position or size: a finite whole number of twips
// within the 16-bit pixel range that X11 keeps positions and sizes in.
bool IsScreenTwips(double twips, double dotsPerInch);

struct TwipsRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    bool operator==(const TwipsRect &) const = default;
    float right() const { return left + width; }
    float bottom() const { return top + height; }
};

// A rectangle converted corner and size alike, as a control is placed in its container.
TwipsRect TwipsFromPixels(const QRect &pixels, double dotsPerInch);
QRect PixelsFromTwips(const TwipsRect &twips, double dotsPerInch);

// The desktop the window is kept on: the bounds of all monitors together, and each monitor's
// area that is left to windows (without panels), the primary monitor first.
struct DesktopTwips {
    TwipsRect bounds;
    std::vector<TwipsRect> availableAreas;
};

// The output format choice: its width until the window knows how wide its names are in the loaded
// language, and the least of the file name box that it leaves uncovered in a narrow window.
inline constexpr float kFormatChoiceWidth = 2100;
inline constexpr float kLeastFileNameShown = 600;

// Each control's rectangle in its container: the window's client area, or the frame it sits in.
struct MainWindowLayout {
    TwipsRect frameFileName;
    TwipsRect txtOutputFileName;
    TwipsRect cmdBrowse;
    TwipsRect cboOutputFormat; // over the right end of txtOutputFileName, which keeps its text clear of it
    TwipsRect frameTextInput;
    TwipsRect txtInputText;
    TwipsRect frameDiagnosticOutput;
    TwipsRect txtDiag;
    TwipsRect cmdConstructWavFromString;
    TwipsRect cmdExit;
    float formatChoiceWidth = kFormatChoiceWidth; // as wide as the choice would like to be
    bool operator==(const MainWindowLayout &) const = default;

    // The controls as the window is designed.
    static MainWindowLayout Designed();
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

// Runs the resize rules on `window` (outer rectangle in screen twips) and `layout`. A window in the
// normal state keeps its minimum size, its top-left corner is brought onto the desktop, and then
// it is made to fit the available area of the monitor it is (mostly) on, so that its title bar
// and buttons are within reach. A minimised window is left alone; a maximised one keeps its size
// and place, and only the controls follow it.
void ApplyFormResizeRules(FormState state, TwipsRect &window, const DesktopTwips &desktop, MainWindowLayout &layout);

// Places the format choice over the right end of the file name box, as wide as it would like to be
// but leaving kLeastFileNameShown of the box uncovered; the box and the button keep their places.
void PlaceFormatChoice(MainWindowLayout &layout);

// Shrinks and moves `window` into the available area of the monitor it overlaps most (the first
// when it overlaps none), never below the minimum size; a window too big for the area keeps its
// top-left corner, and so its title bar, inside it.
void FitIntoAvailableArea(TwipsRect &window, const DesktopTwips &desktop);
