/*
 * Maps an encoding and a rate to the keywords, keys and folder names that stand for them, parses
 * such words back, and reads the facts of a finished recording through libsndfile. Two tables
 * drive this: the encoding rows below hold keyword and message id, and kOutputFormats decides
 * which pairs of encoding and rate are accepted. Text from the settings or the options is parsed
 * word by word first, and the resulting pair is then looked up in kOutputFormats. Names and
 * messages are fetched at each call, so they follow the language loaded at that moment.
 */
#include "conversion/OutputFormat.h"

#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "localization/WindowsLanguageIds.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct EncodingRow {
    SampleEncoding encoding;
    const char *keyword;
    qint32 nameId;
};

constexpr EncodingRow kEncodings[] = {
    {SampleEncoding::Pcm16, "pcm16", MessageIds::resEncodingPcm16},
    {SampleEncoding::MuLaw, "ulaw", MessageIds::resEncodingMuLaw},
    {SampleEncoding::ALaw, "alaw", MessageIds::resEncodingALaw},
};

// An encoding without a row gets the 16-bit PCM row, and with it the keyword "pcm16" in keys and
// folder names, so a new SampleEncoding value needs its own row in kEncodings.
const EncodingRow &rowOf(SampleEncoding encoding)
{
    for (const EncodingRow &row : kEncodings) {
        if (row.encoding == encoding)
            return row;
    }
    return kEncodings[0];
}

// The match is exact and case-sensitive: "ulaw" is found, "ULAW" is not.
std::optional<SampleEncoding> encodingFromKeyword(const QString &keyword)
{
    for (const EncodingRow &row : kEncodings) {
        if (keyword == QLatin1StringView(row.keyword))
            return row.encoding;
    }
    return std::nullopt;
}

// A whole number of Hz written plainly, digits only: "08000" or "+8000" name no rate of ours.
std::optional<int> rateFromText(const QString &text)
{
    // Six digits at most keep toInt() far from overflow, and refusing a leading zero also refuses
    // "0" itself, so a result lies between 1 and 999999.
    if (text.isEmpty() || text.size() > 6 || text.startsWith(QLatin1Char('0')))
        return std::nullopt;
    // Comparing with '0' to '9' also refuses digits of other scripts, which QChar::isDigit() would
    // accept.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toInt();
}

bool isOffered(const OutputFormat &format)
{
    for (const OutputFormat &offered : kOutputFormats) {
        if (offered == format)
            return true;
    }
    return false;
}

// Numbers as the language of the loaded module writes them; US English while none is loaded.
QLocale loadedLanguageLocale()
{
    return LangModuleHandle > 0 ? LocaleOfLangID(CurrentLangID) : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString describe(int sampleRate, const QString &encodingName)
{
    // The rate is written without group separators, so 48000 stays "48000" in every language,
    // unlike the byte count in RecordingSummary.
    return myLoadResString(MessageIds::resFormatDescription)
        .replace(QStringLiteral("%1"), QString::number(sampleRate))
        .replace(QStringLiteral("%2"), encodingName);
}

std::optional<SampleEncoding> encodingOfSubtype(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_16:
        return SampleEncoding::Pcm16;
    case SF_FORMAT_ULAW:
        return SampleEncoding::MuLaw;
    case SF_FORMAT_ALAW:
        return SampleEncoding::ALaw;
    default:
        return std::nullopt;
    }
}

QString subtypeName(int subtype)
{
    // The format field is input as well as output: holding only subtype bits, it makes libsndfile
    // look up the encoding's name and not a container's. If that fails, the number itself is
    // shown, 18 as "0x0012".
    SF_FORMAT_INFO info{};
    info.format = subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return QStringLiteral("0x%1").arg(subtype, 4, 16, QLatin1Char('0'));
    return QString::fromLatin1(info.name);
}

} // namespace

QString OutputFormat::Key() const
{
    // The key is both the stored setting and part of the prompt folder's name, so a changed
    // keyword would no longer match settings already saved or folders already built.
    return QLatin1StringView(rowOf(encoding).keyword) + QLatin1Char('-') + QString::number(sampleRate);
}

std::optional<OutputFormat> OutputFormat::FromKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<SampleEncoding> encoding = encodingFromKeyword(parts[0]);
    const std::optional<int> rate = rateFromText(parts[1]);
    // The order matters: both values are known to be present before they are dereferenced.
    // "ulaw-16000" parses in both parts and is refused only by the table.
    if (!encoding || !rate || !isOffered({*encoding, *rate}))
        return std::nullopt;
    return OutputFormat{*encoding, *rate};
}

QString OutputFormat::PromptFolder() const
{
    return *this == Default() ? QString() : QStringLiteral("prompts-") + Key();
}

QString OutputFormat::Description() const
{
    return describe(sampleRate, EncodingName(encoding));
}

namespace {
const QString kSettingsSection = QStringLiteral("Settings");
const QString kSettingsKey = QStringLiteral("OutputFormat");
} // namespace

OutputFormat StoredOutputFormat(const QString &application)
{
    const QString key = GetSetting(application, kSettingsSection, kSettingsKey, QString());
    // Blanks around the stored key are forgiven, blanks inside it are not: " ulaw-8000 " is
    // accepted, "ulaw- 8000" gives the default.
    return OutputFormat::FromKey(key.trimmed()).value_or(OutputFormat::Default());
}

