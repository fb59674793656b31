// knotwell run as a real process: what it prints, its exit code, the WAV it writes (read back by
// libsndfile and by sox) and the sources it must leave exactly as they were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "KnotwellMessages.h"
#include "WavFixtures.h"

#include <Mortise/DescriptorPassing.h>

using knotwelltest::CopyFailed;
using knotwelltest::CreateFailed;
using knotwelltest::kDone;
using knotwelltest::kFailureExit;
using knotwelltest::kUsage;
using knotwelltest::OpenFailed;
using knotwelltest::Why;
using wavtest::ReadWav;
using wavtest::ScratchPath;
using wavtest::WriteWav;

namespace {

const std::string kMissing = "No such file or directory";

std::string TraceIni()
{
    return wavtest::HarnessVariable("XDG_CONFIG_HOME") + "/trace.ini";
}

// The stored trace level: nullopt removes "trace.ini" altogether.
void StoreTraceConfig(const std::optional<std::string> &contents)
{
    std::remove(TraceIni().c_str());
    if (contents)
        wavtest::WriteBytes(TraceIni(), *contents);
}

void StoreLevel(int level)
{
    StoreTraceConfig("[TRACE]\nLevel=" + std::to_string(level) + "\n");
}

wavtest::ProcessResult RunKnotwell(const std::vector<std::string> &args, int64_t fileSizeLimit = 0)
{
    std::vector<std::string> argv{wavtest::KnotwellProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return wavtest::Run(argv, fileSizeLimit);
}

// A 16-bit mono 8000 Hz source of its own sound, as the prompt files are.
std::string Source(const std::string &name, sf_count_t frames = 1328, int seed = 0,
                   int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int rate = 8000, int channels = 1)
{
    std::string path = ScratchPath(name);
    WriteWav(path, format, frames, seed, rate, channels);
    return path;
}

// The bytes and modification time of a file, to show that a run left it alone.
struct Snapshot {
    std::string bytes;
    timespec mtime{};
    bool exists = false;
};

Snapshot Take(const std::string &path)
{
    Snapshot s;
    struct stat st;
    s.exists = lstat(path.c_str(), &st) == 0;
    if (s.exists) {
        s.mtime = st.st_mtim;
        s.bytes = wavtest::ReadBytes(path);
    }
    return s;
}

void ExpectUnchanged(const std::string &path, const Snapshot &before)
{
    Snapshot after = Take(path);
    EXPECT_EQ(after.exists, before.exists) << path;
    EXPECT_TRUE(after.bytes == before.bytes) << path << " was altered";
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << path;
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << path;
}

// knotwell writes its destination as a temporary file beside it: none may be left after a run.
void ExpectNoTemporaryFileBeside(const std::string &destination)
{
    const size_t slash = destination.find_last_of('/');
    if (destination.empty() || slash == std::string::npos)
        return;
    const std::string prefix = "." + destination.substr(slash + 1) + ".";
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(destination.substr(0, slash), error))
        EXPECT_FALSE(entry.path().filename().string().starts_with(prefix)) << entry.path() << " was left behind";
}

std::vector<short> Concatenated(const std::vector<std::string> &sources)
{
    std::vector<short> all;
    for (const auto &source : sources) {
        auto content = ReadWav(source);
        EXPECT_TRUE(content) << source;
        if (content)
            all.insert(all.end(), content->shorts.begin(), content->shorts.end());
    }
    return all;
}

// The destination holds exactly the sources' sound in order, as libsndfile and sox both read it.
void ExpectJoined(const std::string &destination, const std::vector<std::string> &sources)
{
    auto joined = ReadWav(destination);
    ASSERT_TRUE(joined) << destination << " is not a readable WAV";
    const std::vector<short> expected = Concatenated(sources);
    EXPECT_EQ(joined->info.frames * joined->info.channels, static_cast<sf_count_t>(expected.size()));
    EXPECT_TRUE(joined->shorts == expected) << "the samples differ from the sources' in order";
    EXPECT_EQ(wavtest::SoxiSamples(destination), joined->info.frames);
    EXPECT_TRUE(wavtest::SoxShorts(destination) == joined->shorts) << "sox reads other samples";
}

class Knotwell : public testing::Test {
protected:
    void SetUp() override { StoreLevel(1); }
};

TEST_F(Knotwell, TwoArgumentsCopyTheSourceAndEndTheProgressLine)
{
    const std::string a = Source("two_a.wav");
    const std::string out = ScratchPath("two_out.wav");
    auto r = RunKnotwell({a, out});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kDone + "\n");
    EXPECT_EQ(r.err, "");
    ExpectJoined(out, {a});
    auto joined = ReadWav(out);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(joined->info.samplerate, 8000);
}

// A long first source reports several percentages; they rise and end at 100, and one line feed
// ends them.
TEST_F(Knotwell, LongSourceReportsRisingPercentages)
{
    const std::string a = Source("long_a.wav", 200000, 1);
    const std::string out = ScratchPath("long_out.wav");
    auto r = RunKnotwell({a, out});
    EXPECT_EQ(r.exitCode, 0);
    std::regex report("\rknotwell: (\\d+) percent complete");
    std::vector<int> percents;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), report), end; it != end; ++it)
        percents.push_back(std::stoi((*it)[1]));
    ASSERT_GE(percents.size(), 2u) << r.out;
    for (size_t i = 1; i < percents.size(); ++i)
        EXPECT_LT(percents[i - 1], percents[i]);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(std::regex_replace(r.out, report, ""), "\n");
    ExpectJoined(out, {a});
}

