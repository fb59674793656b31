// Text to sound and back through real parts, in every prompt set: the sequencer's prompt list,
// joined by knotwell from the prompt files, is exactly the prompts' sound one after another, and
// decoded by minimodem and by the V.18 harness it gives back the text that was voiced.
//
// minimodem prints letters and figures as ASCII and shift codes as nothing; it prints the blank
// (code 00000, sent for "~") as "_" in letters case and "^" in figures case, so both stand for "~"
// in the comparison. A CR LF pair is voiced as a space and lone CR or LF are not
// sent, so no line break ever reaches the decoder. A text that opens with the blank sends no shift
// before it, so that blank has no lead-in and a receiver may miss it; it prints nothing on a TTY.
#include "modem/PromptSequencer.h"
#include "PromptSets.h"
#include "modem/PromptTable.h"
#include "WavProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>

#include <sndfile.h>

namespace {

QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// The texts every prompt set must carry.
QList<QString> Texts()
{
    QList<QString> texts;
    // every supported character as the first one after the silence, in its own shift
    for (const prompts::PromptRow &row : prompts::kPromptTable)
        texts.append(QString(QChar(static_cast<char16_t>(row.key))));
    // every letter after a figure and every figure after a letter
    QString letters;
    QString figures;
    for (const prompts::PromptRow &row : prompts::kPromptTable) {
        if (row.cls == prompts::PromptClass::Letters)
            letters += QChar(static_cast<char16_t>(row.key));
        else if (row.cls == prompts::PromptClass::Figures)
            figures += QChar(static_cast<char16_t>(row.key));
    }
    QString alternating;
    for (qsizetype i = 0; i < std::max(letters.size(), figures.size()); ++i) {
        if (i < letters.size())
            alternating += letters.at(i);
        if (i < figures.size())
            alternating += figures.at(i);
    }
    texts.append(alternating);
    texts.append(letters + figures);
    // mixed texts
    texts.append(S(u"Call 555-1234 now!"));
    texts.append(S(u"Room 7 ~ ok, 8:30 (sharp)"));
    texts.append(S(u"line one\r\nline 2\r\n"));
    texts.append(S(u"a*b%c = 100% \u00e9t\u00e9 \U0001F600 stra\u00dfe"));
    texts.append(S(u"~~1~a~"));
    texts.append(S(u"$5 & 6; 7/8 \"quoted\" 'single' #9?"));
    return texts;
}

struct Outcome {
    QString error;
    QString decoded;
};

// What a receiver printed, with the blank shown as "~", against the voiced text. A text that opens
// with the blank may lose it (no shift, so no lead-in, comes before it).
void ExpectHeard(QString heard, const QString &voiced, const char *receiver)
{
    heard.replace(QLatin1Char('_'), QLatin1Char('~')).replace(QLatin1Char('^'), QLatin1Char('~'));
    if (voiced.startsWith(QLatin1Char('~')) && heard == voiced.mid(1))
        return;
    EXPECT_EQ(heard.toStdString(), voiced.toStdString()) << receiver;
}

class RoundTrip : public testing::TestWithParam<PromptSetCase> {
protected:
    // The sound of the prompt files, read once per set.
    const std::vector<std::int16_t> &Sound(const QString &folder, const QString &name)
    {
        const QString path = QDir(folder).filePath(name);
        if (!m_sound.contains(path))
            m_sound.insert(path, ProbeWav(path).samples);
        return m_sound[path];
    }

