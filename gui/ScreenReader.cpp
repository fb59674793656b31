/*
 * Presents messages to a screen reader by hiding and showing again a one-pixel child widget whose
 * label holds the text. AnnounceToScreenReader finds or creates that widget in the focused window
 * and queues the message; the hold timer decides whether it appears now or later.
 */
#include "gui/ScreenReader.h"

#include "gui/AccessibleRoles.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

Announcement::Announcement(QWidget *window)
    : QWidget(window)
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("announcement"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("announcementText"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_message);
    // A pixel, kept out of the window's layouts: nothing to see, nothing moves.
    setFixedSize(1, 1);
    hide();
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    connect(&m_hold, &QTimer::timeout, this, &Announcement::showNext);
}

QString Announcement::Message() const
{
    return m_message->text();
}

void Announcement::Present(const QString &message)
{
    m_waiting.append(message);
    if (!m_hold.isActive())
        showNext();
}

void Announcement::showNext()
{
    // With nothing waiting the timer stays stopped, so the next message shows at once. Otherwise
    // "A" and "B" queued during a hold appear together as "A B", and a new hold begins.
    if (m_waiting.isEmpty())
        return;
    // Without hiding first, show() would do nothing on a visible widget and no new notification
    // would appear.
    hide();
    m_message->setText(m_waiting.join(QLatin1Char(' ')));
    m_waiting.clear();
    move(parentWidget()->width() - 1, parentWidget()->height() - 1);
    raise();
    show();
    m_hold.start();
}

bool AnnounceToScreenReader(const QString &message)
{
    QWidget *focused = QApplication::focusWidget();
    if (focused == nullptr || message.trimmed().isEmpty())
        return false;
    QWidget *window = focused->window();
    auto *announcement = window->findChild<Announcement *>(QString(), Qt::FindDirectChildrenOnly);
    if (announcement == nullptr)
        announcement = new Announcement(window);
    announcement->Present(message.simplified());
    return true;
}
