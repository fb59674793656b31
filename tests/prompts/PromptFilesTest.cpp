// The prompt recordings as files, in every set: format, level, seams, bit timing (measured by a
// small FSK demodulator of the test's own), and byte-identical output from the synthesiser.
#include "PromptSets.h"
#include "WavProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>

namespace {

constexpr double kBitRate = 45.45;
constexpr double kMarkHz = 1400.0;
constexpr double kSpaceHz = 1800.0;

double ToneEnergy(const std::vector<std::int16_t> &s, std::size_t from, std::size_t length, double hz, int rate)
{
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = from; i < from + length; ++i) {
        const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += s[i] * std::cos(angle);
        im += s[i] * std::sin(angle);
    }
    return re * re + im * im;
}

struct Edge {
    double position; // in samples
    bool toMark;
};

struct ToneTrack {
    bool startsWithMark = true;
    std::vector<Edge> edges; // where the tone switches between mark and space
};

// The tone at the start and every switch, from short sliding windows.
ToneTrack TrackTones(const std::vector<std::int16_t> &s, int rate)
{
    const double bit = rate / kBitRate;
    const auto window = static_cast<std::size_t>(bit / 4);
    const std::size_t step = std::max(1, rate / 8000);
    ToneTrack track;
    std::vector<Edge> edges;
    bool previous = true;
    bool first = true;
    for (std::size_t p = 0; p + window <= s.size(); p += step) {
        const bool mark = ToneEnergy(s, p, window, kMarkHz, rate) > ToneEnergy(s, p, window, kSpaceHz, rate);
        if (first)
            track.startsWithMark = mark;
        else if (mark != previous)
            edges.push_back(
                {static_cast<double>(p) + static_cast<double>(window) / 2.0 - static_cast<double>(step) / 2.0, mark});
        previous = mark;
        first = false;
    }
    // A window that straddles a switch can flip back and forth; a cluster of flips is one switch
    // (odd count) or none (even count).
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j].position - edges[j - 1].position < bit / 4)
            ++j;
        if ((j - i) % 2 == 1)
            track.edges.push_back({(edges[i].position + edges[j - 1].position) / 2.0, edges[j - 1].toMark});
        i = j;
    }
    return track;
}

bool IsShiftPrompt(const PromptFile &file)
{
    return file.name == QLatin1StringView("LTRS.wav") || file.name == QLatin1StringView("LTRS.WAV")
        || file.name == QLatin1StringView("FIGS.WAV");
}

// A-law has no code for zero: silence is the smallest step, 8 of 16-bit full scale.
int ZeroStep(const PromptSetCase &set)
{
    return std::string_view(set.encoding) == "alaw" ? 8 : 0;
}

class PromptSet : public testing::TestWithParam<PromptSetCase> { };

TEST_P(PromptSet, EveryFileHasTheFormatAndLevel)
{
    const PromptSetCase set = GetParam();
    const int rate = set.rate;
    const QString folder = PromptSetFolder(set);
    ASSERT_FALSE(folder.isEmpty()) << "no prompt set " << set;
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files).size(),
              ExpectedPromptFiles().size());
    const int zero = ZeroStep(set);
    // G.711 keeps 16 steps per segment, so a value and the peak are each up to half a step (1/32 of
    // a segment) off the wave; 16-bit PCM is held to the wave more closely.
    const double tolerance = std::string_view(set.encoding) == "pcm16" ? 0.03 : 0.07;
    const double minPeak = 32767.0 * std::pow(10.0, -10.5 / 20.0);
    const double maxPeak = 32767.0 * std::pow(10.0, -9.5 / 20.0);
    const double markStep = 2.0 * std::numbers::pi * kMarkHz / rate;
    const double spaceStep = 2.0 * std::numbers::pi * kSpaceHz / rate;

    for (const PromptFile &file : ExpectedPromptFiles()) {
        SCOPED_TRACE(file.name.toStdString());
        const WavProbe wav = ProbeWav(QDir(folder).filePath(file.name));
        ASSERT_TRUE(wav.opened) << wav.error.toStdString();
        EXPECT_EQ(wav.format, SoundFileFormat(set.encoding));
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.sampleRate, rate);
        ASSERT_EQ(static_cast<std::int64_t>(wav.samples.size()), wav.frames);

        if (file.silent) {
            EXPECT_GE(wav.frames, rate / 10);
            EXPECT_LE(wav.frames, rate / 5);
            EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(),
                                    [zero](std::int16_t v) { return std::abs(v) <= zero; }));
            continue;
        }
        ASSERT_GT(wav.samples.size(), 2u);
        const auto [lo, hi] = std::minmax_element(wav.samples.begin(), wav.samples.end());
        EXPECT_GE(std::max(-double(*lo), double(*hi)), minPeak);
        EXPECT_LE(std::max(-double(*lo), double(*hi)), maxPeak);

        // Seams: every file starts at phase zero, with the mark of its lead-in or straight with its
        // start bit, and ends on the mark tone one sample short of its next rising zero crossing,
        // so two files in a row continue one wave without a jump.
        const double peak = *hi;
        const double firstStep = IsShiftPrompt(file) ? markStep : spaceStep;
        EXPECT_LE(std::abs(wav.samples.front()), zero);
        EXPECT_NEAR(wav.samples[1], peak * std::sin(firstStep), tolerance * peak);
        EXPECT_NEAR(wav.samples.back(), peak * std::sin(-markStep), tolerance * peak);
    }
}