TEST_F(Knotwell, ThreeOrMoreArgumentsAppendEverySourceInOrder)
{
    for (int count : {2, 3, 7}) {
        SCOPED_TRACE(count);
        std::vector<std::string> sources;
        sources.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            sources.push_back(
                Source("many" + std::to_string(count) + "_" + std::to_string(i) + ".wav", 500 + 100 * i, i));
        const std::string out = ScratchPath("many" + std::to_string(count) + "_out.wav");
        std::vector<std::string> args = sources;
        args.push_back(out);
        auto r = RunKnotwell(args);
        EXPECT_EQ(r.exitCode, 0);
        // Only the first copy's progress line is ended; the later ones overwrite one line, and no line
        // feed follows them.
        std::string expected = kDone + "\n";
        for (int i = 1; i < count; ++i)
            expected += kDone;
        EXPECT_EQ(r.out, expected);
        ExpectJoined(out, sources);
    }
}

// A joined text names a few prompt files thousands of times; every naming gives the whole sound.
TEST_F(Knotwell, SameSourceNamedAThousandTimesIsAppendedEveryTime)
{
    const std::string a = Source("repeat_a.wav", 1328, 21);
    const std::string b = Source("repeat_b.wav", 900, 22);
    std::vector<std::string> sources;
    sources.reserve(1000);
    for (int i = 0; i < 1000; ++i)
        sources.push_back(i % 250 == 249 ? b : a);
    const std::string out = ScratchPath("repeat_out.wav");
    std::vector<std::string> args = sources;
    args.push_back(out);
    auto r = RunKnotwell(args);
    EXPECT_EQ(r.exitCode, 0);
    std::string expected = kDone + "\n";
    for (size_t i = 1; i < sources.size(); ++i)
        expected += kDone;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(wavtest::SoxiSamples(out), 996 * 1328 + 4 * 900);
    ExpectJoined(out, sources);
}

