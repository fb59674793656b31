// The output formats: which words of --encoding and --rate name a format and which are refused,
// the settings key, the summary of a finished file as libsndfile reads it, and the prompt sets'
// own files refused as output.
#include "conversion/OutputFormat.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <sndfile.h>

#include <vector>

namespace {

// Lets gtest compare against a plain C string by content and print readable text when an
// expectation fails.
std::string Text(const QString &text)
{
    return text.toStdString();
}

// One accepted pair of option words. A nullptr is handed over as a null QString and a text, even
// "", as a non-null one, so the tables can tell an option left out from one given empty.
struct ChoiceCase {
    const char *encoding; // nullptr: not given
    const char *rate;
    SampleEncoding chosenEncoding;
    int chosenRate;
};

// A word left out falls back on its own: no words at all give pcm16 at 8000, "ulaw" alone gets
// 8000, and "16000" alone gets pcm16.
TEST(ChooseOutputFormat, TakesEveryFormatThereIsASetFor)
{
    const ChoiceCase cases[] = {
        {nullptr, nullptr, SampleEncoding::Pcm16, 8000},  {"pcm16", nullptr, SampleEncoding::Pcm16, 8000},
        {"ulaw", nullptr, SampleEncoding::MuLaw, 8000},   {"alaw", "8000", SampleEncoding::ALaw, 8000},
        {nullptr, "16000", SampleEncoding::Pcm16, 16000}, {"pcm16", "48000", SampleEncoding::Pcm16, 48000},
    };
    for (const ChoiceCase &c : cases) {
        const auto chosen = ChooseOutputFormat(c.encoding ? QString::fromLatin1(c.encoding) : QString(),
                                               c.rate ? QString::fromLatin1(c.rate) : QString());
        // Has to stop the test here, because std::get on the other alternative would throw.
        ASSERT_TRUE(std::holds_alternative<OutputFormat>(chosen))
            << (c.encoding ? c.encoding : "-") << ' ' << (c.rate ? c.rate : "-");
        EXPECT_EQ(std::get<OutputFormat>(chosen), (OutputFormat{c.chosenEncoding, c.chosenRate}));
    }
}

// One refused pair with the reason and the whole message expected. The message repeats the
// offending word exactly as it was typed.
struct RefusalCase {
    const char *encoding;
    const char *rate;
    FormatRefusal::Reason reason;
    const char *message; // in US English
};

// An unknown rate is reported ahead of a bad pairing: ulaw with 44100 gives UnknownRate, not
// OnlyAt8000. Words must match to the letter, so "ULAW", "08000" and "+8000" are refused.
// 4294975296 is 2^32 + 8000, which would pass for 8000 if it were cut to 32 bits. "%1" has to come
// out as typed, not be taken for a placeholder while the message is put together.
TEST(ChooseOutputFormat, RefusesWhatHasNoSetAndSaysWhy)
{
    const RefusalCase cases[] = {
        {"ulaw", "16000", FormatRefusal::OnlyAt8000,
         "mu-law and A-law are written at 8000 Hz only, not at 16000 Hz: choose --rate 8000 or --encoding pcm16."},
        {"alaw", "48000", FormatRefusal::OnlyAt8000,
         "mu-law and A-law are written at 8000 Hz only, not at 48000 Hz: choose --rate 8000 or --encoding pcm16."},
        {"mp3", nullptr, FormatRefusal::UnknownEncoding, "Unknown encoding mp3: choose pcm16, ulaw or alaw."},
        {"ULAW", nullptr, FormatRefusal::UnknownEncoding, "Unknown encoding ULAW: choose pcm16, ulaw or alaw."},
        {"", "8000", FormatRefusal::UnknownEncoding, "Unknown encoding : choose pcm16, ulaw or alaw."},
        {nullptr, "44100", FormatRefusal::UnknownRate, "Unknown rate 44100: choose 8000, 16000 or 48000 Hz."},
        {"ulaw", "44100", FormatRefusal::UnknownRate, "Unknown rate 44100: choose 8000, 16000 or 48000 Hz."},
        {nullptr, "08000", FormatRefusal::UnknownRate, "Unknown rate 08000: choose 8000, 16000 or 48000 Hz."},
        {nullptr, "+8000", FormatRefusal::UnknownRate, "Unknown rate +8000: choose 8000, 16000 or 48000 Hz."},
        {nullptr, "8000.0", FormatRefusal::UnknownRate, "Unknown rate 8000.0: choose 8000, 16000 or 48000 Hz."},
        {nullptr, "8 kHz", FormatRefusal::UnknownRate, "Unknown rate 8 kHz: choose 8000, 16000 or 48000 Hz."},
        {nullptr, "4294975296", FormatRefusal::UnknownRate, "Unknown rate 4294975296: choose 8000, 16000 or 48000 Hz."},
        {nullptr, "%1", FormatRefusal::UnknownRate, "Unknown rate %1: choose 8000, 16000 or 48000 Hz."},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.message);
        const auto chosen = ChooseOutputFormat(c.encoding ? QString::fromLatin1(c.encoding) : QString(),
                                               c.rate ? QString::fromLatin1(c.rate) : QString());
        ASSERT_TRUE(std::holds_alternative<FormatRefusal>(chosen));
        EXPECT_EQ(std::get<FormatRefusal>(chosen).reason, c.reason);
        EXPECT_EQ(Text(FormatRefusalMessage(std::get<FormatRefusal>(chosen))), c.message);
    }
}

