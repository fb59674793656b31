/*
 * Compares the text heard in a recording with the text sent and picks the line that reports the
 * result. An exact, clean match is settled first, then the readings that failed; what remains is a
 * recording that was read but differs, and its text is shown.
 */
#include "conversion/ReadBackCheck.h"

bool ReadsBackAs(const TtyReading &reading, const QString &newText)
{
    return reading.Clean() && reading.text == newText;
}

QString OnOneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\r'))
            line += QStringLiteral("<CR>");
        else if (c == QLatin1Char('\n'))
            line += QStringLiteral("<LF>");
        else if (c == QChar(0x07))
            line += QStringLiteral("<BEL>");
        else
            line += c;
    }
    return line;
}

QString ReadBackLine(const TtyReading &reading, const QString &newText, const QString &fileName,
                     const ReadBackTexts &texts)
{
    if (ReadsBackAs(reading, newText))
        return texts.matches;
    switch (reading.status) {
    case TtyReadStatus::Read:
        break;
    case TtyReadStatus::NoCarrier:
        return texts.noCarrier;
    case TtyReadStatus::NotSound:
    case TtyReadStatus::BadRate:
    case TtyReadStatus::ReadFailed:
    case TtyReadStatus::Cancelled:
        return texts.unreadable + TtyReadProblem(reading, fileName);
    }
    // Text equal to the New Text can still arrive here when Clean() refused the reading; a framing
    // error count above zero is then added.
    QString line = texts.differs + OnOneLine(reading.text);
    if (reading.framingErrors > 0)
        line += QStringLiteral(" (") + texts.garbled + QString::number(reading.framingErrors) + QLatin1Char(')');
    return line;
}