    QMap<QString, std::vector<std::int16_t>> m_sound;
};

TEST_P(RoundTrip, DecodedTextIsTheVoicedText)
{
    const PromptSetCase set = GetParam();
    const int rate = set.rate;
    const QString folder = PromptSetFolder(set);
    ASSERT_FALSE(folder.isEmpty()) << "no prompt set " << set;
    const QString knotwell = QDir(ProgramDir()).filePath(QStringLiteral("knotwell"));
    const QString output =
        QDir::temp().filePath(QStringLiteral("joined-%1-%2.wav").arg(QLatin1StringView(set.encoding)).arg(rate));

    for (const QString &text : Texts()) {
        SCOPED_TRACE(text.toStdString());
        const PromptSequence sequence = BuildPromptList(text);
        ASSERT_FALSE(sequence.TooLong);

        // As the conversion does it: bare prompt names, the prompt folder as the current folder.
        QFile::remove(output);
        const ProcessResult joined = RunProcess(knotwell, sequence.Prompts + QStringList{output}, folder);
        ASSERT_TRUE(joined.started);
        ASSERT_EQ(joined.exitCode, 0) << joined.standardOutput.toStdString() << joined.standardError.toStdString();

        const WavProbe wav = ProbeWav(output);
        ASSERT_TRUE(wav.opened) << wav.error.toStdString();
        EXPECT_EQ(wav.format, SoundFileFormat(set.encoding));
        EXPECT_EQ(wav.sampleRate, rate);
        EXPECT_EQ(wav.channels, 1);
        // The exact signal: the prompts' own sound, in their own encoding, one after another.
        std::vector<std::int16_t> joinedPrompts;
        for (const QString &prompt : sequence.Prompts) {
            const std::vector<std::int16_t> &sound = Sound(folder, prompt);
            joinedPrompts.insert(joinedPrompts.end(), sound.begin(), sound.end());
        }
        EXPECT_EQ(wav.frames, static_cast<std::int64_t>(joinedPrompts.size()));
        EXPECT_TRUE(wav.samples == joinedPrompts);

        const ProcessResult decoded = RunProcess(
            QStringLiteral("minimodem"),
            {QStringLiteral("--rx"), QStringLiteral("-q"), QStringLiteral("tdd"), QStringLiteral("-f"), output});
        ASSERT_TRUE(decoded.started) << "minimodem is not installed";
        ASSERT_EQ(decoded.exitCode, 0) << decoded.standardError.toStdString();
        ExpectHeard(QString::fromLatin1(decoded.standardOutput), sequence.NewText, "minimodem");

        // The second receiver on the texts of many characters, which hold every prompt between them.
        if (text.size() < 2)
            continue;
        const ProcessResult v18 = RunProcess(qEnvironmentVariable("QUILLSONG_V18"), {QStringLiteral("rx"), output});
        ASSERT_EQ(v18.exitCode, 0) << v18.standardError.toStdString();
        ExpectHeard(QString::fromLatin1(v18.standardOutput), sequence.NewText, "V.18");
    }
}

// The frame guard: a few hundred characters joined from the prompts, on a line with white noise 6 dB
// below the signal, read without a single error by both receivers. A lead-in before every character,
// or bits off their time, costs characters here.
TEST(NoisyLine, AJoinedTextReadsExactlyAtSixDecibels)
{
    const QString text = QStringLiteral(
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG WHILE SIX FAT JUDGES WATCH HER PACK MY BOX WITH FIVE DOZEN "
        "LIQUOR JUGS AND SPHINX OF BLACK QUARTZ JUDGE MY VOW THE FIVE BOXING WIZARDS JUMP QUICKLY HOW VEXINGLY "
        "QUICK DAFT ZEBRAS JUMP WE PROMPTLY JUDGED ANTIQUE IVORY BUCKLES FOR THE NEXT PRIZE GA");
    const PromptSequence sequence = BuildPromptList(text);
    const QString joined = QDir::temp().filePath(QStringLiteral("noisy-clean.wav"));
    const QString noisy = QDir::temp().filePath(QStringLiteral("noisy-6db.wav"));
    const ProcessResult join = RunProcess(QDir(ProgramDir()).filePath(QStringLiteral("knotwell")),
                                          sequence.Prompts + QStringList{joined}, ProgramDir());
    ASSERT_EQ(join.exitCode, 0) << join.standardOutput.toStdString();
    const ProcessResult noise = RunProcess(qEnvironmentVariable("QUILLSONG_LINE_NOISE"),
                                           {joined, noisy, QStringLiteral("6"), QStringLiteral("1")});
    ASSERT_EQ(noise.exitCode, 0) << noise.standardError.toStdString();

    const ProcessResult minimodem =
        RunProcess(QStringLiteral("minimodem"),
                   {QStringLiteral("--rx"), QStringLiteral("-q"), QStringLiteral("tdd"), QStringLiteral("-f"), noisy});
    ASSERT_EQ(minimodem.exitCode, 0) << minimodem.standardError.toStdString();
    EXPECT_EQ(QString::fromLatin1(minimodem.standardOutput).toStdString(), text.toStdString());
    const ProcessResult v18 = RunProcess(qEnvironmentVariable("QUILLSONG_V18"), {QStringLiteral("rx"), noisy});
    ASSERT_EQ(v18.exitCode, 0) << v18.standardError.toStdString();
    EXPECT_EQ(QString::fromLatin1(v18.standardOutput).toStdString(), text.toStdString());
}

std::string SetName(const testing::TestParamInfo<PromptSetCase> &info)
{
    return std::string(info.param.encoding) + "_" + std::to_string(info.param.rate);
}

INSTANTIATE_TEST_SUITE_P(Sets, RoundTrip, testing::ValuesIn(kPromptSetCases), SetName);

} // namespace
