/*
 * Sends each message box through the seam to an installed handler, or else to the real dialog or
 * standard error.
 */
#include "platform/MessageBoxSeam.h"

#include <cstdio>

namespace platform {

namespace {
    constinit MessageBoxSeam messageBox;

    RealMessageBox realDialog = nullptr;

    MessageBoxAnswer showForReal(const MessageBoxCall &call, QWidget *parent)
    {
        if (realDialog != nullptr)
            return realDialog(call, parent);
        const QByteArray text = call.text.toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        // Even an MbOkCancel box counts as OK here.
        return MbAnswerOk;
    }
} // namespace

MessageBoxAnswer ShowMessageBox(const MessageBoxCall &call, QWidget *parent)
{
    // The handler is given only the call, so the parent travels to the real dialog inside the
    // lambda.
    return messageBox.Call([parent](const MessageBoxCall &asked) { return showForReal(asked, parent); }, call);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return messageBox.SetHandler(std::move(handler));
}

void SetRealMessageBox(RealMessageBox dialog)
{
    realDialog = dialog;
}

} // namespace platform
