// Any page text through the version parsing of the update check. The run picked out of the page is
// digits and dots taken from the page itself; padding keeps every part's number, gives each part at
// least four digits, and makes the ordinal comparison of two padded versions agree with comparing
// their numbers part by part (for parts of up to four digits, the range the comparison serves).
#include "FuzzCheck.h"

#include "platform/VersionText.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

bool DigitsAndDots(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; });
}

// The numbers of a version's parts when each has at most four significant digits.
std::optional<std::vector<int>> SmallParts(const QString &version)
{
    std::vector<int> numbers;
    for (const QString &part : version.split(u'.')) {
        qsizetype first = 0;
        while (first < part.size() && part.at(first) == u'0')
            ++first;
        if (part.size() - first > 4)
            return std::nullopt;
        numbers.push_back(part.isEmpty() ? 0 : part.toInt());
    }
    return numbers;
}

// Pads and checks one version; the padded text, or nothing when it is no version.
std::optional<QString> CheckedPad(const QString &version)
{
    const versiontext::PadResult result = versiontext::PadVersion(version);
    if (version.size() < 4) {
        FUZZ_CHECK(result.padded.isEmpty() && !result.failed, "a version under four characters was padded");
        return std::nullopt;
    }
    const bool splits = version.contains(u'.') && DigitsAndDots(version);
    // A version with an empty part ("1.0.6.", "1..2") splits, but is no version.
    const bool usable = splits && !version.split(u'.').contains(QString());
    FUZZ_CHECK(result.failed == !splits && result.padded.isEmpty() == !usable, "\"%s\": failed %d, padded \"%s\"",
               qPrintable(version), result.failed, qPrintable(result.padded));
    if (!usable)
        return std::nullopt;
    const QStringList parts = version.split(u'.');
    const QStringList padded = result.padded.split(u'.');
    FUZZ_CHECK(parts.size() == padded.size(), "\"%s\" padded to \"%s\"", qPrintable(version),
               qPrintable(result.padded));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = padded.at(i);
        FUZZ_CHECK(part.size() >= 4 && DigitsAndDots(part) && !part.contains(u'.'), "part \"%s\"", qPrintable(part));
        QString a = parts.at(i), b = part;
        while (a.startsWith(u'0'))
            a.remove(0, 1);
        while (b.startsWith(u'0'))
            b.remove(0, 1);
        FUZZ_CHECK(a == b, "part \"%s\" padded to \"%s\"", qPrintable(parts.at(i)), qPrintable(part));
    }
    return result.padded;
}

int Sign(int n)
{
    return (n > 0) - (n < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The page is read as 8-bit text; a zero byte, if any, ends it and starts a second version
    // text to compare with.
    const auto *bytes = reinterpret_cast<const char *>(data);
    const std::size_t pageSize = std::find(data, data + size, 0) - data;
    const QString page = QString::fromLatin1(bytes, static_cast<qsizetype>(pageSize));
    const QString other = pageSize < size
        ? QString::fromLatin1(bytes + pageSize + 1, static_cast<qsizetype>(size - pageSize - 1))
        : QString();

    const QString run = versiontext::VersionRunFromPage(page);
    FUZZ_CHECK(DigitsAndDots(run), "run \"%s\"", qPrintable(run));
    FUZZ_CHECK(run.isEmpty() || page.contains(run), "run \"%s\" is not in the page", qPrintable(run));
    if (page.size() < 10)
        FUZZ_CHECK(run.isEmpty(), "a page of %lld characters gave a run", static_cast<long long>(page.size()));

    const std::optional<QString> published = CheckedPad(run);
    CheckedPad(page);
    const std::optional<QString> second = CheckedPad(other);
    const std::optional<QString> running = CheckedPad(versiontext::RunningVersionText(versiontext::Program()));
    FUZZ_CHECK(running.has_value(), "the running version does not pad");

    for (const std::optional<QString> &candidate : {published, second}) {
        if (!candidate)
            continue;
        const auto a = SmallParts(*candidate), b = SmallParts(*running);
        if (!a || !b)
            continue;
        const int ordinal = Sign(QString::compare(*candidate, *running, Qt::CaseSensitive));
        const int numeric = *a < *b ? -1 : *a > *b ? 1 : 0;
        FUZZ_CHECK(ordinal == numeric, "\"%s\" against \"%s\": ordinal %d, numeric %d", qPrintable(*candidate),
                   qPrintable(*running), ordinal, numeric);
    }
    if (published && second) {
        const auto a = SmallParts(*published), b = SmallParts(*second);
        if (a && b)
            FUZZ_CHECK(Sign(QString::compare(*published, *second))
                           == (*a < *b       ? -1
                                   : *a > *b ? 1
                                             : 0),
                       "\"%s\" against \"%s\"", qPrintable(*published), qPrintable(*second));
    }
    return 0;
}
