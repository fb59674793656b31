// The main window's widget pixels against the outer twips, with the menu bar's live height.
#include "gui/layout/MainWindowTwips.h"

#include <QTest>

Q_DECLARE_METATYPE(TwipsRect)
Q_DECLARE_METATYPE(DesktopTwips)

namespace {
// The designed client area in pixels at 96 and 144 dots per inch (4305 twips is 430.5 pixels at
// 144, rounded up).
const QSize kClientAt96{654, 287};
const QSize kClientAt144{981, 431};

// Menu bars as the window meets them: none yet, empty, captioned in a small and a large font.
constexpr int kMenuBarHeights[] = {0, 6, 21, 34};
} // namespace

class MainWindowTwipsTest : public QObject {
    Q_OBJECT

private slots:
    void knownFigures_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("menuBar");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<TwipsRect>("outer");
        QTest::newRow("96 dpi") << 96.0 << 21 << QPoint(100, 50) << QSize(654, 287 + 21)
                                << TwipsRect{1500, 750, 9810 + 120, 4305 + 690};
        QTest::newRow("144 dpi") << 144.0 << 32 << QPoint(150, 75) << QSize(981, 431 + 32)
                                 << TwipsRect{1500, 750, 9810 + 120, 4310 + 690};
        QTest::newRow("off the screen's corner")
            << 96.0 << 21 << QPoint(-8, -30) << QSize(260, 240 + 21) << TwipsRect{-120, -450, 3900 + 120, 3600 + 690};
    }

    void knownFigures()
    {
        QFETCH(double, dpi);
        QFETCH(int, menuBar);
        QFETCH(QPoint, position);
        QFETCH(QSize, size);
        QFETCH(TwipsRect, outer);
        const MainWindowTwips twips(dpi, menuBar);
        QCOMPARE(twips.Outer(position, size), outer);
        QCOMPARE(twips.WidgetPosition(outer), position);
        QCOMPARE(twips.WidgetSize(outer), size);
    }

    void roundTrips_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("menuBar");
        QTest::addColumn<float>("twipsPerPixel");
        for (const double dpi : {96.0, 144.0}) {
            for (const int menuBar : kMenuBarHeights)
                QTest::addRow("%g dpi, menu bar %d", dpi, menuBar) << dpi << menuBar << float(1440 / dpi);
        }
    }

    void roundTrips()
    {
        QFETCH(double, dpi);
        QFETCH(int, menuBar);
        QFETCH(float, twipsPerPixel);
        const MainWindowTwips twips(dpi, menuBar);
        // Every pixel geometry comes back from its twips unchanged.
        for (const QPoint position : {QPoint(0, 0), QPoint(-8, -30), QPoint(1913, 1050), QPoint(-32768, 32767)}) {
            for (const QSize size :
                 {QSize(1, menuBar + 1), QSize(260, 305), QSize(654, 287 + menuBar), QSize(3840, 2160)}) {
                const TwipsRect outer = twips.Outer(position, size);
                QCOMPARE(twips.WidgetPosition(outer), position);
                QCOMPARE(twips.WidgetSize(outer), size);
            }
        }
        // Every outer rectangle of whole pixels comes back from its widget unchanged.
        const float p = twipsPerPixel;
        for (const TwipsRect outer : {TwipsRect{0, 0, 9930, 690 + 4320}, TwipsRect{-120, -120, 29040, 15600},
                                      TwipsRect{7 * p, -3 * p, 120 + 260 * p, 690 + 305 * p},
                                      TwipsRect{100 * p, 200 * p, 120 + 500 * p, 690 + 400 * p}}) {
            QCOMPARE(twips.Outer(twips.WidgetPosition(outer), twips.WidgetSize(outer)), outer);
        }
    }

    void theMenuBarCountsInTheOuterHeightNotInTheClientArea_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("menuBar");
        for (const double dpi : {96.0, 144.0}) {
            for (const int menuBar : kMenuBarHeights)
                QTest::addRow("%g dpi, menu bar %d", dpi, menuBar) << dpi << menuBar;
        }
    }

    void theMenuBarCountsInTheOuterHeightNotInTheClientArea()
    {
        QFETCH(double, dpi);
        QFETCH(int, menuBar);
        const MainWindowTwips withMenuBar(dpi, menuBar);
        const MainWindowTwips withoutMenuBar(dpi, 0);
        const TwipsRect outer{300, 300, 9930, 690 + 4320};
        // The widget carries the menu bar on top of the client area; the client area is the same
        // whatever the menu bar's height.
        const QSize widget = withMenuBar.WidgetSize(outer);
        QCOMPARE(widget.height() - menuBar, withoutMenuBar.WidgetSize(outer).height());
        QCOMPARE(widget.width(), withoutMenuBar.WidgetSize(outer).width());
        QCOMPARE(withMenuBar.Outer({}, widget).height, outer.height);
        // A widget taller by the menu bar alone has the outer height of its client area.
        const int client = 250;
        QCOMPARE(withMenuBar.OuterHeight(client + menuBar), withoutMenuBar.OuterHeight(client));
        QCOMPARE(withMenuBar.OuterHeight(client + menuBar), TwipsFromPixels(client, dpi) + kNonClientHeight);
    }

    void captionsThatGrowTheMenuBarKeepTheClientArea_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("emptyMenuBar");
        QTest::addColumn<int>("captionedMenuBar");
        QTest::addColumn<QSize>("client");
        QTest::newRow("96 dpi") << 96.0 << 6 << 21 << kClientAt96;
        QTest::newRow("144 dpi") << 144.0 << 9 << 32 << kClientAt144;
        QTest::newRow("a smaller menu font") << 96.0 << 21 << 17 << kClientAt96;
    }

    // The window is sized before its menus have captions; the outer height read then is the one to
    // keep once the menu bar has its captions, else the client area loses the menu bar's growth.
    void captionsThatGrowTheMenuBarKeepTheClientArea()
    {
        QFETCH(double, dpi);
        QFETCH(int, emptyMenuBar);
        QFETCH(int, captionedMenuBar);
        QFETCH(QSize, client);
        const MainWindowTwips empty(dpi, emptyMenuBar);
        const MainWindowTwips captioned(dpi, captionedMenuBar);
        const QSize firstStart = empty.FirstStartSize();
        const float outerHeight = empty.OuterHeight(firstStart.height());

        // The widget left at its size: the captioned menu bar takes its growth from the client area.
        QCOMPARE(captioned.OuterHeight(firstStart.height()),
                 outerHeight - TwipsFromPixels(captionedMenuBar - emptyMenuBar, dpi));

        // The outer height kept: the widget grows by the menu bar's growth, the client area stays.
        const int widgetHeight = captioned.WidgetHeight(outerHeight);
        QCOMPARE(widgetHeight - captionedMenuBar, client.height());
        QCOMPARE(captioned.OuterHeight(widgetHeight), outerHeight);
    }

    void theFirstStartGivesTheDesignedClientArea_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("menuBar");
        QTest::addColumn<QSize>("client");
        for (const int menuBar : kMenuBarHeights) {
            QTest::addRow("96 dpi, menu bar %d", menuBar) << 96.0 << menuBar << kClientAt96;
            QTest::addRow("144 dpi, menu bar %d", menuBar) << 144.0 << menuBar << kClientAt144;
        }
    }

    void theFirstStartGivesTheDesignedClientArea()
    {
        QFETCH(double, dpi);
        QFETCH(int, menuBar);
        QFETCH(QSize, client);
        const MainWindowTwips twips(dpi, menuBar);
        const QSize widget = twips.FirstStartSize();
        QCOMPARE(widget, QSize(client.width(), client.height() + menuBar));
        if (dpi == 96) {
            QCOMPARE(TwipsFromPixels(client.width(), dpi), kDesignedClientWidth);
            QCOMPARE(TwipsFromPixels(client.height(), dpi), kDesignedClientHeight);
            QCOMPARE(
                twips.Outer({}, widget),
                (TwipsRect{0, 0, kDesignedClientWidth + kNonClientWidth, kDesignedClientHeight + kNonClientHeight}));
        }
    }

    void controlsArePlacedCornerAndSizeAlike()
    {
        QCOMPARE(PixelsFromTwips(TwipsRect{60, 180, 9705, 675}, 96), QRect(4, 12, 647, 45));
        QCOMPARE(PixelsFromTwips(TwipsRect{60, 180, 9705, 675}, 144), QRect(6, 18, 971, 68));
        QCOMPARE(TwipsFromPixels(QRect(4, 12, 647, 45), 96), (TwipsRect{60, 180, 9705, 675}));
        QCOMPARE(TwipsFromPixels(QRect(-6, 18, 971, 68), 144), (TwipsRect{-60, 180, 9710, 680}));
    }

    void theDesktopFromItsScreens_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<DesktopTwips>("desktop");
        // 1280 x 1024 with a 30-pixel panel at the top (the primary), and 1920 x 1080 to its left.
        QTest::newRow("96 dpi") << 96.0
                                << DesktopTwips{{-28800, 0, 28800 + 19200, 16200},
                                                {{0, 450, 19200, 15360 - 450}, {-28800, 0, 28800, 16200}}};
        QTest::newRow("144 dpi") << 144.0
                                 << DesktopTwips{{-19200, 0, 19200 + 12800, 10800},
                                                 {{0, 300, 12800, 10240 - 300}, {-19200, 0, 19200, 10800}}};
    }

    void theDesktopFromItsScreens()
    {
        QFETCH(double, dpi);
        QFETCH(DesktopTwips, desktop);
        const DesktopTwips mapped = DesktopTwipsFromPixels(
            QRect(-1920, 0, 1920 + 1280, 1080), {QRect(0, 30, 1280, 1024 - 30), QRect(-1920, 0, 1920, 1080)}, dpi);
        QCOMPARE(mapped.bounds, desktop.bounds);
        QCOMPARE(mapped.availableAreas, desktop.availableAreas); // the primary's first, as given
    }
};

QTEST_GUILESS_MAIN(MainWindowTwipsTest)
#include "MainWindowTwipsTest.moc"
