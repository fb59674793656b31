// The message box, behind a seam: code calls ShowMessageBox; tests and the windowless converter
// install a handler that answers instead of a real dialog. The dialog itself belongs to the window
// library, which installs it; a program without windows shows the text on standard error.
#pragma once

#include "platform/Seam.h"

#include <QString>

class QWidget;

namespace platform {

// Buttons and answers keep the numbering the window code is written against (OK = 1, Cancel = 2).
enum MessageBoxButtons { MbOkOnly = 0, MbOkCancel = 1 };
enum MessageBoxAnswer { MbAnswerOk = 1, MbAnswerCancel = 2 };

struct MessageBoxCall {
    QString text;
    QString title; // empty: the application title is shown
    MessageBoxButtons buttons = MbOkOnly;
};

using MessageBoxSeam = Seam<MessageBoxAnswer(const MessageBoxCall &)>;
using MessageBoxHandler = MessageBoxSeam::Handler;
using RealMessageBox = MessageBoxAnswer (*)(const MessageBoxCall &call, QWidget *parent);

// Shows a modal box over `parent` (may be null) and returns the button pressed.
MessageBoxAnswer ShowMessageBox(const MessageBoxCall &call, QWidget *parent = nullptr);

// Replaces the real dialog (tests); an empty handler restores it. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The real dialog, set by the window library when it is linked in.
void SetRealMessageBox(RealMessageBox dialog);

} // namespace platform
