#include "ScreenReader.h"

#include "AccessibleRoles.h"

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
}

QString Announcement::Message() const
{
    return m_message->text();
}

void Announcement::Present(const QString &message)
{
    hide();
    m_message->setText(message);
    move(parentWidget()->width() - 1, parentWidget()->height() - 1);
    raise();
    show();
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