bool StoreOutputFormat(const QString &application, const OutputFormat &format, SettingsError *error)
{
    return SaveSetting(application, kSettingsSection, kSettingsKey, format.Key(), error);
}

QString EncodingKeyword(SampleEncoding encoding)
{
    return QLatin1StringView(rowOf(encoding).keyword);
}

QString EncodingChoices()
{
    QStringList words;
    for (const OutputFormat &format : kOutputFormats) {
        if (!words.contains(EncodingKeyword(format.encoding)))
            words.append(EncodingKeyword(format.encoding));
    }
    return words.join(QLatin1Char('|'));
}

QString RateChoices()
{
    QStringList words;
    for (const OutputFormat &format : kOutputFormats) {
        if (!words.contains(QString::number(format.sampleRate)))
            words.append(QString::number(format.sampleRate));
    }
    return words.join(QLatin1Char('|'));
}

QString EncodingName(SampleEncoding encoding)
{
    return myLoadResString(rowOf(encoding).nameId);
}

std::variant<OutputFormat, FormatRefusal> ChooseOutputFormat(const QString &encoding, const QString &rate)
{
    OutputFormat format;
    // Null means not given. A word given but empty is not null, so it goes through the parser and
    // is refused. The encoding is checked before the rate, so when both are wrong the encoding is
    // reported.
    if (!encoding.isNull()) {
        const std::optional<SampleEncoding> named = encodingFromKeyword(encoding);
        if (!named)
            return FormatRefusal{FormatRefusal::UnknownEncoding, encoding};
        format.encoding = *named;
    }
    if (!rate.isNull()) {
        const std::optional<int> hertz = rateFromText(rate);
        // The rate is tried with 16-bit PCM, which is listed at every rate in the table, to tell
        // an unknown rate from a wrong pairing: "ulaw" with 11025 stops here as UnknownRate, while
        // "ulaw" with 16000 passes and is refused below as OnlyAt8000.
        if (!hertz || !isOffered({SampleEncoding::Pcm16, *hertz}))
            return FormatRefusal{FormatRefusal::UnknownRate, rate};
        format.sampleRate = *hertz;
    }
    if (!isOffered(format))
        return FormatRefusal{FormatRefusal::OnlyAt8000, QString::number(format.sampleRate)};
    return format;
}

QString FormatRefusalMessage(const FormatRefusal &refusal)
{
    using namespace MessageIds;
    switch (refusal.reason) {
    case FormatRefusal::UnknownEncoding:
        return myLoadResString(resUnknownEncoding).replace(QStringLiteral("%1"), refusal.given);
    case FormatRefusal::UnknownRate:
        return myLoadResString(resUnknownRate).replace(QStringLiteral("%1"), refusal.given);
    case FormatRefusal::OnlyAt8000:
        break;
    }
    return myLoadResString(resG711OnlyAt8000).replace(QStringLiteral("%1"), refusal.given);
}

namespace {

// The facts of what libsndfile found in a file of `bytes` bytes.
std::optional<RecordingFacts> factsOf(const SF_INFO &info, qint64 bytes)
{
    // The rate is the divisor for the length below, so a file without a positive one yields no
    // facts.
    if (info.samplerate <= 0)
        return std::nullopt;
    RecordingFacts facts;
    // The mask drops the container and byte-order bits, leaving only how the samples are encoded.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    facts.sampleRate = info.samplerate;
    facts.encoding = encodingOfSubtype(subtype);
    if (!facts.encoding)
        facts.otherEncoding = subtypeName(subtype);
    // A frame holds one sample of each channel, so the length does not depend on the channel
    // count: 40000 frames at 8000 Hz are 5.0 s. The cast keeps the fraction.
    facts.seconds = static_cast<double>(info.frames) / info.samplerate;
    facts.bytes = bytes;
    return facts;
}

} // namespace

std::optional<RecordingFacts> ReadRecordingFacts(const QString &fileName)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (file == nullptr)
        return std::nullopt;
    sf_close(file);
    return factsOf(info, QFileInfo(fileName).size());
}

std::optional<RecordingFacts> ReadOpenRecordingFacts(int fd)
{
    struct stat status { };
    // The rewind makes earlier reads through the descriptor harmless, and it fails for a pipe,
    // which then yields no facts.
    if (::fstat(fd, &status) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return std::nullopt;
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with the caller when sf_close() runs. Its offset has moved by
    // then, so the caller must seek before reading on.
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr)
        return std::nullopt;
    sf_close(file);
    return factsOf(info, status.st_size);
}

QString RecordingSummary(const RecordingFacts &facts)
{
    const QLocale locale = loadedLanguageLocale();
    const QString format =
        describe(facts.sampleRate, facts.encoding ? EncodingName(*facts.encoding) : facts.otherEncoding);
    // One arg() call with all three strings fills the places in a single pass, so a "%2" inside
    // the format text would not be taken for a place.
    return myLoadResString(MessageIds::resRecordingSummary)
        .arg(format, locale.toString(facts.seconds, 'f', 1), locale.toString(facts.bytes));
}
