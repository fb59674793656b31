// Calls made by minimodem, the live tests' independent sender.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// minimodem's US TTY (45.45 bit/s), or its Baudot at 50 bit/s on the TTY tones with `stopBits`.
inline bool Minimodem(const QString &text, double bitsPerSecond, const QString &stopBits, const QString &wav)
{
    QStringList arguments{QStringLiteral("--tx"), QStringLiteral("-R"), QStringLiteral("8000"), QStringLiteral("-f"),
                          wav};
    if (bitsPerSecond == 50)
        arguments << QStringLiteral("--baudot") << QStringLiteral("-M") << QStringLiteral("1400")
                  << QStringLiteral("-S") << QStringLiteral("1800") << QStringLiteral("--stopbits") << stopBits
                  << QStringLiteral("50");
    else
        arguments << QStringLiteral("tdd");
    QProcess minimodem;
    minimodem.start(QStringLiteral("minimodem"), arguments);
    minimodem.write(text.toLatin1());
    minimodem.closeWriteChannel();
    return minimodem.waitForFinished(60000) && minimodem.exitCode() == 0;
}
