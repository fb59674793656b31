// The message box, behind a seam: windows call ShowMessageBox; tests install an answering handler
// that records every call instead of blocking on a real dialog.
#pragma once

#include <QString>
#include <functional>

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

using MessageBoxHandler = std::function<MessageBoxAnswer(const MessageBoxCall &)>;

// Shows a modal box over `parent` (may be null) and returns the button pressed.
MessageBoxAnswer ShowMessageBox(const MessageBoxCall &call, QWidget *parent = nullptr);

// Replaces the real dialog (tests); an empty handler restores it. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace platform
