// File names as the system has them: bytes, not always UTF-8. Qt turns bytes that are not UTF-8
// into U+FFFD and cannot give them back, so a name taken from the command line or a folder would
// name another file by the time it is opened. These two carry every byte through a QString: a byte
// that is no part of valid UTF-8 becomes the lone surrogate U+DC80 to U+DCFF and returns as itself.
// Text functions see such a name as text; whatever hands it to the system goes through FileNameBytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QString FileNameFromBytes(QByteArrayView bytes);

// The bytes of a name made by FileNameFromBytes, exactly; an ordinary string gives its UTF-8.
QByteArray FileNameBytes(const QString &name);