TEST_P(PromptSet, EveryCharacterHasItsBitsOnTime)
{
    const int rate = GetParam().rate;
    const QString folder = PromptSetFolder(GetParam());
    ASSERT_FALSE(folder.isEmpty());
    const double bit = rate / kBitRate;

    for (const PromptFile &file : ExpectedPromptFiles()) {
        if (file.silent)
            continue;
        SCOPED_TRACE(file.name.toStdString());
        const WavProbe wav = ProbeWav(QDir(folder).filePath(file.name));
        ASSERT_TRUE(wav.opened);
        const ToneTrack track = TrackTones(wav.samples, rate);

        // Only the shift prompts open with mark: a lead-in of whole bits for a receiver to lock on
        // to after the opening silence. Every other prompt starts with its start bit.
        double start = 0.0;
        std::size_t firstDataEdge = 0;
        if (IsShiftPrompt(file)) {
            ASSERT_TRUE(track.startsWithMark);
            ASSERT_FALSE(track.edges.empty());
            ASSERT_FALSE(track.edges.front().toMark) << "the first switch is to the start bit";
            start = track.edges.front().position;
            const double leadIn = start / bit;
            EXPECT_GE(leadIn, 0.92) << "at least one bit of lead-in";
            EXPECT_LE(leadIn, 4.08) << "a long lead-in lets noise start false characters";
            EXPECT_NEAR(leadIn, std::round(leadIn), 0.08) << "a whole number of bits";
            firstDataEdge = 1;
        } else {
            EXPECT_FALSE(track.startsWithMark) << "no lead-in: the start bit comes first";
        }

        // start bit, five data bits lowest first, then mark to the end
        std::vector<bool> bits{false};
        for (int i = 0; i < 5; ++i)
            bits.push_back(((file.code >> i) & 1) != 0);
        bits.push_back(true);
        std::vector<Edge> expected;
        for (std::size_t k = 1; k < bits.size(); ++k) {
            if (bits[k] != bits[k - 1])
                expected.push_back({start + static_cast<double>(k) * bit, bits[k]});
        }
        ASSERT_EQ(track.edges.size() - firstDataEdge, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(track.edges[i + firstDataEdge].toMark, expected[i].toMark);
            EXPECT_NEAR(track.edges[i + firstDataEdge].position, expected[i].position, 0.08 * bit);
        }
        // Eight bits in all, as a TTY sends a character: the stop bits are stretched by at most a
        // tenth of a bit to end on a whole mark cycle.
        const double frameEnd = IsShiftPrompt(file) ? start + 8 * bit : 8 * bit;
        EXPECT_GE(static_cast<double>(wav.frames), frameEnd - 1.0);
        EXPECT_LE(static_cast<double>(wav.frames), frameEnd + 0.1 * bit + (IsShiftPrompt(file) ? 0.08 * bit : 1.0));
    }
}

std::string SetName(const testing::TestParamInfo<PromptSetCase> &info)
{
    return std::string(info.param.encoding) + "_" + std::to_string(info.param.rate);
}

