// The sound window's conversation: what was heard and what was sent, in the order they went over
// the line, each turn starting a line of its own (what was sent marked "> "), and the window's
// own messages each on a line of its own. Read-only and focusable, so a screen reader or a braille
// display can go through it. It also paces what a screen reader is to present of it: heard text a
// line or a pause at a time, never a character at a time.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <vector>

class ConversationView : public QPlainTextEdit {
    Q_OBJECT

public:
    // How long the line may be quiet before what was heard of a line is presented.
    static constexpr int kPauseMs = 1200;
    // A heard line this long is presented at its next blank, not held for its end.
    static constexpr int kLongestHeldLine = 60;

    explicit ConversationView(QWidget *parent = nullptr);

    // Text as it is heard, run on; a carriage return, a line feed or both end a line.
    void Heard(const QString &piece);
    // The last `characters` heard were heard again (a call read at its other bit rate): they are
    // taken out of the conversation, where they still stand at its end, for Heard to put right.
    void TakeBack(int characters);
    // Text as it goes on the line.
    void Sent(const QString &piece);
    // A message of the window: a line of its own.
    void Status(const QString &line);
    // Presents what was heard and not yet presented, now: the other side has stopped sending.
    void PresentHeard();

signals:
    // What a screen reader should present now: a heard line or pause, or a message.
    void toPresent(const QString &text);

private:
    enum class Turn { None, Heard, Sent };
    void append(const QString &text);
    void endLine();

    Turn m_turn = Turn::None;
    bool m_atLineStart = true;
    bool m_carriageReturn = false; // the last heard character was a carriage return
    QString m_notPresented;        // heard, not yet given to the screen reader
    // For each of the last characters heard, how many it put in the document (a line feed after a
    // carriage return and characters that do not print put none), while nothing else came after.
    std::vector<bool> m_heardShown;
    QTimer m_pause;
};
