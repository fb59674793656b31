/*
 * Joins an error's parts into one line, where the tail must bring the closing bracket, and fetches
 * errno descriptions as local 8-bit text.
 */
#include "platform/ErrorText.h"

#include <Mortise/ErrorText.h>

QString ComposeErrorText(const QString &prefix, int number, const QString &description, const QString &tail)
{
    return prefix + QString::number(number) + QStringLiteral(" (") + description + tail;
}

QString SystemErrorDescription(int errorNumber)
{
    return QString::fromLocal8Bit(mortise::ErrorText(errorNumber).c_str());
}
