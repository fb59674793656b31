// Speaking and brailling a message where the user is. Qt 6.4 has no announcement event for the
// AT-SPI bus, and the description and name changes it sends carry the control, not the words, so
// a screen reader cannot present them. What Orca does present at once, in speech and on the
// braille display, is a notification that appears: so each window keeps one, out of sight (a pixel
// in its corner), that shows anew with every message.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;

// The notification of one window; its label holds the message. A screen reader reads the label
// when it gets to the event, so a message stays there a while: what comes meanwhile is presented
// together, after it.
class Announcement : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHoldMs = 500;

    explicit Announcement(QWidget *window);
    void Present(const QString &message);
    QString Message() const;

private:
    void showNext();

    QLabel *m_message = nullptr;
    QStringList m_waiting;
    QTimer m_hold;
};

// Presents `message` through the screen reader, in the window that has the focus, if any.
// Returns whether there was such a window.
bool AnnounceToScreenReader(const QString &message);