// The expected rows are paired with kOutputFormats by index, so they must stand in the table's
// order; a format added there needs its row at the same place here. The default format is the one
// with an empty prompt folder.
TEST(OutputFormat, KeysFoldersAndNamesOfEveryFormat)
{
    const struct {
        const char *key;
        const char *folder;
        const char *description;
    } expected[] = {
        {"pcm16-8000", "", "8000 Hz 16-bit PCM"},
        {"ulaw-8000", "prompts-ulaw-8000", "8000 Hz mu-law"},
        {"alaw-8000", "prompts-alaw-8000", "8000 Hz A-law"},
        {"pcm16-16000", "prompts-pcm16-16000", "16000 Hz 16-bit PCM"},
        {"pcm16-48000", "prompts-pcm16-48000", "48000 Hz 16-bit PCM"},
    };
    // Must be fatal: with a longer table the loop below would read past the end of the expected
    // rows.
    ASSERT_EQ(std::size(expected), kOutputFormats.size());
    EXPECT_EQ(kOutputFormats.front(), OutputFormat::Default());
    for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
        const OutputFormat &format = kOutputFormats[i];
        EXPECT_EQ(Text(format.Key()), expected[i].key);
        EXPECT_EQ(Text(format.PromptFolder()), expected[i].folder);
        EXPECT_EQ(Text(format.Description()), expected[i].description);
        EXPECT_EQ(OutputFormat::FromKey(format.Key()), format);
    }
    // A key is refused when its parts are known but not paired in the table (ulaw-16000), when a
    // part is missing or extra, and when case or digits differ from the exact spelling.
    for (const char *key :
         {"", "ulaw-16000", "pcm16-44100", "pcm16", "pcm16-8000-8000", "PCM16-8000", "pcm16-08000", "-8000"})
        EXPECT_EQ(OutputFormat::FromKey(QString::fromLatin1(key)), std::nullopt) << key;
}

// Needs a settings store without an entry for this application, since the first check expects the
// default. The loop at the end leaves its last value stored.
TEST(OutputFormat, TheChoiceIsKeptInTheSettings)
{
    const QString application = QStringLiteral("FormatKeeper");
    EXPECT_EQ(StoredOutputFormat(application), OutputFormat::Default()); // nothing stored yet
    const OutputFormat alaw{SampleEncoding::ALaw, 8000};
    SettingsError error;
    ASSERT_TRUE(StoreOutputFormat(application, alaw, &error)) << Text(error.description);
    // Read here in lower case and saved below in mixed case, the section and key must reach the
    // same entry both times, so this also holds the settings lookup to ignoring case.
    EXPECT_EQ(GetSetting(application, QStringLiteral("settings"), QStringLiteral("outputformat"), QString()),
              QStringLiteral("alaw-8000"));
    EXPECT_EQ(StoredOutputFormat(application), alaw);
    // A stored text that names no set (edited by hand, or from a later version) counts as none.
    for (const char *stored : {"ulaw-48000", "flac-8000", "", " pcm16-16000 "}) {
        ASSERT_TRUE(SaveSetting(application, QStringLiteral("Settings"), QStringLiteral("OutputFormat"),
                                QString::fromLatin1(stored)));
        // The padded key is the exception in this list: blanks around a stored key are tolerated,
        // so it still gives pcm16 at 16000. The string_view makes the comparison one of contents;
        // == on the bare pointers would compare addresses.
        const OutputFormat expected = std::string_view(stored) == " pcm16-16000 "
            ? OutputFormat{SampleEncoding::Pcm16, 16000}
            : OutputFormat::Default();
        EXPECT_EQ(StoredOutputFormat(application), expected) << stored;
    }
}

