#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {
MessageBoxHandler &handlerSlot()
{
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

MessageBoxAnswer ShowMessageBox(const MessageBoxCall &call, QWidget *parent)
{
    if (const MessageBoxHandler &handler = handlerSlot())
        return handler(call);

    const QString title = call.title.isEmpty() ? QApplication::applicationName() : call.title;
    const auto buttons = call.buttons == MbOkCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok;
    QMessageBox box(QMessageBox::NoIcon, title, call.text, buttons, parent);
    return box.exec() == QMessageBox::Ok ? MbAnswerOk : MbAnswerCancel;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    MessageBoxHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

} // namespace platform
