#include "platform/VersionText.h"

#include <algorithm>

#include <QStringList>

namespace versiontext {

namespace {

    bool IsAsciiDigit(QChar c)
    {
        return c >= u'0' && c <= u'9';
    }

    bool AllDigits(const QString &text)
    {
        for (QChar c : text) {
            if (!IsAsciiDigit(c))
                return false;
        }
        return true;
    }

    // The number in `digits` with at least four digits: leading zeros beyond the fourth place go,
    // longer numbers stay whole. Works on the text, so no part is too long for it.
    QString PadPart(const QString &digits)
    {
        qsizetype first = 0;
        while (first < digits.size() && digits.at(first) == u'0')
            ++first;
        const QString significant = digits.mid(first);
        return significant.size() >= 4 ? significant : significant.rightJustified(4, u'0');
    }

} // namespace

ProgramVersion Program()
{
    ProgramVersion version;
    ParseProgramVersion(QStringLiteral(QUILLSONG_VERSION), &version);
    return version;
}

bool ParseProgramVersion(const QString &text, ProgramVersion *out)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4)
        return false;
    int numbers[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok);
        if (!ok || numbers[i] < 0 || !AllDigits(parts.at(i)))
            return false;
    }
    *out = ProgramVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

QString VersionLine(const QString &program)
{
    const ProgramVersion version = Program();
    return QStringLiteral("%1 %2.%3.%4.%5\n")
        .arg(program)
        .arg(version.major)
        .arg(version.minor)
        .arg(version.build)
        .arg(version.revision);
}

QString RunningVersionText(const ProgramVersion &version)
{
    return QString::number(version.major) + u'.' + QString::number(version.minor) + u'.'
        + QString::number(version.revision);
}

PadResult PadVersion(const QString &version)
{
    if (version.size() < 4)
        return {};
    if (!version.contains(u'.'))
        return {QString(), true};

    const QStringList parts = version.split(u'.');
    if (!std::all_of(parts.begin(), parts.end(), AllDigits))
        return {QString(), true};
    // "1.0.6." or "1..2" is no published version: padding the gap to 0000 would make it newer.
    if (parts.contains(QString()))
        return {};
    QStringList padded;
    for (const QString &part : parts)
        padded.append(PadPart(part));
    return {padded.join(u'.'), false};
}

QString VersionRunFromPage(const QString &page)
{
    static constexpr int kShortestPage = 10;
    static constexpr qsizetype kOffsetPastFont = 11;
    if (page.size() < kShortestPage)
        return {};

    // The published version stands two characters past the font name that follows the marker;
    // without the markers the scan starts at a fixed place near the top, which holds no version.
    qsizetype at = page.indexOf(QLatin1StringView(">version<"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        at = page.indexOf(QLatin1StringView("Helvetica"), at, Qt::CaseInsensitive);
    const qsizetype start = (at >= 0 ? at : -1) + kOffsetPastFont;

    qsizetype end = start;
    while (end < page.size() && (IsAsciiDigit(page.at(end)) || page.at(end) == u'.'))
        ++end;
    return page.mid(start, end - start);
}

} // namespace versiontext
