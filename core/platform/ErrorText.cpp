#include "ErrorText.h"

#include <cstring>

QString ComposeErrorText(const QString &prefix, int number, const QString &description, const QString &tail)
{
    return prefix + QString::number(number) + QStringLiteral(" (") + description + tail;
}

QString SystemErrorDescription(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}