// Hundreds of names that come again, in the reverse order: every one is still appended each time.
TEST_F(Knotwell, ManySourcesNamedTwiceAreAppendedBothTimes)
{
    std::vector<std::string> names;
    names.reserve(300);
    for (int i = 0; i < 300; ++i)
        names.push_back(Source("twice_" + std::to_string(i) + ".wav", 40 + i % 7, 100 + i));
    std::vector<std::string> sources = names;
    sources.insert(sources.end(), names.rbegin(), names.rend());
    const std::string out = ScratchPath("twice_out.wav");
    std::vector<std::string> args = sources;
    args.push_back(out);
    auto r = RunKnotwell(args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    ExpectJoined(out, sources);
}

// Every encoding a source may have is converted into the first source's 16-bit encoding; a source
// named again is read again from its start.
TEST_F(Knotwell, ConvertsEverySourceEncodingIntoTheFirstSourcesFormat)
{
    struct Encoding {
        const char *name;
        int format;
        bool exact; // integer sound passes at 16 bits unchanged; float sound to within rounding
    } encodings[] = {
        {"pcm_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"pcm_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"pcm_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, true},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
        {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, true},
        {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, true},
        {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, true},
        {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, true},
        {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true},
        {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true},
    };
    for (const Encoding &enc : encodings) {
        SCOPED_TRACE(enc.name);
        const std::string first = Source(std::string("conv_first_") + enc.name + ".wav", 700, 2);
        const std::string other = Source(std::string("conv_other_") + enc.name + ".wav", 2000, 3, enc.format);
        const std::string last = Source(std::string("conv_last_") + enc.name + ".wav", 300, 4);
        const std::string out = ScratchPath(std::string("conv_out_") + enc.name + ".wav");
        auto r = RunKnotwell({first, other, last, other, out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        auto joined = ReadWav(out);
        auto b = ReadWav(other);
        ASSERT_TRUE(joined && b);
        EXPECT_EQ(joined->info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        if (enc.exact) {
            ExpectJoined(out, {first, other, last, other});
        } else {
            ASSERT_EQ(joined->info.frames, 700 + b->info.frames + 300 + b->info.frames);
            for (const sf_count_t at : {sf_count_t{700}, 700 + b->info.frames + 300}) {
                for (sf_count_t i = 0; i < b->info.frames; ++i)
                    ASSERT_NEAR(joined->samples[at + i], b->samples[i], 2.0 / 32768) << "frame " << at + i;
            }
            EXPECT_EQ(wavtest::SoxiSamples(out), joined->info.frames);
        }
    }
}

TEST_F(Knotwell, StoredLevelBelowOneIsRaisedToOneOnce)
{
    for (const std::optional<std::string> &config :
         {std::optional<std::string>{}, std::optional<std::string>{"[TRACE]\nLevel=0\n"}}) {
        SCOPED_TRACE(config ? "level 0" : "no trace.ini");
        StoreTraceConfig(config);
        const std::string a = Source("level_a.wav");
        const std::string out = ScratchPath("level_out.wav");
        auto first = RunKnotwell({a, out});
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_EQ(first.out, "TraceLevel=1\n" + kDone + "\n");
        EXPECT_NE(wavtest::ReadBytes(TraceIni()).find("Level=1"), std::string::npos) << wavtest::ReadBytes(TraceIni());
        auto second = RunKnotwell({a, out});
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.out, kDone + "\n");
        ExpectJoined(out, {a});
    }
}

// When the trace facility cannot start, the join still happens and the exit code still tells.
TEST_F(Knotwell, JoinsSilentlyWhenTraceCannotStart)
{
    StoreTraceConfig("[TRACE]\nLevel=3\nOutputTo=Nowhere\n");
    const std::string a = Source("silent_a.wav");
    const std::string out = ScratchPath("silent_out.wav");
    auto ok = RunKnotwell({a, out});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "");
    ExpectJoined(out, {a});
    auto failed = RunKnotwell({ScratchPath("silent_missing.wav"), out});
    EXPECT_EQ(failed.exitCode, kFailureExit);
    EXPECT_EQ(failed.out, "");
}

// A WAV written as a stream (ffmpeg -f wav -) could not go back to fill in its sizes: 0xFFFFFFFF
// or 0 for the RIFF size, 0xFFFFFFFF for the data size. Its sound is read to the end of the file,
// as libsndfile reads it; a file that really holds less than its header promises is still refused.
TEST_F(Knotwell, StreamedSourcesAreReadAsFarAsTheirDataGoes)
{
    const std::string good = Source("stream_good.wav", 1328, 30);
    const std::string first = Source("stream_first.wav", 500, 31);
    const std::string bytes = wavtest::ReadBytes(good);
    ASSERT_EQ(bytes.substr(36, 4), "data");
    auto withSizes = [&](uint32_t riff, uint32_t data, size_t keep) {
        std::string b = bytes.substr(0, keep);
        for (int i = 0; i < 4; ++i) {
            b[4 + i] = static_cast<char>(riff >> (8 * i) & 0xFF);
            b[40 + i] = static_cast<char>(data >> (8 * i) & 0xFF);
        }
        return b;
    };
    struct Case {
        const char *name;
        uint32_t riff, data;
    } streamed[] = {{"both_unknown", 0xFFFFFFFFu, 0xFFFFFFFFu}, {"riff_zero", 0, 0xFFFFFFFFu}};
    for (const Case &c : streamed) {
        SCOPED_TRACE(c.name);
        const std::string path = ScratchPath(std::string("stream_") + c.name + ".wav");
        wavtest::WriteBytes(path, withSizes(c.riff, c.data, bytes.size()));
        const std::string out = ScratchPath(std::string("stream_") + c.name + "_out.wav");
        auto r = RunKnotwell({first, path, out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        ExpectJoined(out, {first, good});
    }
    // Unknown RIFF size, but a data size larger than what follows: really cut short.
    const std::string cut = ScratchPath("stream_cut.wav");
    wavtest::WriteBytes(cut, withSizes(0xFFFFFFFFu, 2 * 1328, 1000));
    const std::string out = ScratchPath("stream_cut_out.wav");
    auto r = RunKnotwell({first, cut, out});
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_EQ(r.out,
              kDone + "\n" + Why(cut, "chunk \"data\" at byte 36 declares 2656 bytes but only 956 follow (truncated?)")
                  + "knotwell: unable to open file: " + cut + "\n");
    EXPECT_FALSE(Take(out).exists);
}

// Whatever the destination is, it is written whole or not at all: a symbolic link is followed and
// stays a link, the file it points to takes the join and keeps its permission bits, a link that
// points nowhere yet creates the file there, and /dev/null takes the join and stays a device.
TEST_F(Knotwell, EveryKindOfDestinationIsReplacedWhereItLeads)
{
    const std::string a = Source("kind_a.wav", 700, 32);
    const std::string b = Source("kind_b.wav", 300, 33);
    const std::string folder = ScratchPath("kinds");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/inner");
    auto join = [&](const std::string &destination) {
        auto r = RunKnotwell({a, b, destination});
        EXPECT_EQ(r.exitCode, 0) << destination << ": " << r.out;
    };

    // An earlier file with its own permission bits.
    const std::string plain = folder + "/plain.wav";
    WriteWav(plain, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 34);
    chmod(plain.c_str(), 0640);
    join(plain);
    ExpectJoined(plain, {a, b});
    struct stat st { };
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permission bits are kept";

    // A chain of relative links into another folder.
    const std::string target = folder + "/inner/target.wav";
    WriteWav(target, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 35);
    ASSERT_EQ(symlink("inner/target.wav", (folder + "/second.wav").c_str()), 0);
    ASSERT_EQ(symlink("second.wav", (folder + "/first.wav").c_str()), 0);
    join(folder + "/first.wav");
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/first.wav"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/second.wav"));
    EXPECT_EQ(std::filesystem::read_symlink(folder + "/first.wav"), "second.wav");
    ExpectJoined(target, {a, b});

    // A link to a file that is not there yet.
    ASSERT_EQ(symlink("inner/new.wav", (folder + "/dangling.wav").c_str()), 0);
    join(folder + "/dangling.wav");
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/dangling.wav"));
    ExpectJoined(folder + "/inner/new.wav", {a, b});

    // A device is written in place: never renamed over.
    join("/dev/null");
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is no device any more";

    ExpectNoTemporaryFileBeside(plain);
    ExpectNoTemporaryFileBeside(target);
}

// Names up to the longest a folder takes (255 bytes) work as destinations, however little room
// they leave for a temporary name beside them; a name cut for that keeps whole UTF-8 characters.
TEST_F(Knotwell, DestinationNamesUpToTheLongestAreWritten)
{
    const std::string a = Source("long_a.wav", 500, 40);
    const std::string b = Source("long_b.wav", 300, 41);
    std::string twoByteName;
    while (twoByteName.size() < 250)
        twoByteName += "\xC3\xA9"; // é
    const std::string names[] = {std::string(243, 'n') + ".wav", std::string(244, 'n') + ".wav",
                                 std::string(251, 'n') + ".wav", twoByteName + "x.wav"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name.size());
        const std::string folder = ScratchPath("long_" + std::to_string(name.size()) + "_" + name.substr(0, 1));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string out = (std::filesystem::path(folder) / name).string();
        WriteWav(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 42); // an earlier file there, replaced

        auto r = RunKnotwell({a, b, out});

        EXPECT_EQ(r.exitCode, 0) << r.out;
        ExpectJoined(out, {a, b});
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
            << "something was left beside the destination";
    }
}

// What a failed join says of its destination at level 3 is what is there: an earlier file left as
// it was, or, where no file stood, none made. A name one byte longer than the folder allows gets
// as far as putting the finished file in place, which fails; a missing source fails before that.
TEST_F(Knotwell, AFailedJoinSaysWhatBecameOfItsDestination)
{
    const std::string a = Source("fate_a.wav", 500, 43);
    const std::string missing = ScratchPath("fate_missing.wav");
    const std::string folder = ScratchPath("fate");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string tooLong = folder + "/" + std::string(252, 'n') + ".wav";
    const std::string fresh = folder + "/fresh.wav";
    const std::string earlier = folder + "/earlier.wav";
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        bool existed;
        std::string reason; // a line the run must hold
    } cases[] = {
        {"a name too long for the folder",
         {a, tooLong},
         false,
         "knotwell: cannot create " + tooLong + ": File name too long\n"},
        {"a missing source into a new name", {a, missing, fresh}, false, OpenFailed(missing)},
        {"a missing source over an earlier file", {a, missing, earlier}, true, OpenFailed(missing)},
    };
    StoreLevel(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string &out = c.arguments.back();
        std::error_code none; // a name too long is nothing to remove
        std::filesystem::remove(out, none);
        if (c.existed)
            WriteWav(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 44);
        const Snapshot before = Take(out);

        auto r = RunKnotwell(c.arguments);

        EXPECT_EQ(r.exitCode, kFailureExit) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        std::string fate = "knotwell: " + out;
        fate += c.existed ? " is left as it was\n" : " was not created\n";
        EXPECT_TRUE(r.out.ends_with(fate)) << r.out;
        EXPECT_EQ(r.out.find(c.existed ? " was not created" : " is left as it was"), std::string::npos) << r.out;
        ExpectUnchanged(out, before);
        ExpectNoTemporaryFileBeside(out);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "only the earlier file is in the folder";
}

// A float source holding NaN and infinities joined into a 16-bit destination: those samples carry
// no sound and become silence, as the decoder hears them; finite values beyond full scale are
// clipped as libsndfile clips them.
TEST_F(Knotwell, NonFiniteFloatSamplesBecomeSilence)
{
    const std::string first = Source("nan_first.wav", 50, 43);
    const std::string floats = ScratchPath("nan_floats.wav");
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples{std::nanf(""), inf, -inf, 2.0f, -3.0f, 0.5f, -0.25f, -std::nanf(""), 0.0f};
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(floats.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    const std::string out = ScratchPath("nan_out.wav");

    auto r = RunKnotwell({first, floats, out});

    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto joined = ReadWav(out);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->shorts.size(), 50 + samples.size());
    const std::vector<short> got(joined->shorts.begin() + 50, joined->shorts.end());
    EXPECT_EQ(got[0], 0) << "NaN";
    EXPECT_EQ(got[1], 0) << "infinity";
    EXPECT_EQ(got[2], 0) << "minus infinity";
    EXPECT_EQ(got[3], 32767) << "beyond full scale is clipped";
    EXPECT_EQ(got[4], -32768) << "beyond full scale is clipped";
    EXPECT_NEAR(got[5], 16384, 1);
    EXPECT_NEAR(got[6], -8192, 1);
    EXPECT_EQ(got[7], 0) << "negative NaN";
    EXPECT_EQ(got[8], 0);
}

// A file name holding format directives is printed as it is.
TEST_F(Knotwell, PercentSignsInNamesArePrintedLiterally)
{
    const std::string odd = ScratchPath("100%d %s %n %%.wav");
    const std::string out = ScratchPath("percent%s_out.wav");
    auto r = RunKnotwell({odd, out});
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_EQ(r.out, Why(odd, kMissing) + "knotwell: unable to open file: " + odd + "\n");

    WriteWav(odd, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 5);
    const std::string missing = ScratchPath("gone%x%p.wav");
    r = RunKnotwell({odd, missing, out});
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_EQ(r.out, kDone + "\n" + Why(missing, kMissing) + "knotwell: unable to open file: " + missing + "\n");
    EXPECT_FALSE(Take(out).exists) << "a failed join leaves no destination behind";
}

// Bad input: the message, exit code 255, nothing crashes, no source altered, and the destination
// exactly as it was before the run: absent when it was, else the same bytes and time. A failed join
// never leaves a part of itself under the destination's name, nor a temporary file beside it.
struct BadInput {
    std::string name;
    std::vector<std::string> args;
    std::string expectedOut;
    std::vector<std::string> sources;       // must be left exactly as they were
    std::optional<std::string> destination; // an earlier file there, which the run must not touch
    std::vector<std::string> kept;          // what that earlier file holds
    bool destinationAbsent = false;         // nothing there, and the run must not make anything
    int64_t fileSizeLimit = 0;
};

std::vector<BadInput> BadInputs()
{
    std::vector<BadInput> cases;
    const std::string good = Source("bad_good.wav", 1328, 6);
    const std::string good2 = Source("bad_good2.wav", 900, 7);
    const std::string goodBytes = wavtest::ReadBytes(good);
    auto broken = [&](const std::string &name, const std::string &bytes) {
        std::string path = ScratchPath(name);
        wavtest::WriteBytes(path, bytes);
        return path;
    };
    auto withField = [](std::string bytes, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
        return bytes;
    };
    const std::string text = broken("bad_text.wav", "RIFF? no, just text\n");
    const std::string truncated = broken("bad_truncated.wav", goodBytes.substr(0, 1000));
    const std::string lying = broken("bad_lying.wav", withField(goodBytes, 40, 0x00100000));
    const std::string missing = ScratchPath("bad_missing.wav");
    const std::string out = ScratchPath("bad_out.wav");
    const std::string rate16k = Source("bad_16k.wav", 500, 8, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000);
    const std::string stereo = Source("bad_stereo.wav", 500, 9, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2);
    const std::string folder = ScratchPath("bad_folder");
    mkdir(folder.c_str(), 0755);
    const std::string symlinked = ScratchPath("bad_symlink.wav");
    const std::string hardlinked = ScratchPath("bad_hardlink.wav");
    const std::string victim = Source("bad_victim.wav", 800, 10);
    symlink(good.c_str(), symlinked.c_str());
    link(victim.c_str(), hardlinked.c_str());
    const std::string bigSource = Source("bad_big.wav", 400000, 11);

    cases.push_back({"no_arguments", {}, kUsage, {}, {}, {}, false});
    cases.push_back({"one_argument", {good}, kUsage, {good}, {}, {}, false});
    const std::string cutShort = "header declares 2700 bytes but the file holds 1000 (truncated?)";
    const std::string liesAboutData =
        "chunk \"data\" at byte 36 declares 1048576 bytes but only 2656 follow (truncated?)";
    const auto alsoASource = [](const std::string &name) {
        return "knotwell: " + name + " is also a source\n" + CreateFailed(name);
    };
    cases.push_back({"missing_first_source",
                     {missing, out + ".1"},
                     Why(missing, kMissing) + OpenFailed(missing),
                     {},
                     {},
                     {},
                     true});
    cases.push_back({"text_first_source",
                     {text, out + ".2"},
                     Why(text, "not a RIFF WAVE file") + OpenFailed(text),
                     {text},
                     {},
                     {},
                     true});
    cases.push_back({"truncated_first_source",
                     {truncated, out + ".3"},
                     Why(truncated, cutShort) + OpenFailed(truncated),
                     {truncated},
                     {},
                     {},
                     true});
    cases.push_back({"lying_first_source",
                     {lying, out + ".4"},
                     Why(lying, liesAboutData) + OpenFailed(lying),
                     {lying},
                     {},
                     {},
                     true});
    cases.push_back({"missing_later_source",
                     {good, missing, good2, out + ".5"},
                     kDone + "\n" + Why(missing, kMissing) + OpenFailed(missing),
                     {good, good2},
                     out + ".5",
                     {good}});
    // The progress line of the second copy is ended before the message.
    cases.push_back({"truncated_later_source",
                     {good, good2, truncated, good, out + ".6"},
                     kDone + "\n" + kDone + "\n" + Why(truncated, cutShort) + OpenFailed(truncated),
                     {good, good2, truncated},
                     out + ".6",
                     {good, good2}});
    cases.push_back({"lying_later_source",
                     {good, lying, out + ".7"},
                     kDone + "\n" + Why(lying, liesAboutData) + OpenFailed(lying),
                     {good, lying},
                     out + ".7",
                     {good}});
    cases.push_back({"destination_in_missing_folder",
                     {good, ScratchPath("nowhere/out.wav")},
                     "knotwell: cannot create " + ScratchPath("nowhere/out.wav") + ": " + kMissing + "\n"
                         + CreateFailed(ScratchPath("nowhere/out.wav")),
                     {good},
                     {},
                     {},
                     true});
    cases.push_back({"destination_is_a_folder",
                     {good, folder},
                     "knotwell: cannot create " + folder + ": Is a directory\n" + CreateFailed(folder),
                     {good},
                     {},
                     {},
                     false});
    cases.push_back(
        {"destination_is_the_first_source", {good, good2, good}, alsoASource(good), {good, good2}, {}, {}, false});
    cases.push_back(
        {"destination_is_a_later_source", {good, good2, good2}, alsoASource(good2), {good, good2}, {}, {}, false});
    cases.push_back({"destination_is_a_symlink_to_a_source",
                     {good, symlinked},
                     alsoASource(symlinked),
                     {good, symlinked},
                     {},
                     {},
                     false});
    cases.push_back({"destination_is_a_hard_link_to_a_source",
                     {good, victim, hardlinked},
                     alsoASource(hardlinked),
                     {good, victim, hardlinked},
                     {},
                     {},
                     false});
    cases.push_back({"source_of_another_rate",
                     {good, rate16k, good2, out + ".8"},
                     kDone + "\n" + Why(rate16k, "16000 Hz where the destination has 8000 Hz (resampling is not done)")
                         + CopyFailed(rate16k),
                     {good, rate16k, good2},
                     out + ".8",
                     {good}});
    cases.push_back({"source_of_more_channels",
                     {good, stereo, out + ".9"},
                     kDone + "\n" + Why(stereo, "2 channels where the destination has 1 (channels are not remixed)")
                         + CopyFailed(stereo),
                     {good, stereo},
                     out + ".9",
                     {good}});
    cases.push_back({"first_source_of_another_rate_than_later",
                     {rate16k, good, out + ".10"},
                     kDone + "\n" + Why(good, "8000 Hz where the destination has 16000 Hz (resampling is not done)")
                         + CopyFailed(good),
                     {rate16k, good},
                     out + ".10",
                     {rate16k}});
    // A disk that fills up: the copy fails, and what did fit is closed as a valid WAV.
    BadInput full{"disk_full", {bigSource, out + ".11"}, "", {bigSource}, out + ".11", {good}, false, 100000};
    cases.push_back(full);
    return cases;
}

TEST_F(Knotwell, BadInputFailsWithItsMessageAndLeavesSourcesAlone)
{
    for (const BadInput &c : BadInputs()) {
        SCOPED_TRACE(c.name);
        std::vector<Snapshot> before;
        for (const auto &source : c.sources)
            before.push_back(Take(source));
        const std::string destination = c.args.empty() ? std::string() : c.args.back();
        if (c.destination) {
            // An earlier join of `kept`, a day old, that the failing run must leave as it is.
            std::vector<std::string> join{wavtest::KnotwellProgram()};
            join.insert(join.end(), c.kept.begin(), c.kept.end());
            join.push_back(*c.destination);
            ASSERT_EQ(wavtest::Run(join).exitCode, 0);
            const timespec dayOld[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
            utimensat(AT_FDCWD, c.destination->c_str(), dayOld, 0);
        }
        const Snapshot destinationBefore = Take(destination);

        auto r = RunKnotwell(c.args, c.fileSizeLimit);

        EXPECT_EQ(r.exitCode, kFailureExit);
        EXPECT_EQ(r.err, "") << "nothing on standard error (sanitizer reports would land there)";
        if (c.fileSizeLimit == 0) {
            EXPECT_EQ(r.out, c.expectedOut);
        } else {
            // The progress reached before the disk filled up is the disk's matter; the failure message is
            // not: the progress line is ended, and the reason names the destination, not the source.
            EXPECT_TRUE(r.out.ends_with(" percent complete\n" + Why(destination, "File too large")
                                        + CopyFailed(c.args.front())))
                << r.out;
        }
        if (!destination.empty())
            ExpectUnchanged(destination, destinationBefore);
        ExpectNoTemporaryFileBeside(destination);
        for (size_t i = 0; i < c.sources.size(); ++i)
            ExpectUnchanged(c.sources[i], before[i]);
        if (c.destination) {
            ExpectJoined(*c.destination, c.kept);
        }
        if (c.destinationAbsent) {
            EXPECT_FALSE(Take(destination).exists) << destination << " was created";
        }
    }
}

// Position lines of level 3 come before the failure's message and name this program's source file
// and the line right below the check that failed.
TEST_F(Knotwell, LevelThreeWritesPositionLinesBeforeMessages)
{
    const std::string good = Source("pos_good.wav", 400, 12);
    const std::string rate16k = Source("pos_16k.wav", 400, 13, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000);
    const std::string missing = ScratchPath("pos_missing.wav");
    const std::string out = ScratchPath("pos_out.wav");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string reason; // the line between the position and the message
        std::string message;
        const char *check;   // text of the failing check, on the line above the position
        bool madeAndRemoved; // the destination was begun and, the join failing, removed again
    } cases[] = {
        {"first_not_opened", {missing, out}, Why(missing, kMissing), OpenFailed(missing), "first == nullptr", false},
        {"destination_not_created",
         {good, ScratchPath("none/x.wav")},
         "knotwell: cannot create " + ScratchPath("none/x.wav") + ": " + kMissing + "\n",
         CreateFailed(ScratchPath("none/x.wav")),
         "destination == nullptr",
         false},
        {"destination_is_source",
         {good, good},
         "knotwell: " + good + " is also a source\n",
         CreateFailed(good),
         "destination == nullptr",
         false},
        {"later_not_opened",
         {good, missing, out},
         Why(missing, kMissing),
         OpenFailed(missing),
         "source == nullptr",
         true},
        {"later_not_copied",
         {good, rate16k, out},
         Why(rate16k, "16000 Hz where the destination has 8000 Hz (resampling is not done)"),
         CopyFailed(rate16k),
         "WavCopy(source",
         true},
    };
    std::vector<std::string> sourceLines;
    {
        std::ifstream in(wavtest::HarnessVariable("QUILLSONG_SOURCE_DIR") + "/knotwell/knotwell.cpp");
        for (std::string line; std::getline(in, line);)
            sourceLines.push_back(line);
    }
    ASSERT_FALSE(sourceLines.empty());
    const std::regex position(R"(knotwell/knotwell\.cpp\((\d+)\) : \*\*\* TracePosition\n)");
    StoreLevel(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RunKnotwell(c.args);
        EXPECT_EQ(r.exitCode, kFailureExit);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(r.out, match, position)) << r.out;
        const size_t positionAt = static_cast<size_t>(match.position(0));
        const size_t messageAt = r.out.find(c.reason + c.message);
        ASSERT_NE(messageAt, std::string::npos) << r.out;
        EXPECT_EQ(positionAt + match.length(0), messageAt)
            << "the position line comes right before the reason and message";
        const size_t line = std::stoul(match[1]);
        ASSERT_GE(line, 2u);
        ASSERT_LE(line, sourceLines.size());
        EXPECT_NE(sourceLines[line - 2].find(c.check), std::string::npos)
            << "line " << line << " follows: " << sourceLines[line - 2];
        EXPECT_TRUE(positionAt == 0 || r.out[positionAt - 1] == '\n') << "the file is named from the project's top";
        if (c.madeAndRemoved) {
            EXPECT_FALSE(Take(out).exists);
            ExpectNoTemporaryFileBeside(out);
        }
    }
}

} // namespace

