// Where the main window's widget meets the twips its layout rules reason about, without widgets.
//
// Qt places and sizes the window's widget: the menu bar on top of the client area, the frame the
// window manager draws left out, and the position that of the frame's top-left corner. The outer
// rectangle in twips is the client area plus a fixed allowance for border, title bar and menu bar
// (kNonClientWidth, kNonClientHeight). So the menu bar's live height comes off the widget's height
// before converting and goes back on after: captions that make the menu bar taller change neither
// the outer height nor the client area.
#pragma once

#include "gui/layout/MainWindowLayout.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class MainWindowTwips {
public:
    MainWindowTwips(double dotsPerInch, int menuBarPixels);

    // The outer rectangle of a window whose frame is at `position` and whose widget has `size`.
    TwipsRect Outer(QPoint position, QSize size) const;
    float OuterLeft(int x) const;
    float OuterTop(int y) const;
    float OuterWidth(int widgetWidth) const;
    float OuterHeight(int widgetHeight) const;

    // The frame position and widget size that give the outer rectangle `outer`.
    QPoint WidgetPosition(const TwipsRect &outer) const;
    QSize WidgetSize(const TwipsRect &outer) const;
    int WidgetX(float left) const;
    int WidgetY(float top) const;
    int WidgetWidth(float width) const;
    int WidgetHeight(float height) const;

    // The widget's size at the first start: the designed client area with the menu bar on top.
    QSize FirstStartSize() const;

private:
    double m_dotsPerInch;
    int m_menuBarPixels;
};

// The desktop in twips from the screens in pixels: the bounds of all monitors together, and each
// monitor's area left to windows, the primary monitor's first.
DesktopTwips DesktopTwipsFromPixels(const QRect &virtualGeometry, const std::vector<QRect> &availableGeometries,
                                    double dotsPerInch);
