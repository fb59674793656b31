// The message table compiled into the program from gui/resources/Quillsong.rc.
#pragma once

#include <QtGlobal>

// The built-in text of message `id`, or null when the table has no such number.
const char16_t *BuiltinMessageText(qint32 id);