namespace {

// knotwell run with KNOTWELL_REPORT_FD set to `value` and descriptor 5 open on the new file
// `report`; descriptor 9 is closed.
wavtest::ProcessResult RunReporting(const std::string &value, const std::string &report,
                                    const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"/bin/sh",
                                  "-c",
                                  "report=$1; shift; exec \"$@\" 5>\"$report\" 9>&-",
                                  "sh",
                                  report,
                                  "/usr/bin/env",
                                  "KNOTWELL_REPORT_FD=" + value,
                                  wavtest::KnotwellProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return wavtest::Run(argv);
}

// What "trace.ini" holds: nullopt when there is none.
std::optional<std::string> TraceConfig()
{
    if (!std::filesystem::exists(TraceIni()))
        return std::nullopt;
    return wavtest::ReadBytes(TraceIni());
}

} // namespace

// The report holds every message and reason of levels 1 to 3 as they are, without progress reports
// and position lines, whatever trace.ini says; it leaves trace.ini as it is, and standard output
// says what it says without the report.
TEST_F(Knotwell, TheReportHoldsEveryMessageWhateverTraceIniSays)
{
    struct Case {
        const char *name;
        std::optional<std::string> config;
        bool levelStoredWithoutReport; // a run without the report stores level 1 and says so
    } cases[] = {
        {"no trace.ini", std::nullopt, true},
        {"level 0", "[TRACE]\nLevel=0\n", true},
        {"level 1", "[TRACE]\nLevel=1\n", false},
        {"level 9 on the console", "[TRACE]\nLevel=9\nOutputTo=Console\n", false},
        {"unknown output", "[TRACE]\nLevel=3\nOutputTo=Nowhere\n", false},
    };
    const std::string good = Source("report_good.wav", 1328, 50);
    const std::string missing = ScratchPath("report_missing.wav");
    const std::string out = Source("report_out.wav", 100, 51);
    const std::string report = ScratchPath("report.txt");
    const std::string expected = "\ntindral: cannot open " + missing + ": " + kMissing + "\n" + Why(missing, kMissing)
        + OpenFailed(missing) + "knotwell: " + out + " is left as it was\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreTraceConfig(c.config);

        auto reported = RunReporting("5", report, {good, missing, out});

        EXPECT_EQ(reported.exitCode, kFailureExit);
        EXPECT_EQ(wavtest::ReadBytes(report), expected);
        EXPECT_EQ(TraceConfig(), c.config) << "trace.ini was changed";
        auto console = RunKnotwell({good, missing, out});
        EXPECT_EQ(console.exitCode, kFailureExit);
        if (c.levelStoredWithoutReport) {
            EXPECT_EQ(reported.out, "");
            EXPECT_TRUE(console.out.starts_with("TraceLevel=1\n")) << console.out;
        } else {
            EXPECT_EQ(reported.out, console.out);
        }
    }
    // A join that works: the progress reports stay on standard output.
    StoreLevel(3);
    auto reported = RunReporting("5", report, {good, good, out});
    EXPECT_EQ(reported.exitCode, 0);
    EXPECT_EQ(reported.out, kDone + "\n" + kDone);
    // Its last line names the file put in place, which the destination's name now stands for.
    struct stat written { };
    ASSERT_EQ(stat(out.c_str(), &written), 0);
    char identity[160];
    std::snprintf(identity, sizeof identity,
                  "knotwell: destination written: device %llu, inode %llu, %lld bytes, modified %lld.%09ld\n",
                  static_cast<unsigned long long>(written.st_dev), static_cast<unsigned long long>(written.st_ino),
                  static_cast<long long>(written.st_size), static_cast<long long>(written.st_mtim.tv_sec),
                  written.st_mtim.tv_nsec);
    EXPECT_EQ(wavtest::ReadBytes(report), std::string("\n") + identity);
    ExpectJoined(out, {good, good});
}