INSTANTIATE_TEST_SUITE_P(Sets, PromptSet, testing::ValuesIn(kPromptSetCases), SetName);

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PromptFiles, BothLettersShiftNamesHoldOneRecording)
{
    const QDir program(ProgramDir());
    const QByteArray lower = ReadAll(program.filePath(QStringLiteral("LTRS.wav")));
    ASSERT_FALSE(lower.isEmpty());
    EXPECT_EQ(lower, ReadAll(program.filePath(QStringLiteral("LTRS.WAV"))));
}

TEST(Synthesiser, WritesTheSameBytesEveryRun)
{
    const QString again = FreshFolder(QStringLiteral("again-8000"));
    const ProcessResult run = RunProcess(SynthesiserPath(), {QStringLiteral("--output"), again});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QString first48 = PromptSetFolder(48000);
    const QString second48 = FreshFolder(QStringLiteral("again-48000"));
    ASSERT_EQ(RunProcess(SynthesiserPath(),
                         {QStringLiteral("--rate"), QStringLiteral("48000"), QStringLiteral("--output"), second48})
                  .exitCode,
              0);

    const QList<PromptFile> expected = ExpectedPromptFiles();
    EXPECT_EQ(QDir(again).entryList(QDir::Files).size(), expected.size());
    for (const PromptFile &file : expected) {
        SCOPED_TRACE(file.name.toStdString());
        const QByteArray built = ReadAll(QDir(ProgramDir()).filePath(file.name));
        ASSERT_FALSE(built.isEmpty());
        EXPECT_EQ(built, ReadAll(QDir(again).filePath(file.name)));
        const QByteArray high = ReadAll(QDir(first48).filePath(file.name));
        ASSERT_FALSE(high.isEmpty());
        EXPECT_EQ(high, ReadAll(QDir(second48).filePath(file.name)));
    }
}

// Every set the build made for an output format is exactly what the synthesiser writes for it.
TEST(Synthesiser, TheBuiltSetsAreItsOwnBytes)
{
    for (const PromptSetCase &set : kPromptSetCases) {
        if (!set.built)
            continue;
        SCOPED_TRACE(testing::PrintToString(set));
        const QString built = PromptSetFolder(set);
        const QString fresh =
            FreshFolder(QStringLiteral("fresh-%1-%2").arg(QLatin1StringView(set.encoding)).arg(set.rate));
        const ProcessResult run =
            RunProcess(SynthesiserPath(),
                       {QStringLiteral("--encoding"), QString::fromLatin1(set.encoding), QStringLiteral("--rate"),
                        QString::number(set.rate), QStringLiteral("--output"), fresh});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        for (const PromptFile &file : ExpectedPromptFiles()) {
            const QByteArray bytes = ReadAll(QDir(built).filePath(file.name));
            ASSERT_FALSE(bytes.isEmpty()) << file.name.toStdString();
            EXPECT_EQ(bytes, ReadAll(QDir(fresh).filePath(file.name))) << file.name.toStdString();
        }
    }
}

TEST(Synthesiser, RefusesBadOptionsAndWritesNothing)
{
    const QList<QStringList> bad{
        {QStringLiteral("--rate"), QStringLiteral("7999")},
        {QStringLiteral("--rate"), QStringLiteral("44100x")},
        {QStringLiteral("--rate"), QStringLiteral("fast")},
        {QStringLiteral("--rate"), QStringLiteral("-8000")},
        {QStringLiteral("--rate")},
        {QStringLiteral("--loud")},
        {QStringLiteral("--lead-in"), QStringLiteral("51")},
        {QStringLiteral("--lead-in"), QStringLiteral("-1")},
        {QStringLiteral("--lead-in"), QStringLiteral("2.5")},
        {QStringLiteral("--lead-in")},
        {QStringLiteral("--encoding"), QStringLiteral("mp3")},
        {QStringLiteral("--encoding"), QStringLiteral("ULAW")},
        {QStringLiteral("--encoding")},
    };
    for (const QStringList &options : bad) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        const QString folder = FreshFolder(QStringLiteral("refused"));
        const ProcessResult run =
            RunProcess(SynthesiserPath(), options + QStringList{QStringLiteral("--output"), folder});
        ASSERT_TRUE(run.started);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_FALSE(run.standardError.isEmpty());
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    }
}

TEST(Synthesiser, ReportsAFolderItCannotWrite)
{
    const QString blocker = QDir::temp().filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const ProcessResult run = RunProcess(SynthesiserPath(), {QStringLiteral("--output"), blocker});
    ASSERT_TRUE(run.started);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.contains("cannot"));
}

} // namespace
