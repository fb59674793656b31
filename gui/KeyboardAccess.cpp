#include "gui/KeyboardAccess.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// The key a caption already brings: the character after a single "&".
int ownKeyAt(const QString &caption)
{
    // A doubled "&" is a literal one and is skipped as a pair: "Save && &Exit" gives 9, the index
    // of "E". An "&" at the very end has no character after it and counts as no key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != u'&')
            continue;
        if (caption.at(i + 1) == u'&') {
            ++i;
            continue;
        }
        return static_cast<int>(i + 1);
    }
    return -1;
}

bool usable(QChar c)
{
    return c.isLetterOrNumber();
}

class EnterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, so that one is masked out; Enter with
        // Shift, Ctrl or Alt passes through untouched.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button == nullptr || !button->isEnabled())
            return false;
        button->animateClick();
        // Returning true ends the key event here, so neither the button nor its parents act on it
        // a second time.
        return true;
    }
};

// Draws the frame of a multi-line box in the highlight colour while the box has the focus, over the
// frame the desktop's style draws; the frame is as wide either way.
class FocusFrameStyle : public QProxyStyle {
public:
    static constexpr int kFrameWidth = 2; // pixels

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int width = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_DefaultFrameWidth ? std::max(width, kFrameWidth) : width;
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_ShapedFrame || !(option->state & State_HasFocus))
            return;
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), kFrameWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect)
                              .adjusted(kFrameWidth / 2.0, kFrameWidth / 2.0, -kFrameWidth / 2.0, -kFrameWidth / 2.0));
        painter->restore();
    }
};

// The frame is drawn anew as the focus comes and goes.
class FocusRepaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            static_cast<QWidget *>(watched)->update();
        return false;
    }
};

} // namespace

QStringList WithAccessKeys(const QStringList &captions)
{
    // Keys that captions bring are collected from the whole list first, so an earlier caption
    // cannot take one a later caption owns. For "Open", "&Print", "Paste" the result is "&Open",
    // "&Print", "P&aste", as "p" is already taken. Keys are compared case-folded, so "P" and "p"
    // are the same key.
    QSet<QChar> taken;
    for (const QString &caption : captions) {
        if (const int at = ownKeyAt(caption); at >= 0)
            taken.insert(caption.at(at).toCaseFolded());
    }
    QStringList shown;
    shown.reserve(captions.size());
    for (const QString &caption : captions) {
        if (caption.isEmpty() || ownKeyAt(caption) >= 0) {
            shown.append(caption);
            continue;
        }
        qsizetype chosen = -1;
        // Word starts first: they are where a reader looks for the underline.
        for (qsizetype i = 0; i < caption.size() && chosen < 0; ++i) {
            const bool wordStart = i == 0 || !usable(caption.at(i - 1));
            if (wordStart && usable(caption.at(i)) && !taken.contains(caption.at(i).toCaseFolded()))
                chosen = i;
        }
        for (qsizetype i = 0; i < caption.size() && chosen < 0; ++i) {
            if (usable(caption.at(i)) && !taken.contains(caption.at(i).toCaseFolded()))
                chosen = i;
        }
        QString text = caption;
        text.replace(QStringLiteral("&"), QStringLiteral("&&"));
        if (chosen >= 0) {
            taken.insert(caption.at(chosen).toCaseFolded());
            const qsizetype escapedBefore = caption.left(chosen).count(u'&');
            text.insert(chosen + escapedBefore, u'&');
        }
        shown.append(text);
    }
    return shown;
}

QString WithoutAccessKey(const QString &caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // The marker goes; the character after it stays, so "&&" is a plain "&".
        if (caption.at(i) == u'&')
            ++i;
        if (i < caption.size())
            plain.append(caption.at(i));
    }
    return plain;
}

void EnterPresses(QAbstractButton *button)
{
    // The filter holds no state, so one object serves the buttons and lives until the program
    // ends.
    static EnterFilter *const filter = new EnterFilter;
    button->installEventFilter(filter);
}

void ShowFocusFrame(QAbstractScrollArea *box)
{
    // A style of its own rather than a style sheet: a style sheet would pin the box's font, which
    // then no longer follows the desktop's.
    static FocusFrameStyle *const style = new FocusFrameStyle;
    static FocusRepaint *const repaint = new FocusRepaint;
    box->setStyle(style);
    box->installEventFilter(repaint);
}

void SelectCurrentEntry(QComboBox *list)
{
    const auto select = [list] {
        QItemSelectionModel *selection = list->view()->selectionModel();
        const QModelIndex current =
            list->model()->index(list->currentIndex(), list->modelColumn(), list->rootModelIndex());
        if (selection != nullptr && current.isValid())
            selection->select(current, QItemSelectionModel::ClearAndSelect);
    };
    // The list's text is its current entry (see AccessibleRoles): a new entry is a change of text,
    // which a braille display shows on the list that has the focus. Speech follows the focus, and an
    // entry chosen with the arrow keys in a closed list takes none, so the entry is given the focus
    // on the bus, as the open list gives it to each entry in turn: a screen reader says it.
    const auto shown = std::make_shared<QString>(list->currentText());
    const auto tell = [list, shown] {
        const QString now = list->currentText();
        if (now == *shown)
            return;
        QAccessibleTextUpdateEvent change(list, 0, *shown, now);
        *shown = now;
        QAccessible::updateAccessibility(&change);
        if (list->hasFocus() && !list->view()->isVisible() && list->currentIndex() >= 0) {
            QAccessibleEvent focus(list->view(), QAccessible::Focus);
            focus.setChild(list->currentIndex());
            QAccessible::updateAccessibility(&focus);
        }
    };
    QObject::connect(list, &QComboBox::currentIndexChanged, list, select);
    QObject::connect(list, &QComboBox::currentTextChanged, list, tell);
    select();
}