// A message cut at the trace buffer's size (1023 characters) still ends its line in the report, so the
// next one does not run on in it.
TEST_F(Knotwell, AMessageCutShortEndsItsLineInTheReport)
{
    const std::string good = Source("report_cut_good.wav", 100, 52);
    const std::string missing =
        ScratchPath(std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/"
                    + std::string(200, 'd') + "/" + std::string(200, 'e') + "/missing.wav");
    const std::string out = ScratchPath("report_cut_out.wav");
    const std::string report = ScratchPath("report_cut.txt");
    const auto cut = [](const std::string &message) { return message.substr(0, 1023) + "\n"; };

    auto r = RunReporting("5", report, {good, missing, out});

    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_EQ(wavtest::ReadBytes(report),
              "\n" + cut("tindral: cannot open " + missing + ": " + kMissing + "\n") + cut(Why(missing, kMissing))
                  + cut(OpenFailed(missing)) + "knotwell: " + out + " was not created\n");
}

// A value that names no descriptor the report may use is ignored: knotwell runs as without one.
TEST_F(Knotwell, AReportDescriptorThatCannotBeUsedIsIgnored)
{
    const std::string good = Source("report_bad_good.wav", 1328, 53);
    const std::string missing = ScratchPath("report_bad_missing.wav");
    const std::string out = ScratchPath("report_bad_out.wav");
    const std::string report = ScratchPath("report_bad.txt");
    StoreLevel(3);
    const auto console = RunKnotwell({good, missing, out});
    for (const std::string value :
         {"", "five", "5x", "+5", " 5", "-5", "0", "1", "2", "9", "99999999999999999999", "4294967301"}) {
        SCOPED_TRACE("KNOTWELL_REPORT_FD=" + value);
        auto r = RunReporting(value, report, {good, missing, out});
        EXPECT_EQ(r.exitCode, kFailureExit);
        EXPECT_EQ(r.out, console.out);
        EXPECT_EQ(r.err, console.err);
        EXPECT_EQ(wavtest::ReadBytes(report), "");
    }
}

