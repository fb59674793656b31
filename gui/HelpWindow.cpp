#include "gui/HelpWindow.h"

#include "gui/AccessibleRoles.h"
#include "gui/resources/artwork/Artwork.h"
#include "gui/HelpPage.h"
#include "gui/layout/HelpWindowLayout.h"
#include "localization/LanguageCodes.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>

#include <algorithm>

using namespace MessageIds;

namespace {

// The QPointer turns null by itself when WA_DeleteOnClose destroys the window, so a closed window
// is never handed out again. It is returned by reference because ShowHelp assigns to it.
QPointer<HelpWindow> &loadedWindow()
{
    static QPointer<HelpWindow> window;
    return window;
}

} // namespace

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("frmHelp"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(artwork::ProgramIcon());

    browserHelp = new QTextBrowser(this);
    browserHelp->setObjectName(QStringLiteral("browserHelp"));
    browserHelp->setOpenExternalLinks(true);
    browserHelp->setGeometry(PixelsFromTwips(120, dotsPerInch()), PixelsFromTwips(180, dotsPerInch()),
                             PixelsFromTwips(9015, dotsPerInch()), PixelsFromTwips(7635, dotsPerInch()));
    resize(PixelsFromTwips(kHelpDesignedClientWidth, dotsPerInch()),
           PixelsFromTwips(kHelpDesignedClientHeight, dotsPerInch()));
    auto *closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    // Connected before Form_Load, so that the first page loaded there is named as well.
    connect(browserHelp, &QTextBrowser::sourceChanged, this, &HelpWindow::nameThePage);

    Form_Load();
}

HelpWindow *HelpWindow::ShowHelp()
{
    if (!loadedWindow())
        loadedWindow() = new HelpWindow;
    HelpWindow *window = loadedWindow();
    // Done before show(), and on each call, since a window left open may by now be on a smaller
    // screen.
    window->fitTheScreen();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

HelpWindow *HelpWindow::Loaded()
{
    return loadedWindow();
}

void HelpWindow::frmHelp_Auto_Init()
{
    setWindowTitle(myLoadResString(resAppTitle));
    // The caption is the program's name, as the About window's is; what a screen reader announces
    // tells the two apart.
    setAccessibleName(myLoadResString(resHelp) + QStringLiteral(" - ") + myLoadResString(resAppTitle));
    // A page without a title is named from the message table, so its name has to follow a language
    // switch too.
    nameThePage();
}

void HelpWindow::nameThePage()
{
    const QString title = browserHelp->documentTitle();
    browserHelp->setAccessibleName(title.isEmpty() ? myLoadResString(resHelp) : title);
}

void HelpWindow::fitTheScreen()
{
    // Twips grow with the screen's scale: the designed size may be more than a screen holds.
    const QScreen *place = screen();
    if (place == nullptr)
        return;
    const QRect room = place->availableGeometry();
    const QSize frame = expectedFrame();
    const QSize most(room.width() - frame.width(), room.height() - frame.height());
    if (width() > most.width() || height() > most.height())
        resize(std::min(width(), most.width()), std::min(height(), most.height()));
    // A window shown before keeps its place, moved only as far as it takes to be on the screen.
    if (isVisible()) {
        const QRect outer = frameGeometry();
        const int left = std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
        const int top = std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
        if (left != outer.left() || top != outer.top())
            move(left, top);
    }
}

QSize HelpWindow::expectedFrame() const
{
    // Not framed yet (the window manager frames it as it is shown): the frame of another window of
    // the program, which the same window manager drew.
    if (frameGeometry().size() != size())
        return frameGeometry().size() - size();
    QSize widest;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other != this && other->isVisible())
            widest = widest.expandedTo(other->frameGeometry().size() - other->size());
    }
    return widest;
}

void HelpWindow::Form_Load()
{
    // No page is loaded yet, so the browser is first named by the general help text; setSource
    // below then replaces that with the page's title, if it has one.
    frmHelp_Auto_Init();
    // The page follows the language at load time only; a later switch keeps it.
    const QString code = LangIDToCode(CurrentLangID).trimmed();
    browserHelp->setSource(HelpPageUrl(ProgramFolder(), ExecutableBaseName(), code));
}

double HelpWindow::dotsPerInch() const
{
    return logicalDpiX();
}

float HelpWindow::FormWidth() const
{
    return TwipsFromPixels(width(), dotsPerInch()) + kHelpNonClientWidth;
}

float HelpWindow::FormHeight() const
{
    return TwipsFromPixels(height(), dotsPerInch()) + kHelpNonClientHeight;
}

// The inverse of FormWidth and FormHeight: the non-client part comes off before the conversion,
// because resize() takes the size without the frame. Rounding to whole pixels can make the size
// read back differ slightly.
void HelpWindow::SetFormSize(float widthTwips, float heightTwips)
{
    resize(PixelsFromTwips(widthTwips - kHelpNonClientWidth, dotsPerInch()),
           PixelsFromTwips(heightTwips - kHelpNonClientHeight, dotsPerInch()));
}

void HelpWindow::Form_Resize()
{
    const FormState state = isMinimized() ? FormState::Minimized
        : isMaximized()                   ? FormState::Maximized
                                          : FormState::Normal;
    TwipsRect window{0, 0, FormWidth(), FormHeight()};
    const TwipsRect before = window;
    TwipsRect browser;
    // When the rules return false, the browser keeps the geometry it has.
    if (!ApplyHelpResizeRules(state, window, &browser))
        return;
    if (window.width != before.width || window.height != before.height) {
        // Resizing raises the resize event again, at once or later as the window system has it;
        // lay the browser out for the size the window has now got, or is about to get.
        SetFormSize(window.width, window.height);
        // If the resize is still pending, FormWidth() gives the old width and a larger requested
        // one wins; if the window came out wider than requested, the real width wins. The height
        // works the same way.
        window.width = std::max(window.width, FormWidth());
        window.height = std::max(window.height, FormHeight());
        ApplyHelpResizeRules(state, window, &browser);
    }
    browserHelp->setGeometry(PixelsFromTwips(browser, dotsPerInch()));
}

void HelpWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void HelpWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A change of state alters which rules apply, so the layout is worked out again here and not
    // only on a resize event.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}
