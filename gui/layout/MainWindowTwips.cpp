/*
 * Converts between the widget's pixels and the outer rectangle in twips. Positions convert
 * directly; sizes also trade the menu bar's pixels for the fixed allowances, and the two
 * directions undo each other apart from rounding. The whole-rectangle methods are put together
 * from the single-value ones.
 */
#include "gui/layout/MainWindowTwips.h"

MainWindowTwips::MainWindowTwips(double dotsPerInch, int menuBarPixels)
    : m_dotsPerInch(dotsPerInch)
    , m_menuBarPixels(menuBarPixels)
{
}

TwipsRect MainWindowTwips::Outer(QPoint position, QSize size) const
{
    return {OuterLeft(position.x()), OuterTop(position.y()), OuterWidth(size.width()), OuterHeight(size.height())};
}

float MainWindowTwips::OuterLeft(int x) const
{
    return TwipsFromPixels(x, m_dotsPerInch);
}

float MainWindowTwips::OuterTop(int y) const
{
    return TwipsFromPixels(y, m_dotsPerInch);
}

float MainWindowTwips::OuterWidth(int widgetWidth) const
{
    return TwipsFromPixels(widgetWidth, m_dotsPerInch) + kNonClientWidth;
}

float MainWindowTwips::OuterHeight(int widgetHeight) const
{
    // At 96 dpi with a 22-pixel menu bar, a widget 309 pixels high gives 287 × 15 + 690 = 4995
    // twips.
    return TwipsFromPixels(widgetHeight - m_menuBarPixels, m_dotsPerInch) + kNonClientHeight;
}

QPoint MainWindowTwips::WidgetPosition(const TwipsRect &outer) const
{
    return {WidgetX(outer.left), WidgetY(outer.top)};
}

QSize MainWindowTwips::WidgetSize(const TwipsRect &outer) const
{
    return {WidgetWidth(outer.width), WidgetHeight(outer.height)};
}

int MainWindowTwips::WidgetX(float left) const
{
    return PixelsFromTwips(left, m_dotsPerInch);
}

int MainWindowTwips::WidgetY(float top) const
{
    return PixelsFromTwips(top, m_dotsPerInch);
}

int MainWindowTwips::WidgetWidth(float width) const
{
    return PixelsFromTwips(width - kNonClientWidth, m_dotsPerInch);
}

int MainWindowTwips::WidgetHeight(float height) const
{
    // The menu bar is added after converting because it is in pixels: 4995 twips give 287 + 22 =
    // 309.
    return PixelsFromTwips(height - kNonClientHeight, m_dotsPerInch) + m_menuBarPixels;
}

QSize MainWindowTwips::FirstStartSize() const
{
    // WidgetSize takes the allowances off again, which leaves 654 × 287 pixels at 96 dpi plus the
    // menu bar's height.
    return WidgetSize({0, 0, kDesignedClientWidth + kNonClientWidth, kDesignedClientHeight + kNonClientHeight});
}

DesktopTwips DesktopTwipsFromPixels(const QRect &virtualGeometry, const std::vector<QRect> &availableGeometries,
                                    double dotsPerInch)
{
    DesktopTwips desktop;
    desktop.bounds = TwipsFromPixels(virtualGeometry, dotsPerInch);
    // Keeps the order given: FitIntoAvailableArea falls back on the first area.
    for (const QRect &area : availableGeometries)
        desktop.availableAreas.push_back(TwipsFromPixels(area, dotsPerInch));
    return desktop;
}