// A report that nobody reads never holds up the join: with the pipe already full, a run that has
// much to report (a failing source) and a run that works both end at once with their exit codes,
// standard output as without a report, and the runner's end of the pipe still blocking.
TEST_F(Knotwell, AReportNobodyReadsCostsOnlyTheReport)
{
    const std::string good = Source("report_unread_good.wav", 1328, 54);
    const std::string missing = ScratchPath("report_unread_missing.wav");
    const std::string out = ScratchPath("report_unread_out.wav");
    StoreLevel(3);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Filled to the last byte the runner's own non-blocking writes can put in.
    const int flags = fcntl(ends[1], F_GETFL);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, flags | O_NONBLOCK), 0);
    const std::string block(65536, 'x');
    while (write(ends[1], block.data(), block.size()) > 0 || write(ends[1], block.data(), 1) > 0) { }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, flags), 0);

    const std::vector<std::vector<std::string>> runs{{good, missing, out}, {good, good, out}};
    for (const std::vector<std::string> &args : runs) {
        SCOPED_TRACE(args[1]);
        const auto console = RunKnotwell(args);
        std::vector<std::string> argv{"/usr/bin/env", "KNOTWELL_REPORT_FD=" + std::to_string(ends[1]),
                                      wavtest::KnotwellProgram()};
        argv.insert(argv.end(), args.begin(), args.end());

        const auto reported = wavtest::Run(argv);

        EXPECT_EQ(reported.exitCode, console.exitCode);
        EXPECT_EQ(reported.out, console.out);
        EXPECT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0) << "the runner's end was changed";
    }
    ExpectJoined(out, {good, good});
    close(ends[0]);
    close(ends[1]);
}