// A small WAV of `frames` silent frames in libsndfile's `format`.
QString WriteSilence(const QTemporaryDir &folder, const char *name, int format, int rate, sf_count_t frames)
{
    QString path = folder.filePath(QString::fromLatin1(name));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // The empty path tells the caller that the file could not be created.
    if (file == nullptr)
        return {};
    // Zero-initialised, with one short per frame because the file is mono; libsndfile converts the
    // samples to the file's own encoding.
    const std::vector<short> silence(static_cast<std::size_t>(frames));
    sf_writef_short(file, silence.data(), frames);
    // The file must be closed before its path is handed back, so that the header and the size on
    // disk are final when the caller reads them.
    sf_close(file);
    return path;
}

// Lengths are frames divided by rate, shown with one decimal: 98765 / 8000 = 12.35 reads 12.3 s,
// and 4 / 8000 reads 0.0 s. The wide file has 2952000 frames, which at 48000 Hz is 61.5 s, so a
// length over a minute stays in seconds.
TEST(RecordingSummary, SaysFormatLengthAndSizeAsTheFileHasThem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        const char *name;
        int format;
        int rate;
        sf_count_t frames;
        const char *summary; // the size is the file's own, filled in below
    } cases[] = {
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 98765, "8000 Hz mu-law, 12.3 s, %1 bytes"},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 4, "8000 Hz A-law, 0.0 s, %1 bytes"},
        {"wide.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 48000 * 61 + 24000,
         "48000 Hz 16-bit PCM, 61.5 s, %1 bytes"},
        // Not ours, but said as libsndfile names it.
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 22050, "22050 Hz 32 bit float, 1.0 s, %1 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteSilence(folder, c.name, c.format, c.rate, c.frames);
        ASSERT_FALSE(path.isEmpty());
        const std::optional<RecordingFacts> facts = ReadRecordingFacts(path);
        ASSERT_TRUE(facts.has_value());
        // Taken from the disk rather than written into the table, because headers and encodings
        // make it differ from file to file. The summary must show it with US digit grouping, as in
        // 1,234.
        const qint64 size = QFileInfo(path).size();
        EXPECT_EQ(facts->bytes, size);
        EXPECT_EQ(
            Text(RecordingSummary(*facts)),
            Text(QString::fromLatin1(c.summary).arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(size))));
    }
    // A missing file and a folder both give no facts at all, rather than facts filled with zeros.
    for (const QString &unreadable : {folder.filePath(QStringLiteral("missing.wav")), folder.path()})
        EXPECT_EQ(ReadRecordingFacts(unreadable), std::nullopt);
}

// Runs against a built program folder, named by the environment variable, that already holds the
// prompt sets.
TEST(ProgramFiles, ThePromptSetsAreTheProgramsOwn)
{
    const QString program = qEnvironmentVariable("QUILLSONG_PROGRAM_DIR");
    ASSERT_FALSE(program.isEmpty());
    for (const OutputFormat &format : kOutputFormats) {
        // The default format has no folder of its own; joining the empty name would give the
        // program folder itself instead of a set.
        if (format.PromptFolder().isEmpty())
            continue;
        const QString set = QDir(program).filePath(format.PromptFolder());
        SCOPED_TRACE(Text(set));
        // Makes sure the checks below are about a prompt that exists, not merely a path that looks
        // right.
        ASSERT_TRUE(QFileInfo(set + QStringLiteral("/h.wav")).isFile());
        EXPECT_TRUE(IsProgramFile(set + QStringLiteral("/h.wav"), program));
        // Must hold even on a file system that tells the two spellings apart, where no file of
        // this name need exist.
        EXPECT_TRUE(IsProgramFile(set + QStringLiteral("/H.WAV"), program)); // another case of its name
        EXPECT_TRUE(IsProgramFile(set, program));                            // the folder itself
    }
    // A link elsewhere to a prompt of a set is that prompt.
    QTemporaryDir elsewhere;
    // The link's name and folder have nothing in common with the prompt's, so only following the
    // link to its target can give the right answer.
    const QString link = elsewhere.filePath(QStringLiteral("greeting.wav"));
    ASSERT_TRUE(QFile::link(QDir(program).filePath(QStringLiteral("prompts-ulaw-8000/i.wav")), link));
    EXPECT_TRUE(IsProgramFile(link, program));
    // This file is not created: an output path that does not exist yet, in a folder outside the
    // program's, has to be accepted.
    EXPECT_FALSE(IsProgramFile(elsewhere.filePath(QStringLiteral("other.wav")), program));
}

} // namespace
