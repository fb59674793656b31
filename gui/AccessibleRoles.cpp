#include "gui/AccessibleRoles.h"

#include "gui/KeyboardAccess.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace {

class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel *link)
        : QAccessibleWidget(link, QAccessible::Link)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins; the visible text, without its access key mark, only fills
        // in when there is none.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return WithoutAccessKey(static_cast<const LinkLabel *>(widget())->text());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            emit static_cast<LinkLabel *>(widget())->activated();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// A list that shows one entry at a time. Qt's own interface names such a list by its current entry
// (its label's text is lost) and gives the entry only through a selection interface this Qt does not
// put on the bus, so a screen reader said "combo box" and nothing else. Here the list is named as
// its label or accessible name reads, and its current entry is its text, which is where a screen
// reader looks for the value of a list it cannot select in.
class ListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ListAccessible(QComboBox *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    {
    }

    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The entries, as Qt's own interface gives them: the popup's list.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child != nullptr && child->object() == list()->view() ? 0 : -1;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        if (t == QAccessible::Accelerator)
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == showMenuAction() || actionName == pressAction()) {
            if (list()->view()->isVisible())
                list()->hidePopup();
            else
                list()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == showMenuAction() || actionName == pressAction())
            return {text(QAccessible::Accelerator)};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

    // The text: the current entry, read only, without a caret or a selection of its own.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        const QString value = list()->currentText();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(value.size()));
        endOffset = endOffset < 0 ? static_cast<int>(value.size())
                                  : std::clamp(endOffset, startOffset, static_cast<int>(value.size()));
        return value.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(list()->currentText().size()); }
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint &) const override { return 0; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget == nullptr)
        return nullptr;
    // Top-level windows of their own: what a screen reader announces as a window with its title.
    if (className == QLatin1String("SoundWindow") || className == QLatin1String("HelpWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // What appears in it is presented at once by a screen reader, in speech and braille.
    if (className == QLatin1String("Announcement"))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (className == QLatin1String("LevelBar"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    if (className == QLatin1String("QComboBox") && !static_cast<QComboBox *>(widget)->isEditable())
        return new ListAccessible(static_cast<QComboBox *>(widget));
    if (className == QLatin1String("LinkLabel"))
        return new LinkAccessible(static_cast<LinkLabel *>(widget));
    return nullptr;
}

} // namespace

void InstallAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    InstallAccessibleRoles();
}

void LinkLabel::SetColour(const QColor &colour)
{
    m_colour = colour;
    showColour();
}

void LinkLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The desktop's palette changed (light to dark, say): the colour is chosen again. Setting it
    // raises this event once more, which then changes nothing.
    if (event->type() == QEvent::PaletteChange)
        showColour();
}

void LinkLabel::showColour()
{
    if (!m_colour.isValid())
        return;
    const QPalette inherited = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
    const QColor background = inherited.color(QPalette::Window);
    QColor shown = inherited.color(QPalette::WindowText);
    for (const QColor &candidate : {m_colour, inherited.color(QPalette::Link)}) {
        if (ContrastRatio(candidate, background) >= kLeastContrast) {
            shown = candidate;
            break;
        }
    }
    if (palette().color(QPalette::WindowText) == shown && testAttribute(Qt::WA_SetPalette))
        return;
    // Only the text's colour is the label's own; everything else follows the window's palette.
    QPalette colours;
    colours.setColor(QPalette::WindowText, shown);
    setPalette(colours);
}

double ContrastRatio(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        const QColor rgb = colour.toRgb();
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    };
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit activated();
        // Returning without the base class keeps the event accepted; passed on, Enter could reach
        // a dialog around the label and press its default button.
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the label activates nothing, so a press can be called off by dragging
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    // The text is painted first, so that the focus frame lies over it.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = contentsRect();
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}