namespace {

// A descriptor sent over `socket`, if one waits there; -1 when none does.
int ReceivedDescriptor(int socket)
{
    return mortise::ReceiveDescriptor(socket, MSG_DONTWAIT);
}

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

} // namespace

// A whole join hands its runner the finished destination before putting it in place: one
// descriptor, open for reading, on the very file the name then stands for, with its bytes. A failed
// join hands nothing over; a socket nobody reads, or a value that names no socket, costs the join
// nothing.
TEST_F(Knotwell, AWholeJoinHandsOverTheFileItPutsInPlace)
{
    const std::string good = Source("content_good.wav", 1328, 55);
    const std::string missing = ScratchPath("content_missing.wav");
    const std::string out = ScratchPath("content_out.wav");
    const std::string earlier = ScratchPath("content_earlier.wav");
    WriteWav(earlier, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 56);
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        bool full; // the socket's buffer already full: nobody reads it
        bool handed;
    } cases[] = {
        {"a new file", {good, good, out}, false, true},
        {"over an earlier file", {good, good, earlier}, false, true},
        {"a failed join", {good, missing, out}, false, false},
        {"a socket nobody reads", {good, good, out}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
        if (c.full) {
            const std::string packet(4096, 'x');
            while (send(ends[1], packet.data(), packet.size(), MSG_DONTWAIT) > 0) { }
            ASSERT_EQ(errno, EAGAIN);
        }
        std::vector<std::string> argv{"/usr/bin/env", "KNOTWELL_CONTENT_FD=" + std::to_string(ends[1]),
                                      wavtest::KnotwellProgram()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

        const auto r = wavtest::Run(argv);

        close(ends[1]);
        EXPECT_EQ(r.exitCode, c.handed || c.full ? 0 : kFailureExit) << r.out;
        if (c.full) {
            while (recv(ends[0], nullptr, 0, MSG_DONTWAIT | MSG_TRUNC) > 0) { }
        }
        const int handed = ReceivedDescriptor(ends[0]);
        EXPECT_EQ(handed >= 0, c.handed);
        if (handed >= 0) {
            const std::string &destination = c.arguments.back();
            struct stat sent {
            }, named{};
            ASSERT_EQ(fstat(handed, &sent), 0);
            ASSERT_EQ(stat(destination.c_str(), &named), 0);
            EXPECT_EQ(sent.st_dev, named.st_dev);
            EXPECT_EQ(sent.st_ino, named.st_ino) << "another file than the one put in place";
            EXPECT_EQ(fcntl(handed, F_GETFL) & O_ACCMODE, O_RDONLY);
            EXPECT_TRUE(ReadAll(handed) == wavtest::ReadBytes(destination));
            ExpectJoined(destination, {good, good});
            close(handed);
        }
        EXPECT_EQ(ReceivedDescriptor(ends[0]), -1) << "one descriptor at most";
        close(ends[0]);
    }
    // No socket: the join goes on as without the variable.
    const auto plain = RunKnotwell({good, good, out});
    const int notASocket = open("/dev/null", O_RDONLY);
    for (const std::string &value : {std::string("1"), std::string("5x"), std::to_string(notASocket)}) {
        SCOPED_TRACE("KNOTWELL_CONTENT_FD=" + value);
        const auto r =
            wavtest::Run({"/usr/bin/env", "KNOTWELL_CONTENT_FD=" + value, wavtest::KnotwellProgram(), good, good, out});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, plain.out);
        ExpectJoined(out, {good, good});
    }
    close(notASocket);
}
