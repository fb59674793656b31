// The formats a conversion writes: 16-bit PCM at 8000, 16000 or 48000 Hz, or G.711 mu-law or A-law
// at 8000 Hz, as phone systems import them. Each has a prompt set of its own, made by the build in
// that format, so a join in any format is the exact signal and never a conversion of one. Shared by
// the window (its format choice) and the converter (--encoding, --rate).
#pragma once

#include "platform/SettingsStore.h"

#include <QString>

#include <array>
#include <optional>
#include <variant>

enum class SampleEncoding { Pcm16, MuLaw, ALaw };

struct OutputFormat {
    SampleEncoding encoding = SampleEncoding::Pcm16;
    int sampleRate = 8000;
    bool operator==(const OutputFormat &) const = default;

    // 8000 Hz 16-bit PCM: the set in the program folder itself.
    static OutputFormat Default() { return {}; }

    // "pcm16-8000", "ulaw-8000", ...: the name under which the settings keep the format.
    QString Key() const;
    static std::optional<OutputFormat> FromKey(const QString &key);

    // The folder of this format's prompt set, relative to the program folder: empty for the
    // default set, which stays in the program folder itself, else "prompts-<key>".
    QString PromptFolder() const;

    // "8000 Hz mu-law", in the language loaded now.
    QString Description() const;
};

// Every format there is a prompt set for, the default first, in the order the window offers them.
inline constexpr std::array<OutputFormat, 5> kOutputFormats{{
    {SampleEncoding::Pcm16, 8000},
    {SampleEncoding::MuLaw, 8000},
    {SampleEncoding::ALaw, 8000},
    {SampleEncoding::Pcm16, 16000},
    {SampleEncoding::Pcm16, 48000},
}};

// "pcm16", "ulaw" or "alaw".
QString EncodingKeyword(SampleEncoding encoding);

// What --encoding and --rate take, from the table above: "pcm16|ulaw|alaw" and "8000|16000|48000",
// each word once, in the table's order.
QString EncodingChoices();
QString RateChoices();

// Why --encoding and --rate name no format there is a set for.
struct FormatRefusal {
    enum Reason { UnknownEncoding, UnknownRate, OnlyAt8000 } reason;
    QString given; // the word that was not understood, or the rate asked with G.711
};

// The format that the words of --encoding and --rate ask for; a word not given (a null string)
// takes the default's part.
std::variant<OutputFormat, FormatRefusal> ChooseOutputFormat(const QString &encoding, const QString &rate);

// What the user is told about `refusal`, in the language loaded now.
QString FormatRefusalMessage(const FormatRefusal &refusal);

// The format the window writes, kept in the settings of `application` (section "Settings", key
// "OutputFormat"): the default when none is stored, the store cannot be read or the stored text names
// no format there is a set for.
OutputFormat StoredOutputFormat(const QString &application);
bool StoreOutputFormat(const QString &application, const OutputFormat &format, SettingsError *error = nullptr);

// "16-bit PCM", "mu-law" or "A-law", in the language loaded now.
QString EncodingName(SampleEncoding encoding);

// What a finished output file is, as libsndfile reads it: its rate and encoding, its length and
// its size on disk.
struct RecordingFacts {
    int sampleRate = 0;
    std::optional<SampleEncoding> encoding; // none for an encoding we do not write
    QString otherEncoding;                  // then libsndfile's name for it
    double seconds = 0;
    qint64 bytes = 0;
};

// The facts of `fileName`, or nothing when libsndfile cannot read it.
std::optional<RecordingFacts> ReadRecordingFacts(const QString &fileName);
// The same for the file open as `fd`, read from its beginning; the descriptor stays open.
std::optional<RecordingFacts> ReadOpenRecordingFacts(int fd);

// "8000 Hz mu-law, 12.3 s, 98,765 bytes", with the numbers written as the loaded language writes them.
QString RecordingSummary(const RecordingFacts &facts);
