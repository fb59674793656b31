// The WAV layer through its C interface: every readable encoding in, the first source's format out,
// block-wise progress, and refusal of files and layouts that would give wrong sound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Mortise/Trace.h"
#include "WavFixtures.h"
#include "tindral/Wav.h"

using wavtest::ReadWav;
using wavtest::ScratchPath;
using wavtest::WriteWav;

namespace {

// Trace text gathered since the last clear, the one piece of state the tests share. CaptureTrace
// appends to it, SetUp empties it, and tests that loop over cases empty it again per case, so that
// a reason found there belongs to the case at hand. Most joins stream it into their assertion to
// show why they failed.
std::string g_trace;

// The filter half of the pair given to TraceSetCallback. It must accept level 3, where refusals
// are reported, or the searches in g_trace would find nothing.
int AcceptEveryLevel(TRACEUSER, int nLevel, intptr_t, intptr_t)
{
    return nLevel > 0;
}

// Puts the level in brackets directly before the text, with no separator between messages, so one
// search can check both: level 3 with "tindral: cannot create x" is stored as "[3]tindral: cannot
// create x".
int CaptureTrace(TRACEUSER, int nLevel, const char *lpszText, intptr_t, intptr_t)
{
    g_trace += "[" + std::to_string(nLevel) + "]" + lpszText;
    return 0;
}

// lpUser carries the address of the caller's vector, which must outlive the WavCopy call. The
// answer has to be 0, because any other value stops the copy as a failure.
int RecordPercent(intptr_t lpUser, int nPercent)
{
    reinterpret_cast<std::vector<int> *>(lpUser)->push_back(nPercent);
    return 0;
}

// Gives null when the file is refused, with the reason left in g_trace. A handle that is returned
// belongs to the caller, who ends it with WavClose.
HWAVFILE OpenSource(const std::string &path)
{
    return WavOpen(WAV_VERSION, nullptr, path.c_str(), nullptr, 0, 0, WAV_MODE_READ);
}

// The format is needed only during this call: CreateInFormatOf frees it and closes its source
// while the destination stays in use. A null format is refused.
HWAVFILE CreateDestination(const std::string &path, HWAVFORMAT format)
{
    return WavOpen(WAV_VERSION, nullptr, path.c_str(), format, 0, 0, WAV_MODE_CREATE);
}

// Joins the sources into a new destination in the first one's format, as the joiner does.
bool Join(const std::vector<std::string> &sources, const std::string &destination)
{
    // The list must hold at least one source; at(0) throws on an empty one. This handle stays open
    // to the end, so a list that names the same file twice has it open twice at once.
    HWAVFILE first = OpenSource(sources.at(0));
    if (first == nullptr)
        return false;
    HWAVFORMAT format = WavGetFormat(first, WAV_FORMAT_SOUND);
    HWAVFILE out = format ? CreateDestination(destination, format) : nullptr;
    // Start 0 and count -1 take the whole source. Each copy lands behind what the destination
    // already holds, so the order of the calls is the order of the sound.
    bool ok = out != nullptr && WavCopy(first, out, 0, -1, nullptr, 0, 0) == 0;
    // The first failure ends the loop but not the function: the destination is still closed below,
    // so a failed join leaves a readable WAV with the sources copied before it.
    // RefusesSourcesOfAnotherLayout relies on that.
    for (size_t i = 1; ok && i < sources.size(); ++i) {
        HWAVFILE source = OpenSource(sources[i]);
        ok = source != nullptr && WavCopy(source, out, 0, -1, nullptr, 0, 0) == 0;
        // WavClose stands left of && so that it runs even when the copy failed. The other way
        // round, a false ok would skip the call and leave the handle open. The closes below are
        // written the same way.
        if (source != nullptr)
            ok = WavClose(source) == 0 && ok;
    }
    if (format != nullptr)
        ok = WavFormatFree(format) == 0 && ok;
    ok = WavClose(first) == 0 && ok;
    if (out != nullptr)
        ok = WavClose(out) == 0 && ok;
    return ok;
}

double RmsDifference(const std::vector<double> &a, size_t aOffset, const std::vector<double> &b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += std::pow(a[aOffset + i] - b[i], 2);
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

// The largest single difference, so that one wrong sample shows where an average over thousands
// would hide it. It takes the same offsets as RmsDifference and gives 0 for a count of 0.
double MaxDifference(const std::vector<double> &a, size_t aOffset, const std::vector<double> &b, size_t count)
{
    double worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[aOffset + i] - b[i]));
    return worst;
}

// Counts in samples and does not check the range, so from + count must not pass the end of v. From
// 500 with count 2000 gives elements 500 to 2499.
std::vector<short> Slice(const std::vector<short> &v, size_t from, size_t count)
{
    return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + count)};
}

