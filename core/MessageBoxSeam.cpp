/*
 * Answers a message box request through the installed handler if there is one, else the registered
 * real dialog, else by printing its text to stderr and returning MbAnswerOk.
 */
#include "MessageBoxSeam.h"

#include <cstdio>

namespace platform {

namespace {
MessageBoxHandler &handlerSlot()
{
    // Built on first use, so it is ready even during static initialisation elsewhere.
    static MessageBoxHandler handler;
    return handler;
}

RealMessageBox realDialog = nullptr;
} // namespace

MessageBoxAnswer ShowMessageBox(const MessageBoxCall &call, QWidget *parent)
{
    if (const MessageBoxHandler &handler = handlerSlot())
        return handler(call);
    if (realDialog != nullptr)
        return realDialog(call, parent);
    const QByteArray text = call.text.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    return MbAnswerOk;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    // Taken out before the slot is overwritten, so the caller can put it back later.
    MessageBoxHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void SetRealMessageBox(RealMessageBox dialog)
{
    realDialog = dialog;
}

} // namespace platform
