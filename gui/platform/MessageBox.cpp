/*
 * Shows a message box call as a modal QMessageBox and hands that function to the seam.
 */
#include "gui/platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

    MessageBoxAnswer showDialog(const MessageBoxCall &call, QWidget *parent)
    {
        const QString title = call.title.isEmpty() ? QApplication::applicationName() : call.title;
        const auto buttons = call.buttons == MbOkCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok;
        QMessageBox box(QMessageBox::NoIcon, title, call.text, buttons, parent);
        // Escape gives Cancel when both buttons show, but Ok when Ok is the sole button.
        return box.exec() == QMessageBox::Ok ? MbAnswerOk : MbAnswerCancel;
    }

} // namespace

void InstallRealMessageBox()
{
    SetRealMessageBox(&showDialog);
}

} // namespace platform