// Every encoding a WAV source may have. `exact16`: its samples read as 16-bit pass through a 16-bit
// destination unchanged; otherwise (float sources) they are compared at 16-bit precision.
// `reencodeRms`: how far a lossy codec may drift when its own decoded sound is encoded again.
struct Encoding {
    // Becomes part of the scratch file names and of the test name, so it must be unique in the
    // table and hold only letters, digits and underscores, as gtest demands of parameter names.
    const char *name;
    int format;
    // Used for both files of a join, since a source whose channel count differs from the
    // destination's is refused.
    int channels;
    bool exact16;
    // 0 selects the exact comparison; a value above 0 is the largest RMS difference accepted, on
    // the scale where full level is 1.0.
    double reencodeRms;
};

// ulaw and alaw code each sample by itself and are held to exact equality when encoded again. The
// two ADPCM codecs and GSM work on blocks and depend on the samples around, so they get a
// tolerance. A new row is picked up by every EachEncoding test without further changes.
const Encoding kEncodings[] = {
    {"pcm_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, true, 0},
    {"pcm_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, true, 0},
    {"pcm_24_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, true, 0},
    {"pcm_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, true, 0},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, false, 0},
    {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, false, 0},
    {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, true, 0},
    {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, true, 0},
    {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, true, 0.02},
    {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, true, 0.02},
    {"gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, true, 0.1},
    {"wavex_pcm_16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, true, 0},
    {"wavex_float_stereo", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, false, 0},
    {"rf64_pcm_16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, true, 0},
    {"rf64_pcm_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1, true, 0},
};

class WavLayer : public testing::Test {
protected:
    // Runs before every test, so no test sees the messages of an earlier one. If the callback
    // cannot be set, the fatal assertion keeps gtest from running the test body, whose searches in
    // g_trace would mean nothing.
    void SetUp() override
    {
        g_trace.clear();
        ASSERT_EQ(TraceSetCallback(nullptr, 0, AcceptEveryLevel, CaptureTrace, 0, 0), 0);
    }
};

// Inherits SetUp from WavLayer, so each row of the table starts with an empty trace as well.
class EachEncoding : public WavLayer, public testing::WithParamInterface<Encoding> { };

// Without this gtest would number the rows; with it a failure reads as
// Encodings/EachEncoding.DestinationTakesFirstSourceFormat/ms_adpcm.
std::string EncodingName(const testing::TestParamInfo<Encoding> &info)
{
    return info.param.name;
}

// A 16-bit first source followed by a source in every other encoding: one 16-bit file holding both.
TEST_P(EachEncoding, ConvertsIntoSixteenBitDestination)
{
    const Encoding &enc = GetParam();
    // The encoding's name in every path keeps the rows from overwriting or reusing each other's
    // files in the scratch folder.
    const std::string first = ScratchPath(std::string("first16_") + enc.name + ".wav");
    const std::string second = ScratchPath(std::string("src_") + enc.name + ".wav");
    const std::string joined = ScratchPath(std::string("joined16_") + enc.name + ".wav");
    WriteWav(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1, 8000, enc.channels);
    WriteWav(second, enc.format, 3000, 2, 8000, enc.channels);
    auto a = ReadWav(first);
    auto b = ReadWav(second);
    ASSERT_TRUE(a && b);

    ASSERT_TRUE(Join({first, second}, joined)) << g_trace;

    auto out = ReadWav(joined);
    ASSERT_TRUE(out) << sf_strerror(nullptr);
    EXPECT_EQ(out->info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(out->info.channels, enc.channels);
    // The expected length comes from what libsndfile reads back, not from the 1000 and 3000 frames
    // asked for, because a block codec may fill up its last block and hold more.
    ASSERT_EQ(out->info.frames, a->info.frames + b->info.frames);
    // A count of samples, so it also serves as the offset in stereo: 1000 frames of two channels
    // put the second source at sample 2000.
    const size_t aCount = a->shorts.size();
    EXPECT_EQ(Slice(out->shorts, 0, aCount), a->shorts);
    if (enc.exact16) {
        EXPECT_EQ(Slice(out->shorts, aCount, b->shorts.size()), b->shorts);
    } else {
        // One 16-bit step is 1/32768 of full scale. Two steps leave room for a different rounding
        // of float sound, yet still catch a wrong scale or a shifted sample.
        EXPECT_LE(MaxDifference(out->samples, aCount, b->samples, b->samples.size()), 2.0 / 32768);
    }
    // sox reads the result independently of libsndfile, so a header that only one of them accepts
    // is noticed. When sox fails the optional is empty, which never equals a count, and the check
    // fails.
    EXPECT_EQ(wavtest::SoxiSamples(joined), out->info.frames);
    EXPECT_EQ(wavtest::SoxShorts(joined), out->shorts);
}

// The destination takes the first source's container and encoding, and every append goes behind.
TEST_P(EachEncoding, DestinationTakesFirstSourceFormat)
{
    const Encoding &enc = GetParam();
    const std::string source = ScratchPath(std::string("same_") + enc.name + ".wav");
    const std::string joined = ScratchPath(std::string("joined_same_") + enc.name + ".wav");
    // A rate other than the 8000 Hz used elsewhere, so that a destination with a fixed rate
    // instead of the source's would fail below.
    WriteWav(source, enc.format, 3000, 3, 11025, enc.channels);
    auto in = ReadWav(source);
    ASSERT_TRUE(in);

    ASSERT_TRUE(Join({source, source}, joined)) << g_trace;

    auto out = ReadWav(joined);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->info.format, in->info.format);
    EXPECT_EQ(out->info.samplerate, 11025);
    EXPECT_EQ(out->info.channels, enc.channels);
    ASSERT_EQ(out->info.frames, 2 * in->info.frames);
    const size_t count = in->samples.size();
    // Each half is compared with the source on its own. For pcm_24_stereo count is 6000 samples,
    // so copy 1 starts at sample 6000 of 12000.
    for (size_t copy = 0; copy < 2; ++copy) {
        if (enc.reencodeRms == 0) {
            EXPECT_EQ(MaxDifference(out->samples, copy * count, in->samples, count), 0.0) << "copy " << copy;
        } else {
            EXPECT_LE(RmsDifference(out->samples, copy * count, in->samples, count), enc.reencodeRms)
                << "copy " << copy;
        }
    }
    EXPECT_EQ(wavtest::SoxiSamples(joined), out->info.frames);
}

// Covers every TEST_P of EachEncoding, including the one defined further down, because gtest pairs
// tests with their parameters when the program starts and not in the order of the source.
INSTANTIATE_TEST_SUITE_P(Encodings, EachEncoding, testing::ValuesIn(kEncodings), EncodingName);

// Files from another writer: sox writes 24-bit sound as WAVE_FORMAT_EXTENSIBLE.
// A source named again is taken from what was decoded before; its sound must be the same each
// time, whatever the encoding (a lossy codec only drifts as far as re-encoding its own sound does).
TEST_P(EachEncoding, SourceNamedAgainGivesItsSoundEveryTime)
{
    const Encoding &e = GetParam();
    const std::string source = ScratchPath(std::string("again_") + e.name + ".wav");
    const std::string once = ScratchPath(std::string("again_") + e.name + "_once.wav");
    const std::string thrice = ScratchPath(std::string("again_") + e.name + "_thrice.wav");
    WriteWav(source, e.format, 1500, 17, 8000, e.channels);
    // The yardstick is a join of the source alone, not the source itself, so for a lossy codec
    // both sides have been decoded and encoded again the same number of times.
    ASSERT_TRUE(Join({source}, once)) << g_trace;
    ASSERT_TRUE(Join({source, source, source}, thrice)) << g_trace;
    auto a = ReadWav(once);
    auto b = ReadWav(thrice);
    ASSERT_TRUE(a && b);
    const size_t n = a->samples.size();
    ASSERT_EQ(b->samples.size(), 3 * n);
    EXPECT_EQ(wavtest::SoxiSamples(thrice), 3 * a->info.frames);
    // Copy 0 is checked too, since it must match the single join as closely as the later ones do.
    // For a mono PCM row n is 1500, and the copies start at samples 0, 1500 and 3000.
    for (size_t copy = 0; copy < 3; ++copy) {
        SCOPED_TRACE(copy);
        if (e.reencodeRms == 0)
            EXPECT_EQ(MaxDifference(b->samples, copy * n, a->samples, n), 0);
        else
            EXPECT_LE(RmsDifference(b->samples, copy * n, a->samples, n), e.reencodeRms);
    }
}

TEST_F(WavLayer, ReadsFilesWrittenBySox)
{
    const std::string first = ScratchPath("sox_first.wav");
    const std::string second = ScratchPath("sox_24.wav");
    const std::string joined = ScratchPath("sox_joined.wav");
    WriteWav(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 500, 4);
    // A quarter of a second at 8000 Hz is 2000 frames, the number the checks below use. Rate and
    // channel count match the first file, so only the container and the sample size differ.
    ASSERT_EQ(wavtest::Run(
                  {"/usr/bin/sox", "-n", "-r", "8000", "-c", "1", "-b", "24", second, "synth", "0.25", "sine", "1400"})
                  .exitCode,
              0);
    auto b = ReadWav(second);
    ASSERT_TRUE(b);
    // Makes sure sox really wrote the extensible header; with a plain one the test would pass
    // without covering it.
    EXPECT_EQ(b->info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);

    ASSERT_TRUE(Join({first, second}, joined)) << g_trace;
    auto out = ReadWav(joined);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->info.frames, 500 + 2000);
    EXPECT_EQ(Slice(out->shorts, 500, 2000), b->shorts);
    EXPECT_EQ(wavtest::SoxiSamples(joined), 2500);
}

TEST_F(WavLayer, ProgressRisesInWholePercentsToOneHundred)
{
    const std::string source = ScratchPath("long.wav");
    const std::string joined = ScratchPath("long_joined.wav");
    // Long enough that the copy has to report in between and not just at its end.
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100000, 5, 8000, 2);
    HWAVFILE in = OpenSource(source);
    ASSERT_NE(in, nullptr);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(joined, format);
    ASSERT_NE(out, nullptr);
    std::vector<int> percents;
    EXPECT_EQ(WavCopy(in, out, 0, -1, RecordPercent, reinterpret_cast<intptr_t>(&percents), 0), 0);
    // Fatal on purpose: front() and back() below must not be called on an empty vector.
    ASSERT_GE(percents.size(), 2u) << "a long copy reports more than once";
    // Strictly rising, so a percent that did not change since the last report must not be reported
    // again.
    for (size_t i = 1; i < percents.size(); ++i)
        EXPECT_LT(percents[i - 1], percents[i]);
    EXPECT_GE(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);

    // A second copy of the same source starts again at its beginning.
    percents.clear();
    EXPECT_EQ(WavCopy(in, out, 0, -1, RecordPercent, reinterpret_cast<intptr_t>(&percents), 0), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(WavFormatFree(format), 0);
    EXPECT_EQ(WavClose(in), 0);
    EXPECT_EQ(WavClose(out), 0);
    auto a = ReadWav(source);
    auto result = ReadWav(joined);
    ASSERT_TRUE(a && result);
    ASSERT_EQ(result->info.frames, 200000);
    // The source holds 200000 samples (100000 stereo frames), so this is the second copy, samples
    // 200000 to 399999.
    EXPECT_EQ(Slice(result->shorts, a->shorts.size(), a->shorts.size()), a->shorts);
}

TEST_F(WavLayer, EmptySourceReportsOneHundredOnce)
{
    const std::string first = ScratchPath("some.wav");
    const std::string empty = ScratchPath("empty.wav");
    const std::string joined = ScratchPath("empty_joined.wav");
    WriteWav(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10, 6);
    WriteWav(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 6);
    HWAVFILE in = OpenSource(first);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(joined, format);
    // Same rate and channel count as the destination, so its length is the only unusual thing
    // about it.
    HWAVFILE none = OpenSource(empty);
    ASSERT_TRUE(in && format && out && none) << g_trace;
    std::vector<int> percents;
    EXPECT_EQ(WavCopy(none, out, 0, -1, RecordPercent, reinterpret_cast<intptr_t>(&percents), 0), 0);
    // Compares the whole vector: a leading 0 or a second 100 would fail as well. With no frames
    // there is no fraction to work out, yet the caller still has to learn that the copy is done.
    EXPECT_EQ(percents, std::vector<int>{100});
    EXPECT_EQ(WavClose(none), 0);
    EXPECT_EQ(WavFormatFree(format), 0);
    EXPECT_EQ(WavClose(in), 0);
    EXPECT_EQ(WavClose(out), 0);
    // The first file only lent its format and none of its 10 frames was copied, so the result is a
    // WAV file with no sound that sox can still read.
    EXPECT_EQ(wavtest::SoxiSamples(joined), 0);
}

TEST_F(WavLayer, CopiesAChosenStretch)
{
    const std::string source = ScratchPath("stretch.wav");
    const std::string joined = ScratchPath("stretch_joined.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 7);
    HWAVFILE in = OpenSource(source);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(joined, format);
    ASSERT_TRUE(in && format && out);
    // Start and count are in frames: this takes frames 100 to 299.
    EXPECT_EQ(WavCopy(in, out, 100, 200, nullptr, 0, 0), 0);
    // -1 means up to the end, here frames 900 to 999. The position comes from the argument and not
    // from where the copy before it stopped.
    EXPECT_EQ(WavCopy(in, out, 900, -1, nullptr, 0, 0), 0);
    // One past the end position of a 1000-frame source. It must fail and append nothing, which the
    // comparison of the whole result with 200 + 100 samples confirms.
    EXPECT_NE(WavCopy(in, out, 1001, -1, nullptr, 0, 0), 0);
    WavFormatFree(format);
    WavClose(in);
    EXPECT_EQ(WavClose(out), 0);
    auto a = ReadWav(source);
    auto result = ReadWav(joined);
    ASSERT_TRUE(a && result);
    std::vector<short> expected = Slice(a->shorts, 100, 200);
    std::vector<short> tail = Slice(a->shorts, 900, 100);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(result->shorts, expected);
}

// A destination created over a file that is there holds the join and nothing of what was there
// before: byte for byte what a destination under a new name holds, whatever the old file was.
TEST_F(WavLayer, CreatingOverAFileLeavesNothingOfIt)
{
    struct OldFile {
        const char *what;
        size_t size; // over 100: a WAV file of that many frames; else that many bytes of text
    };
    // The long file is about 400000 bytes against about 4000 for the join, so it shows whether the
    // old tail is cut off. The two short ones are not valid WAV files, so creation must not depend
    // on reading what is there.
    const OldFile cases[] = {{"a longer WAV file", 200000}, {"a few bytes", 3}, {"an empty file", 0}};
    const std::string source = ScratchPath("over_source.wav");
    const std::string fresh = ScratchPath("over_fresh.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 3);
    ASSERT_TRUE(Join({source, source}, fresh));
    struct stat freshStatus { };
    ASSERT_EQ(::stat(fresh.c_str(), &freshStatus), 0);
    for (const OldFile &old : cases) {
        SCOPED_TRACE(old.what);
        // The same name serves all cases and is unlinked first, so each starts from its own old
        // file and not from the join of the case before.
        const std::string destination = ScratchPath("over_destination.wav");
        ::unlink(destination.c_str());
        if (old.size > 100)
            WriteWav(destination, SF_FORMAT_WAV | SF_FORMAT_PCM_16, static_cast<sf_count_t>(old.size), 9);
        else {
            const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            // Writes the first old.size bytes of the literal: all three, or none for the empty
            // file.
            ASSERT_EQ(::write(fd, "RIF", old.size), static_cast<ssize_t>(old.size));
            ::close(fd);
        }
        ASSERT_TRUE(Join({source, source}, destination));
        struct stat status { };
        ASSERT_EQ(::stat(destination.c_str(), &status), 0);
        // Equal size rules out bytes left behind the end, which a reader that follows the header
        // would not notice; the samples are compared after it.
        EXPECT_EQ(status.st_size, freshStatus.st_size);
        const auto joined = ReadWav(destination);
        const auto expected = ReadWav(fresh);
        ASSERT_TRUE(joined && expected);
        EXPECT_EQ(joined->shorts, expected->shorts);
    }
}

// A file rewritten since it was last joined gives its new sound, even with its old time stamp
// put back; a file that is gone is not joined from memory.
TEST_F(WavLayer, RewrittenOrRemovedSourceIsSeen)
{
    const std::string source = ScratchPath("rewritten.wav");
    const std::string before = ScratchPath("rewritten_before.wav");
    const std::string after = ScratchPath("rewritten_after.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1328, 31);
    struct stat first;
    ASSERT_EQ(stat(source.c_str(), &first), 0);
    // This join makes the layer take in the old sound, without which the second join would have
    // nothing outdated to fall back on.
    ASSERT_TRUE(Join({source, source}, before)) << g_trace;
    auto old = ReadWav(source);
    // The same frame count with another seed gives a file of the same size but different sound, so
    // the size does not give the change away.
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1328, 32);
    // Access and modification time are put back. The inode's change time cannot be set this way
    // and still moves on.
    const timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    auto fresh = ReadWav(source);
    ASSERT_TRUE(old && fresh);
    // Guards the test itself: if both seeds gave the same sound, the final comparison could not
    // tell old from new.
    ASSERT_NE(old->shorts, fresh->shorts);
    ASSERT_TRUE(Join({source, source}, after)) << g_trace;
    auto joined = ReadWav(after);
    ASSERT_TRUE(joined);
    std::vector<short> expected = fresh->shorts;
    expected.insert(expected.end(), fresh->shorts.begin(), fresh->shorts.end());
    EXPECT_EQ(joined->shorts, expected);

    // No destination is open at this point, unlike in
    // SourceNamedAgainWithinOneJoinIsItsFirstReading, where a removed file can still be opened.
    ASSERT_EQ(unlink(source.c_str()), 0);
    EXPECT_EQ(OpenSource(source), nullptr);
}

namespace {

    // A new destination in the format of `first`, as the joiner makes it; null when that fails.
    HWAVFILE CreateInFormatOf(const std::string &first, const std::string &destination)
    {
        HWAVFILE in = OpenSource(first);
        HWAVFORMAT format = in != nullptr ? WavGetFormat(in, WAV_FORMAT_SOUND) : nullptr;
        HWAVFILE out = format != nullptr ? CreateDestination(destination, format) : nullptr;
        if (format != nullptr)
            WavFormatFree(format);
        if (in != nullptr)
            WavClose(in);
        // The destination no longer needs the format or the source, both released above. The
        // caller closes it.
        return out;
    }

} // namespace

// While a destination is open, a name whose sound was taken before is served as it was read then,
// even once its file is gone; after the destination is closed, the file is looked at again.
TEST_F(WavLayer, SourceNamedAgainWithinOneJoinIsItsFirstReading)
{
    const std::string source = ScratchPath("snapshot_source.wav");
    const std::string joined = ScratchPath("snapshot_joined.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 700, 52);
    auto s = ReadWav(source);
    ASSERT_TRUE(s);
    // Has to stay open across both rounds below, since an open destination is what keeps the first
    // reading in use.
    HWAVFILE out = CreateInFormatOf(source, joined);
    ASSERT_NE(out, nullptr) << g_trace;
    for (int naming = 0; naming < 2; ++naming) {
        SCOPED_TRACE(naming);
        HWAVFILE named = OpenSource(source);
        ASSERT_NE(named, nullptr) << g_trace;
        EXPECT_EQ(WavCopy(named, out, 0, -1, nullptr, 0, 0), 0) << g_trace;
        EXPECT_EQ(WavClose(named), 0);
        // Round 0 removes the file after its first use. In round 1 the unlink must fail, which
        // proves that the open and copy just before it worked without a file.
        ASSERT_EQ(unlink(source.c_str()), naming == 0 ? 0 : -1);
    }
    ASSERT_EQ(WavClose(out), 0);
    EXPECT_EQ(OpenSource(source), nullptr) << "after the join the file is looked at again";

    auto result = ReadWav(joined);
    ASSERT_TRUE(result);
    std::vector<short> expected = s->shorts;
    expected.insert(expected.end(), s->shorts.begin(), s->shorts.end());
    EXPECT_EQ(result->shorts, expected);
}

// A source decoded before serves a stretch of itself, and a destination of another sample type
// (float) than the one it was first decoded for.
TEST_F(WavLayer, SourceNamedAgainServesStretchesAndOtherEncodings)
{
    const std::string source = ScratchPath("served.wav");
    const std::string floatFirst = ScratchPath("served_float_first.wav");
    const std::string warm = ScratchPath("served_warm.wav");
    const std::string joined = ScratchPath("served_joined.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 41);
    WriteWav(floatFirst, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 300, 42);
    // Has the source decoded for a 16-bit destination first, so that the float destination below
    // asks for it in another sample type.
    ASSERT_TRUE(Join({source}, warm)) << g_trace;

    HWAVFILE first = OpenSource(floatFirst);
    HWAVFORMAT format = WavGetFormat(first, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(joined, format);
    ASSERT_TRUE(first && format && out);
    EXPECT_EQ(WavCopy(first, out, 0, -1, nullptr, 0, 0), 0);
    HWAVFILE again = OpenSource(source);
    ASSERT_NE(again, nullptr);
    // The stretch comes before the whole, so the second copy also shows that serving a part does
    // not limit what is served afterwards.
    EXPECT_EQ(WavCopy(again, out, 100, 200, nullptr, 0, 0), 0) << g_trace;
    EXPECT_EQ(WavCopy(again, out, 0, -1, nullptr, 0, 0), 0) << g_trace;
    EXPECT_EQ(WavClose(again), 0);
    WavFormatFree(format);
    WavClose(first);
    ASSERT_EQ(WavClose(out), 0);

    auto s = ReadWav(source);
    auto f = ReadWav(floatFirst);
    auto result = ReadWav(joined);
    ASSERT_TRUE(s && f && result);
    ASSERT_EQ(result->samples.size(), 300u + 200u + 1000u);
    EXPECT_EQ(MaxDifference(result->samples, 0, f->samples, 300), 0);
    std::vector<double> stretch(s->samples.begin() + 100, s->samples.begin() + 300);
    // The result is laid out as 300 samples of the float file, 200 of the stretch and 1000 of the
    // whole source, hence the offsets 0, 300 and 500. The difference can be exactly 0 because a
    // float holds every 16-bit value without rounding.
    EXPECT_EQ(MaxDifference(result->samples, 300, stretch, 200), 0);
    EXPECT_EQ(MaxDifference(result->samples, 500, s->samples, 1000), 0);
}

// A pipe cannot take a WAV file, whose header is written last in place: refused at creation even
// while something reads it, instead of failing after all was copied.
TEST_F(WavLayer, RefusesAPipeWithAReaderAsDestination)
{
    const std::string source = ScratchPath("pipe_source.wav");
    const std::string pipe = ScratchPath("pipe_destination");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 51);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets the reading end open at once with no writer there. With a reader present,
    // opening the pipe for writing would succeed, so the refusal has to come from the kind of file
    // it is.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HWAVFILE in = OpenSource(source);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    ASSERT_TRUE(in && format);
    EXPECT_EQ(CreateDestination(pipe, format), nullptr);
    EXPECT_NE(g_trace.find("[3]tindral: cannot create " + pipe), std::string::npos) << g_trace;
    WavFormatFree(format);
    WavClose(in);
    close(reader);
}

// A different rate or channel count would play at the wrong speed or scramble channels: refused,
// with the reason at level 3, and nothing of it reaches the destination.
TEST_F(WavLayer, RefusesSourcesOfAnotherLayout)
{
    struct Case {
        const char *name;
        int rate;
        int channels;
        // A part of the expected message, naming the value in the source that does not fit.
        const char *reason;
    } cases[] = {{"rate", 16000, 1, "16000 Hz"}, {"channels", 8000, 2, "2 channels"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_trace.clear();
        const std::string first = ScratchPath(std::string("layout_first_") + c.name + ".wav");
        const std::string other = ScratchPath(std::string("layout_other_") + c.name + ".wav");
        const std::string joined = ScratchPath(std::string("layout_joined_") + c.name + ".wav");
        // The first file is always 8000 Hz mono, so each case differs from it in one property
        // only.
        WriteWav(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 400, 8);
        WriteWav(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 400, 9, c.rate, c.channels);
        EXPECT_FALSE(Join({first, other}, joined));
        EXPECT_NE(g_trace.find("[3]"), std::string::npos) << g_trace;
        EXPECT_NE(g_trace.find(c.reason), std::string::npos) << g_trace;
        auto result = ReadWav(joined);
        ASSERT_TRUE(result) << "the destination is still a valid WAV";
        // Exactly the 400 frames of the first source: the refused one added nothing, and Join
        // closed the destination although it failed.
        EXPECT_EQ(result->info.frames, 400);
    }
}

// 1328 mono 16-bit frames are 2656 bytes, which with the 44-byte header makes the 2700 that the
// caller checks before it relies on fixed offsets.
std::string ValidWavBytes(const std::string &name)
{
    const std::string path = ScratchPath(name);
    WriteWav(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1328, 10);
    return wavtest::ReadBytes(path);
}

// Little-endian 32-bit field at `offset` of a canonical 44-byte-header WAV.
std::string WithField(std::string bytes, size_t offset, uint32_t value)
{
    // Lowest byte first: 1000000 is 0x000F4240 and is stored as 40 42 0F 00. The string was passed
    // by value, so the caller's copy stays intact, and offset + 4 must lie within it.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

TEST_F(WavLayer, RefusesBrokenSourcesWithAReason)
{
    const std::string good = ValidWavBytes("good.wav");
    // These two checks hold up the offsets used in the cases: with "data" at 36 its size field is
    // at 40, while the RIFF size is at 4 and the "fmt " size at 16.
    ASSERT_EQ(good.size(), 2700u);
    ASSERT_EQ(good.substr(36, 4), "data");
    // A proper sound file that libsndfile can read, so its refusal must come from the container
    // and not from damage.
    const std::string aiff = ScratchPath("sound.aiff");
    WriteWav(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 100, 11);
    const std::string fifo = ScratchPath("pipe.wav"); // must fail at once, not wait for a writer
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Each case spoils one thing. "truncated" keeps 1500 of 2700 bytes under an unchanged header.
    // "no_data_chunk" ends after 36 bytes and sets the RIFF size to 36 - 8 = 28, so that the size
    // is right and only the missing chunk is left to complain about.
    struct Case {
        const char *name;
        std::string bytes; // written to the file, unless empty and the case names no contents
        const char *reason;
    } cases[] = {
        {"text", "hello, this is not a WAV file\n", "not a RIFF WAVE file"},
        {"empty", "", "too short"},
        {"truncated", good.substr(0, 1500), "truncated"},
        {"data_size_lies", WithField(good, 40, 1000000), "\"data\""},
        {"riff_size_lies", WithField(good, 4, 1000000), "header declares"},
        {"fmt_size_lies", WithField(good, 16, 0x7FFFFFF0), "\"fmt \""},
        {"no_data_chunk", WithField(good.substr(0, 36), 4, 28), "no \"data\" chunk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_trace.clear();
        const std::string path = ScratchPath(std::string("broken_") + c.name + ".wav");
        wavtest::WriteBytes(path, c.bytes);
        EXPECT_EQ(OpenSource(path), nullptr);
        EXPECT_NE(g_trace.find(c.reason), std::string::npos) << g_trace;
        EXPECT_EQ(wavtest::ReadBytes(path), c.bytes) << "the source is left as it was";
    }

    // Sources that are wrong by what they are and not by their bytes, so nothing is written to
    // them and the path itself is given.
    struct Other {
        std::string path;
        const char *reason;
    } others[] = {{ScratchPath("missing.wav"), "No such file"},
                  {wavtest::ScratchDir(), "Is a directory"},
                  {fifo, "cannot read"},
                  {"/dev/zero", "not a regular file"},
                  {aiff, "not a RIFF WAVE file"}};
    for (const Other &o : others) {
        SCOPED_TRACE(o.path);
        g_trace.clear();
        EXPECT_EQ(OpenSource(o.path), nullptr);
        EXPECT_NE(g_trace.find(o.reason), std::string::npos) << g_trace;
    }
}

TEST_F(WavLayer, RefusesDestinationsThatCannotBeCreated)
{
    const std::string source = ScratchPath("create_source.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 12);
    HWAVFILE in = OpenSource(source);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    ASSERT_TRUE(in && format);
    // A missing parent folder and a path that is already a folder.
    for (const std::string &path : {ScratchPath("no/such/folder/out.wav"), wavtest::ScratchDir()}) {
        SCOPED_TRACE(path);
        g_trace.clear();
        EXPECT_EQ(CreateDestination(path, format), nullptr);
        EXPECT_NE(g_trace.find("cannot create"), std::string::npos) << g_trace;
    }
    // The path could be created here, so the missing format alone must cause the refusal.
    EXPECT_EQ(CreateDestination(ScratchPath("no_format.wav"), nullptr), nullptr);
    WavFormatFree(format);
    WavClose(in);
}

// Handles of the wrong kind, wrong versions and unknown modes are failures, never crashes.
TEST_F(WavLayer, RejectsMisusedHandlesAndValues)
{
    const std::string source = ScratchPath("misuse.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 13);
    EXPECT_EQ(WavOpen(WAV_VERSION - 1, nullptr, source.c_str(), nullptr, 0, 0, WAV_MODE_READ), nullptr);
    EXPECT_EQ(WavOpen(WAV_VERSION, nullptr, source.c_str(), nullptr, 0, 0, 3), nullptr);
    EXPECT_EQ(WavOpen(WAV_VERSION, nullptr, nullptr, nullptr, 0, 0, WAV_MODE_READ), nullptr);
    EXPECT_EQ(WavClose(nullptr), -1);
    EXPECT_EQ(WavFormatFree(nullptr), -1);
    EXPECT_EQ(WavGetFormat(nullptr, WAV_FORMAT_SOUND), nullptr);

    HWAVFILE in = OpenSource(source);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(WavGetFormat(in, 2), nullptr);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(ScratchPath("misuse_out.wav"), format);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(WavCopy(out, in, 0, -1, nullptr, 0, 0), 0) << "reading from the destination";
    EXPECT_NE(WavCopy(in, in, 0, -1, nullptr, 0, 0), 0) << "writing into a source";
    EXPECT_NE(WavCopy(in, out, 0, -1, nullptr, 0, 1), 0) << "unknown flags";
    EXPECT_NE(WavCopy(in, out, -1, -1, nullptr, 0, 0), 0) << "negative start";
    // The casts get past the compiler, so the layer has to tell the two kinds of handle apart at
    // run time.
    EXPECT_EQ(WavFormatFree(reinterpret_cast<HWAVFORMAT>(in)), -1) << "a file is not a format";
    EXPECT_EQ(WavClose(reinterpret_cast<HWAVFILE>(format)), -1) << "a format is not a file";
    // These succeed only if the refused calls above left all three handles open and intact.
    EXPECT_EQ(WavFormatFree(format), 0);
    EXPECT_EQ(WavClose(in), 0);
    EXPECT_EQ(WavClose(out), 0);
}

// A progress callback that answers non-zero stops the copy as a failure.
TEST_F(WavLayer, ProgressCallbackCanStopTheCopy)
{
    const std::string source = ScratchPath("stop.wav");
    WriteWav(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 50000, 14);
    HWAVFILE in = OpenSource(source);
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(ScratchPath("stop_out.wav"), format);
    ASSERT_TRUE(in && format && out);
    // Answers 1 at the first report. It captures nothing, so it converts to the plain function
    // pointer the C interface takes.
    auto stop = [](intptr_t, int) { return 1; };
    EXPECT_NE(WavCopy(in, out, 0, -1, stop, 0, 0), 0);
    WavFormatFree(format);
    WavClose(in);
    // A stopped copy fails by itself but leaves the destination in a state that can still be
    // closed.
    EXPECT_EQ(WavClose(out), 0);
}

// The last failure names the file it concerns among the handles the operation was given (none for
// a file being opened) and gives the reason without the file's name; an operation that succeeds
// forgets it.
TEST_F(WavLayer, LastFailureTellsWhichFileAndWhy)
{
    const std::string missing = ScratchPath("last_missing.wav");
    EXPECT_EQ(OpenSource(missing), nullptr);
    // A non-null value to start from, never used as a handle, so the null expected below can only
    // have been written by WavLastFailure.
    HWAVFILE concerned = reinterpret_cast<HWAVFILE>(1);
    EXPECT_STREQ(WavLastFailure(&concerned), "No such file or directory");
    EXPECT_EQ(concerned, nullptr);

    const std::string first = ScratchPath("last_first.wav"), other = ScratchPath("last_16k.wav");
    WriteWav(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 1);
    WriteWav(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 2, 16000);
    HWAVFILE in = OpenSource(first);
    ASSERT_NE(in, nullptr);
    // Null is accepted for the handle when only the text is wanted.
    EXPECT_STREQ(WavLastFailure(nullptr), "") << "a success forgets the failure before it";
    HWAVFORMAT format = WavGetFormat(in, WAV_FORMAT_SOUND);
    HWAVFILE out = CreateDestination(ScratchPath("last_out.wav"), format);
    HWAVFILE wrongRate = OpenSource(other);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(wrongRate, nullptr);
    EXPECT_NE(WavCopy(wrongRate, out, 0, -1, nullptr, 0, 0), 0);
    EXPECT_STREQ(WavLastFailure(&concerned), "16000 Hz where the destination has 8000 Hz (resampling is not done)");
    // The copy was given two handles, and the failure must point to the source with the odd rate,
    // not to the destination. Both are still open here, so the comparison is between live handles.
    EXPECT_EQ(concerned, wrongRate);
    EXPECT_EQ(WavCopy(in, out, 0, -1, nullptr, 0, 0), 0);
    EXPECT_STREQ(WavLastFailure(&concerned), "");
    EXPECT_EQ(concerned, nullptr);
    WavClose(wrongRate);
    WavClose(in);
    WavFormatFree(format);
    EXPECT_EQ(WavClose(out), 0);
}

} // namespace
