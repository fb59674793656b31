/*
 * Writes heard text, sent text and messages at the end of one document, and hands heard text on
 * for presentation in larger pieces. The current turn decides when a new line is begun and whether
 * heard text may still be taken back. Heard text takes two paths: into the document at once, and
 * into a buffer that a line end, a long line's blank, the quiet timer or a message empties.
 */
#include "gui/ConversationView.h"

#include <algorithm>

#include "gui/KeyboardAccess.h"

#include <QScrollBar>

ConversationView::ConversationView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShowFocusFrame(this);
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &ConversationView::PresentHeard);
}

void ConversationView::append(const QString &text)
{
    if (text.isEmpty())
        return;
    // At the end whatever the reader selected, and shown there unless they scrolled back.
    QScrollBar *bar = verticalScrollBar();
    // Must be read before the insertion, which can raise the maximum and make a reader at the end
    // look scrolled back.
    const bool following = bar->value() == bar->maximum();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (following)
        bar->setValue(bar->maximum());
    m_atLineStart = text.endsWith(u'\n');
}

void ConversationView::endLine()
{
    if (!m_atLineStart)
        append(QStringLiteral("\n"));
}

void ConversationView::Heard(const QString &piece)
{
    QString text;
    text.reserve(piece.size());
    // The flags have to describe the document's end, so those of an earlier heard turn are
    // dropped.
    if (m_turn != Turn::Heard)
        m_heardShown.clear();
    for (const QChar c : piece) {
        const bool lineFeedAfterReturn = c == u'\n' && m_carriageReturn;
        m_carriageReturn = c == u'\r';
        const bool shown = !lineFeedAfterReturn && (c == u'\r' || c == u'\n' || c.isPrint());
        // One flag per character received, shown or not: "A", return, line feed, "B" gives true,
        // true, false, true.
        m_heardShown.push_back(shown);
        if (lineFeedAfterReturn)
            continue;
        if (c == u'\r' || c == u'\n')
            text += u'\n';
        else if (c.isPrint())
            text += c;
    }
    if (text.isEmpty())
        return;
    if (m_turn != Turn::Heard)
        endLine();
    m_turn = Turn::Heard;
    append(text);

    for (const QChar c : text) {
        if (c == u'\n') {
            PresentHeard();
            continue;
        }
        m_notPresented += c;
        if (c == u' ' && m_notPresented.size() >= kLongestHeldLine)
            PresentHeard();
    }
    // Starting a running timer begins its interval anew, so the pause counts from the latest
    // piece.
    if (!m_notPresented.isEmpty())
        m_pause.start();
}

void ConversationView::TakeBack(int characters)
{
    // Only heard text at the very end can be put right; what was sent or said since stands.
    if (m_turn != Turn::Heard)
        return;
    // Counts beyond the flags held are cut to their number, and negative ones to zero.
    const std::size_t count = std::min(m_heardShown.size(), static_cast<std::size_t>(std::max(characters, 0)));
    int shown = 0;
    for (std::size_t i = m_heardShown.size() - count; i < m_heardShown.size(); ++i)
        shown += m_heardShown[i] ? 1 : 0;
    m_heardShown.resize(m_heardShown.size() - count);
    m_carriageReturn = false;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Moves by shown characters, not received ones: taking back three from the example in Heard
    // removes two, the line break and "B".
    end.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, shown);
    end.removeSelectedText();
    m_notPresented.chop(std::min<qsizetype>(shown, m_notPresented.size()));
    m_atLineStart = document()->isEmpty() || document()->characterAt(document()->characterCount() - 2) == u'\n';
}

void ConversationView::PresentHeard()
{
    m_pause.stop();
    const QString text = m_notPresented.trimmed();
    // Emptied before the signal, so a slot that calls back here finds nothing to present twice.
    m_notPresented.clear();
    if (!text.isEmpty())
        emit toPresent(text);
}

void ConversationView::Sent(const QString &piece)
{
    if (piece.isEmpty())
        return;
    if (m_turn != Turn::Sent) {
        endLine();
        append(QStringLiteral("> "));
    }
    m_turn = Turn::Sent;
    QString text = piece;
    // Line ends become blanks, so a sent turn stays on its one marked line.
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    append(text);
}

void ConversationView::Status(const QString &line)
{
    // Pending heard text goes first, so a screen reader gets it before the message that followed
    // it.
    PresentHeard();
    endLine();
    append(line + u'\n');
    m_turn = Turn::None;
    emit toPresent(line);
}
