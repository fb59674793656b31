// knotwell on a failing machine: a destination that fills up part way (a file size limit, a really
// full file system), a failure seen only when the destination is closed, a source that vanishes
// between its check and its open or between two of its namings, FIFOs and devices as sources or
// destination, ten thousand sources under a small descriptor limit, a sparse source of over 2 GiB,
// a join too large for a RIFF header, a reader of standard output that goes away, runs ended by a
// signal at each stage of a join. Each run ends with its message and exit code; a failed run leaves
// the destination exactly as it was (or absent) and no temporary file beside it; nothing else in the
// folder is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "KnotwellMessages.h"
#include "SpawnedProcess.h"
#include "WavFixtures.h"

namespace fs = std::filesystem;
using knotwelltest::CopyFailed;
using knotwelltest::CreateFailed;
using knotwelltest::kDone;
using knotwelltest::kFailureExit;
using knotwelltest::OpenFailed;
using knotwelltest::Why;
using wavtest::ReadWav;
using wavtest::WriteWav;

namespace {

// A folder of its own per case, so "nothing else touched" covers everything beside the destination.
std::string CaseFolder(const std::string &name)
{
    std::string folder = wavtest::ScratchPath(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string Source(const std::string &folder, const std::string &name, sf_count_t frames, int seed)
{
    std::string path = folder + "/" + name;
    WriteWav(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames, seed);
    return path;
}

// Every entry of a folder but one, with what would show a change to it.
struct Entry {
    std::uintmax_t size = 0;
    std::int64_t mtimeNs = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const Entry &) const = default;
};
using FolderState = std::map<std::string, Entry>;

FolderState Snapshot(const std::string &folder, const std::string &except)
{
    FolderState state;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (entry.path() == fs::path(except))
            continue;
        struct stat st { };
        if (lstat(entry.path().c_str(), &st) != 0)
            continue;
        state[entry.path().filename()] = {S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0,
                                          st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_ino, st.st_mode};
    }
    return state;
}

struct Result {
    int exitCode = -1; // -1: the process did not exit by itself
    int signal = 0;    // the signal that ended it, if one did
    std::string out, err;
};

// Runs a command with extra environment; `hangGuardSeconds` kills a run that would never end, so a
// hang shows as a failure of this test rather than of the whole suite.
// With `closedStdout`, standard output is a pipe that nobody reads any more: every write to it
// meets EPIPE, and SIGPIPE at its default action.
Result RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {},
                  unsigned hangGuardSeconds = 120, bool closedStdout = false)
{
    testsupport::SpawnOptions options;
    options.environment = extraEnv;
    if (closedStdout)
        options.output = testsupport::Stream::ClosedPipe;
    const testsupport::ChildEnd end = testsupport::Run(argv, options, std::chrono::seconds(hangGuardSeconds));
    return {end.exitCode, end.signal, end.out, end.err};
}

std::vector<std::string> KnotwellArgs(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{wavtest::KnotwellProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// knotwell under a file size limit set by a plain shell, the way a user would: the shell leaves the
// limit's signal at its default action.
Result RunWithFileSizeLimit(const std::vector<std::string> &args, int kibibytes)
{
    std::vector<std::string> argv{"/bin/sh", "-c",
                                  "ulimit -f " + std::to_string(kibibytes * 2) + " && exec \"$0\" \"$@\""};
    for (const std::string &arg : KnotwellArgs(args))
        argv.push_back(arg);
    return RunProgram(argv);
}

std::vector<short> Samples(const std::string &path)
{
    auto content = ReadWav(path);
    EXPECT_TRUE(content) << path << " is no readable WAV";
    return content ? content->shorts : std::vector<short>{};
}

// The destination is a valid WAV that libsndfile and sox agree on, holding the start of `sound`:
// all of it when `whole`, else a part that is neither empty nor everything.
void ExpectValidPrefix(const std::string &destination, const std::vector<short> &sound, bool whole)
{
    auto written = ReadWav(destination);
    ASSERT_TRUE(written) << destination << " is no readable WAV";
    const std::vector<short> &got = written->shorts;
    if (whole) {
        EXPECT_EQ(got.size(), sound.size());
    } else {
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), sound.size());
    }
    ASSERT_LE(got.size(), sound.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sound.begin())) << "the destination holds other sound";
    EXPECT_EQ(wavtest::SoxiSamples(destination), written->info.frames) << "sox counts other samples";
}

// An earlier file under the destination's name, a day old, that a failing run must leave alone.
std::string Precious(const std::string &folder, const std::string &name)
{
    std::string path = Source(folder, name, 3000, 99);
    const timespec dayOld[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    utimensat(AT_FDCWD, path.c_str(), dayOld, 0);
    return path;
}

// The whole folder, destination included, as it was; `except` names an entry a case removed itself.
void ExpectFolderAsBefore(const std::string &folder, const FolderState &before)
{
    EXPECT_EQ(Snapshot(folder, ""), before) << "a failed run changed the folder (destination, sources or a leftover)";
}

void ExpectCleanFailure(const Result &r, const std::string &expectedOut)
{
    EXPECT_EQ(r.signal, 0) << "knotwell was ended by signal " << r.signal;
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.err, "") << "nothing on standard error (sanitizer reports would land there)";
}

// As ExpectCleanFailure, where the output is `before`, one line of reason for the file `name`
// (whatever the system says about it), then `message`.
void ExpectCleanFailureWithReason(const Result &r, const std::string &before, const std::string &name,
                                  const std::string &message)
{
    EXPECT_EQ(r.signal, 0) << "knotwell was ended by signal " << r.signal;
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_EQ(r.err, "") << "nothing on standard error (sanitizer reports would land there)";
    const std::string opening = before + "knotwell: " + name + ": ";
    ASSERT_TRUE(r.out.starts_with(opening) && r.out.ends_with(message)) << r.out;
    ASSERT_GE(r.out.size(), opening.size() + message.size());
    const std::string reason = r.out.substr(opening.size(), r.out.size() - opening.size() - message.size());
    EXPECT_GT(reason.size(), 1u) << "no reason given";
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one line of reason: " << reason;
}

} // namespace

TEST(KnotwellFaults, DestinationFillsUpDuringTheFirstSource)
{
    const std::string folder = CaseFolder("full_first");
    const std::string big = Source(folder, "big.wav", 400000, 1);
    const std::string later = Source(folder, "later.wav", 1000, 2);
    const std::string out = Precious(folder, "out.wav");
    const FolderState before = Snapshot(folder, "");

    const Result r = RunWithFileSizeLimit({big, later, out}, 200);

    EXPECT_EQ(r.signal, 0) << "the file size limit killed knotwell";
    EXPECT_EQ(r.exitCode, kFailureExit);
    // At the default level: the progress line ends, then the reason names the destination.
    EXPECT_TRUE(r.out.ends_with(" percent complete\n" + Why(out, "File too large") + CopyFailed(big))) << r.out;
    EXPECT_EQ(r.out.find("unable to open"), std::string::npos) << "nothing after the failure is looked at";
    ExpectFolderAsBefore(folder, before);
}

TEST(KnotwellFaults, DestinationFillsUpDuringALaterSource)
{
    const std::string folder = CaseFolder("full_later");
    const std::string first = Source(folder, "first.wav", 20000, 3);
    const std::string big = Source(folder, "big.wav", 400000, 4);
    const std::string out = folder + "/out.wav";
    const FolderState before = Snapshot(folder, "");

    const Result r = RunWithFileSizeLimit({first, big, out}, 300);

    EXPECT_EQ(r.signal, 0) << "the file size limit killed knotwell";
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_NE(r.out.find(kDone + "\n"), std::string::npos) << "the first source is copied whole: " << r.out;
    EXPECT_TRUE(r.out.ends_with(" percent complete\n" + Why(out, "File too large") + CopyFailed(big))) << r.out;
    EXPECT_FALSE(fs::exists(out)) << "no part of a failed join under the destination's name";
    ExpectFolderAsBefore(folder, before);
}

namespace {

// The preloaded shim that makes opening files fail (see OpenFaults.c), for the environment.
std::string OpenFaults()
{
    return "LD_PRELOAD=" + wavtest::HarnessVariable("QUILLSONG_OPEN_FAULTS_SHIM");
}

// The shim is not instrumented; a sanitizer runtime would otherwise insist on coming first.
std::string AsanLinkOrder()
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
}

} // namespace

// The file is there when knotwell checks the names (a destination must not be a source) and gone
// when it comes to open it.
TEST(KnotwellFaults, SourceVanishesBetweenItsCheckAndItsOpen)
{
    struct Case {
        const char *name;
        int vanishing; // index among the sources
    };
    for (const Case c : {Case{"first", 0}, Case{"second", 1}, Case{"last", 2}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = CaseFolder(std::string("vanish_") + c.name);
        const std::vector<std::string> sources{Source(folder, "a.wav", 3000, 5), Source(folder, "b.wav", 2000, 6),
                                               Source(folder, "c.wav", 1000, 7)};
        const std::string out = folder + "/out.wav";
        const std::string &gone = sources[static_cast<size_t>(c.vanishing)];
        std::vector<short> before;
        for (int i = 0; i < c.vanishing; ++i) {
            const std::vector<short> s = Samples(sources[static_cast<size_t>(i)]);
            before.insert(before.end(), s.begin(), s.end());
        }
        FolderState expected = Snapshot(folder, out);
        expected.erase(fs::path(gone).filename());

        std::vector<std::string> args = sources;
        args.push_back(out);
        const Result r =
            RunProgram(KnotwellArgs(args), {OpenFaults(), "QUILLSONG_VANISH_ON_OPEN=" + gone, AsanLinkOrder()});

        EXPECT_FALSE(fs::exists(gone)) << "the shim did not take the file away";
        std::string expectedOut;
        if (c.vanishing > 0)
            expectedOut = kDone + "\n" + (c.vanishing > 1 ? kDone + "\n" : "");
        ExpectCleanFailure(r, expectedOut + Why(gone, "No such file or directory") + OpenFailed(gone));
        EXPECT_FALSE(fs::exists(out)) << "no part of a failed join under the destination's name";
        EXPECT_EQ(Snapshot(folder, ""), expected);
    }
}

// One run is one snapshot of its sources: a file removed or replaced after its first naming is
// joined at its later namings as it was read at the first.
TEST(KnotwellFaults, SourceNamedAgainIsTheSnapshotOfItsFirstNaming)
{
    struct Case {
        const char *name;
        bool replaced; // else removed
    };
    for (const Case c : {Case{"removed", false}, Case{"replaced", true}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = CaseFolder(std::string("named_again_") + c.name);
        const std::string a = Source(folder, "a.wav", 3000, 5);
        const std::string b = Source(folder, "b.wav", 2000, 6);
        const std::string between = Source(folder, "c.wav", 1000, 7);
        const std::string newer = Source(folder, "newer.wav", 1500, 8);
        const std::string out = folder + "/out.wav";
        std::vector<short> expected;
        for (const std::string &part : {a, b, between, b}) {
            const std::vector<short> s = Samples(part);
            expected.insert(expected.end(), s.begin(), s.end());
        }
        // b goes when c, named between its two namings, is opened.
        std::vector<std::string> env{OpenFaults(), "QUILLSONG_VANISH_ON_OPEN=" + b,
                                     "QUILLSONG_VANISH_WHEN_OPENING=" + between, AsanLinkOrder()};
        if (c.replaced)
            env.push_back("QUILLSONG_VANISH_REPLACEMENT=" + newer);

        const Result r = RunProgram(KnotwellArgs({a, b, between, b, out}), env);

        EXPECT_EQ(fs::exists(b), c.replaced) << "the shim did not take b away";
        EXPECT_EQ(fs::exists(newer), !c.replaced) << "the shim did not put newer in b's place";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::string progress = kDone;
        progress.append("\n").append(kDone).append(kDone).append(kDone);
        EXPECT_EQ(r.out, progress);
        EXPECT_EQ(r.err, "");
        ExpectValidPrefix(out, expected, true);
    }
}

// None of these may block knotwell: a FIFO without a writer (or with an idle one), character
// devices, a folder. As the first source, as a later one, and a FIFO as the destination.
TEST(KnotwellFaults, FifosAndDevicesEndWithTheirMessage)
{
    const std::string folder = CaseFolder("special");
    const std::string good = Source(folder, "good.wav", 2000, 8);
    const std::string lonelyFifo = folder + "/lonely.fifo";
    const std::string idleFifo = folder + "/idle.fifo";
    const std::string subfolder = folder + "/folder.wav";
    ASSERT_EQ(mkfifo(lonelyFifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(idleFifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(subfolder.c_str(), 0700), 0);
    // Holding both ends open: a writer that never writes.
    const int idleEnd = open(idleFifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(idleEnd, 0);

    for (const std::string &special : {lonelyFifo, idleFifo, std::string("/dev/zero"), std::string("/dev/null"),
                                       std::string("/dev/urandom"), std::string("/dev/tty"), subfolder}) {
        SCOPED_TRACE(special);
        const std::string out = folder + "/out.wav";
        fs::remove(out);
        const FolderState before = Snapshot(folder, out);

        ExpectCleanFailureWithReason(RunProgram(KnotwellArgs({special, out})), "", special, OpenFailed(special));
        EXPECT_FALSE(fs::exists(out));

        ExpectCleanFailureWithReason(RunProgram(KnotwellArgs({good, special, out})), kDone + "\n", special,
                                     OpenFailed(special));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Snapshot(folder, ""), before);
    }

    // A FIFO that nobody reads cannot take a WAV file: refused at once instead of waiting.
    const FolderState before = Snapshot(folder, "");
    ExpectCleanFailure(RunProgram(KnotwellArgs({good, lonelyFifo})),
                       Why(lonelyFifo, "No such device or address") + CreateFailed(lonelyFifo));
    EXPECT_EQ(Snapshot(folder, ""), before);
    close(idleEnd);
}

// Ten thousand sources, each opened and closed in turn: under a limit of 32 open descriptors a
// single leaked one per source would end the run long before the last.
TEST(KnotwellFaults, TenThousandSourcesUnderASmallDescriptorLimit)
{
    const std::string folder = CaseFolder("many");
    const std::vector<std::string> distinct{Source(folder, "p1.wav", 40, 9), Source(folder, "p2.wav", 25, 10),
                                            Source(folder, "p3.wav", 60, 11)};
    const std::string out = folder + "/out.wav";
    const FolderState before = Snapshot(folder, out);
    std::vector<std::vector<short>> sounds;
    sounds.reserve(distinct.size());
    for (const std::string &s : distinct)
        sounds.push_back(Samples(s));

    constexpr int kSources = 10000;
    std::vector<std::string> argv{"/bin/sh", "-c", "ulimit -n 32 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram()};
    std::vector<short> expected;
    for (int i = 0; i < kSources; ++i) {
        argv.push_back(distinct[static_cast<size_t>(i) % distinct.size()]);
        const std::vector<short> &s = sounds[static_cast<size_t>(i) % sounds.size()];
        expected.insert(expected.end(), s.begin(), s.end());
    }
    argv.push_back(out);

    const Result r = RunProgram(argv);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("unable"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(kDone));
    ExpectValidPrefix(out, expected, true);
    EXPECT_EQ(Snapshot(folder, out), before);
}

namespace {

void PutLe32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 16-bit mono 8000 Hz WAV whose data chunk holds `dataBytes` of silence that takes no disk space.
void WriteSparseWav(const std::string &path, std::uint32_t dataBytes)
{
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0,   0,   0,   0,   0,   0,
                                0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    PutLe32(header + 4, 36 + dataBytes);
    PutLe32(header + 24, 8000);
    PutLe32(header + 28, 16000);
    PutLe32(header + 40, dataBytes);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sizeof header) + dataBytes), 0);
    close(fd);
}

} // namespace

// Over 2 GiB of sound: every size crosses the signed 32-bit range. Copied whole, and copied into a
// destination that fills up after a few megabytes.
TEST(KnotwellFaults, SparseSourceOfOverTwoGibibytes)
{
    const std::string folder = CaseFolder("sparse");
    const std::string big = folder + "/big.wav";
    constexpr std::uint32_t kDataBytes = 0x80000000u; // 2 GiB of sound: 2^30 frames
    WriteSparseWav(big, kDataBytes);
    struct stat st { };
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    ASSERT_LT(st.st_blocks * 512, 1 << 20) << "the source should take next to no disk space";

    {
        const std::string out = folder + "/limited.wav";
        const FolderState before = Snapshot(folder, out);
        const Result r = RunWithFileSizeLimit({big, out}, 4096);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, kFailureExit);
        EXPECT_TRUE(r.out.ends_with(Why(out, "File too large") + CopyFailed(big))) << r.out.substr(0, 400);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Snapshot(folder, ""), before);
    }

    const std::string out = folder + "/whole.wav";
    const FolderState before = Snapshot(folder, out);
    const Result r = RunProgram(KnotwellArgs({big, out}), {}, 1800);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(kDone + "\n"));
    EXPECT_NE(r.out.find("\rknotwell: 50 percent complete"), std::string::npos) << "progress is counted right";

    // Read back the frame count and a few stretches, not the 2 GiB.
    SF_INFO info{};
    SNDFILE *file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(kDataBytes / 2));
    std::vector<short> block(4096, 1);
    for (sf_count_t at : {sf_count_t{0}, info.frames / 2 - 2048, info.frames - 4096}) {
        ASSERT_EQ(sf_seek(file, at, SEEK_SET), at);
        ASSERT_EQ(sf_readf_short(file, block.data(), 4096), 4096);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](short s) { return s == 0; })) << "at frame " << at;
    }
    sf_close(file);
    EXPECT_EQ(wavtest::SoxiSamples(out), info.frames);
    EXPECT_EQ(fs::file_size(out), 44u + kDataBytes);
    EXPECT_EQ(Snapshot(folder, out), before);
    fs::remove(out);
    fs::remove(big);
}

namespace {

std::string TraceAtLevelThree(const std::string &folder)
{
    const std::string config = folder + "/config";
    fs::create_directories(config);
    wavtest::WriteBytes(config + "/trace.ini", "[TRACE]\nLevel=3\n");
    return "XDG_CONFIG_HOME=" + config;
}

// The details at level 3 call the destination by the name the user gave, never by the temporary
// file the join is written into.
void ExpectNoTemporaryNamed(const std::string &out)
{
    EXPECT_EQ(out.find("/proc/self/fd/"), std::string::npos) << out;
    EXPECT_EQ(out.find(".part"), std::string::npos) << out;
}

} // namespace

// A destination that fills up part way, told in detail: whether its temporary file has a name or
// not, the WAV layer's own lines name the destination as it was given.
TEST(KnotwellFaults, DetailsOfAFullDestinationNameItAsGiven)
{
    const std::string folder = CaseFolder("full_details");
    const std::string big = Source(folder, "big.wav", 400000, 21);
    const std::string out = Precious(folder, "out.wav");
    const FolderState before = Snapshot(folder, "");
    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed temporary file" : "named temporary file");
        std::vector<std::string> env{TraceAtLevelThree(folder)};
        if (!unnamedFiles)
            env.insert(env.end(), {OpenFaults(), AsanLinkOrder(), "QUILLSONG_NO_UNNAMED_FILES=1"});
        const Result r = RunProgram(
            {"/bin/sh", "-c", "ulimit -f 200 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram(), big, out}, env);

        EXPECT_EQ(r.exitCode, kFailureExit) << r.out;
        EXPECT_NE(r.out.find("tindral: writing " + out + " failed: File too large\n"), std::string::npos) << r.out;
        ExpectNoTemporaryNamed(r.out);
        fs::remove_all(folder + "/config");
        ExpectFolderAsBefore(folder, before);
    }
}

// Every write of a short join lands in knotwell's output buffer; the file size limit is met only
// when the buffer is written out as the destination is closed. That late failure alone must make
// the run fail and leave the earlier destination as it was.
TEST(KnotwellFaults, AFailureSeenOnlyWhenTheDestinationIsClosedFailsTheRun)
{
    const std::string folder = CaseFolder("late_failure");
    const std::string source = Source(folder, "source.wav", 30000, 20); // 60 KB: less than the buffer
    const std::string out = Precious(folder, "out.wav");
    const FolderState before = Snapshot(folder, "");

    const Result r =
        RunProgram({"/bin/sh", "-c", "ulimit -f 32 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram(), source, out},
                   {TraceAtLevelThree(folder)});

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, kFailureExit) << r.out;
    EXPECT_NE(r.out.find(kDone + "\n"), std::string::npos) << "the copy itself went through: " << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << "the reason is told at level 3: " << r.out;
    EXPECT_NE(r.out.find("knotwell/knotwell.cpp("), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("knotwell: " + out + " is left as it was\n")) << r.out;
    ExpectNoTemporaryNamed(r.out);
    fs::remove_all(folder + "/config");
    ExpectFolderAsBefore(folder, before);

    // At the default level the reason is told as well, not only the exit code.
    const Result plain =
        RunProgram({"/bin/sh", "-c", "ulimit -f 32 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram(), source, out});
    EXPECT_EQ(plain.exitCode, kFailureExit);
    EXPECT_TRUE(plain.out.ends_with(kDone + "\n" + Why(out, "File too large"))) << plain.out;
    ExpectFolderAsBefore(folder, before);
}

// A join that would pass the 4 GiB a RIFF header can count fails before any of the sound that does
// not fit is written, so nothing has to be written to find out; a first source in RF64 makes an
// RF64 join, which has no such limit, and runs on until the file size limit stops it.
TEST(KnotwellFaults, AJoinTooLargeForARiffHeaderFailsBeforeWriting)
{
    const std::string folder = CaseFolder("riff_limit");
    const std::string small = Source(folder, "small.wav", 1000, 21);
    const std::string rf64 = folder + "/small-rf64.wav";
    WriteWav(rf64, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1000, 22);
    const std::string huge = folder + "/huge.wav";
    WriteSparseWav(huge, 0xFFFFFF00u); // fits a RIFF header alone, not behind anything else
    const std::string trace = TraceAtLevelThree(folder);
    const std::string out = Precious(folder, "out.wav");
    const FolderState before = Snapshot(folder, "");

    Result r = RunProgram(
        {"/bin/sh", "-c", "ulimit -f 8192 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram(), small, huge, out},
        {trace});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_TRUE(r.out.ends_with(Why(out, "a WAV file holds at most 4294967303 bytes (RF64 holds more)")
                                + CopyFailed(huge) + "knotwell: " + out + " is left as it was\n"))
        << r.out;
    EXPECT_NE(r.out.find("a WAV file holds at most 4294967303 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("File too large"), std::string::npos) << "nothing of the huge source was written: " << r.out;
    EXPECT_EQ(r.out.find("percent complete", r.out.find(kDone + "\n") + kDone.size()), std::string::npos)
        << "no progress of the huge source";
    ExpectFolderAsBefore(folder, before);

    r = RunProgram(
        {"/bin/sh", "-c", "ulimit -f 8192 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram(), rf64, huge, out},
        {trace});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, kFailureExit);
    EXPECT_NE(r.out.find(CopyFailed(huge)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("a WAV file holds at most"), std::string::npos) << "RF64 has no 4 GiB limit: " << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos)
        << "the RF64 join ran into the file size limit: " << r.out;
    ExpectFolderAsBefore(folder, before);
}

// knotwell's progress goes to a reader that has gone away (`knotwell ... | head -c1`): the join
// neither dies of SIGPIPE nor stops, and the exit code tells how the join went.
TEST(KnotwellFaults, AClosedStandardOutputNeitherKillsNorStopsTheJoin)
{
    const std::string folder = CaseFolder("closed_stdout");
    const std::string shortOne = Source(folder, "short.wav", 50, 23);
    const std::string out = folder + "/out.wav";
    std::vector<std::string> argv{wavtest::KnotwellProgram()};
    for (int i = 0; i < 6000; ++i) // far more progress text than a pipe holds
        argv.push_back(shortOne);
    argv.push_back(out);

    Result r = RunProgram(argv, {}, 120, true);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<short> one = Samples(shortOne);
    auto joined = ReadWav(out);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->shorts.size(), one.size() * 6000) << "the join went on to the last source";

    // A join that fails says so by its exit code, heard or not.
    argv.insert(argv.end() - 1, folder + "/missing.wav");
    const FolderState before = Snapshot(folder, "");
    r = RunProgram(argv, {}, 120, true);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, kFailureExit);
    ExpectFolderAsBefore(folder, before);
}

// A really full file system: a small tmpfs of its own (root only; skipped elsewhere). The earlier
// destination on it stays whole, the reason is the system's own text, and nothing is left behind.
TEST(KnotwellFaults, AReallyFullFileSystemLeavesTheEarlierFileWhole)
{
    const std::string folder = CaseFolder("tmpfs");
    const std::string mountPoint = folder + "/small";
    fs::create_directories(mountPoint);
    if (geteuid() != 0 || mount("quillsong-test", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const std::string big = Source(folder, "big.wav", 400000, 24); // 800 KB: more than fits
    const std::string out = Precious(mountPoint, "out.wav");
    const FolderState before = Snapshot(mountPoint, "");

    const Result r = RunProgram(KnotwellArgs({big, out}));

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, kFailureExit);
    // At the default level: the progress line ends, and the reason names the destination.
    EXPECT_TRUE(r.out.ends_with(" percent complete\n" + Why(out, "No space left on device") + CopyFailed(big)))
        << r.out;
    ExpectFolderAsBefore(mountPoint, before);
    umount2(mountPoint.c_str(), MNT_DETACH);
}

// A write that fails part way, in every encoding libsndfile writes into a WAV file: fixed-size
// frames and block-coded ones (ADPCM, GSM), which have no bytes per frame to count the written
// frames by. Each run ends with its message; none is ended by a signal.
TEST(KnotwellFaults, AFailingWriteInEveryEncodingEndsWithItsMessage)
{
    struct Encoding {
        const char *name;
        int format;
    };
    const Encoding encodings[] = {
        {"pcm_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},       {"pcm_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"pcm_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},       {"pcm_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},         {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},           {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
        {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM}, {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
        {"gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610},       {"wavex_pcm_24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        {"rf64_pcm_16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    for (const Encoding &e : encodings) {
        SCOPED_TRACE(e.name);
        const std::string folder = CaseFolder(std::string("encoding_") + e.name);
        // Even GSM, about a tenth of 16-bit PCM, holds far more than the limit lets through.
        const std::string big = folder + "/big.wav";
        WriteWav(big, e.format, 400000, 30);
        const std::string out = Precious(folder, "out.wav");
        const FolderState before = Snapshot(folder, "");

        const Result r = RunWithFileSizeLimit({big, out}, 16);

        EXPECT_EQ(r.signal, 0) << "knotwell was ended by signal " << r.signal;
        EXPECT_EQ(r.exitCode, kFailureExit);
        EXPECT_TRUE(r.out.ends_with(Why(out, "File too large") + CopyFailed(big)))
            << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(r.err, "");
        ExpectFolderAsBefore(folder, before);
    }
}

namespace {

// knotwell started without waiting for it; its output is dropped.
testsupport::SpawnOptions KnotwellInBackground(const std::vector<std::string> &extraEnv)
{
    testsupport::SpawnOptions options;
    options.environment = extraEnv;
    options.output = testsupport::Stream::Discarded;
    options.errors = testsupport::Stream::Inherited;
    return options;
}

std::vector<std::string> EntriesOf(const std::string &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of `folder` in the temporary files' form (".<name>.XXXXXX.part").
std::vector<std::string> TemporaryFilesIn(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : EntriesOf(folder))
        if (name.front() == '.' && name.ends_with(".part"))
            found.push_back(name);
    return found;
}

// knotwell stopped by the preloaded shim at an exact moment of its run (OpenFaults.c), there to be
// killed or let go on. A run still there when the scope ends is killed and reaped, so that no
// stopped process outlives a failed check.
class StoppedKnotwell {
public:
    StoppedKnotwell(const std::vector<std::string> &args, const std::vector<std::string> &env)
        : m_run(KnotwellArgs(args), KnotwellInBackground(env))
        , m_stopped(m_run.WaitForStop())
    {
    }

    // Whether it reached the moment it was to stop at.
    bool Stopped() const { return m_stopped; }

    // Sends `signalNumber`, lets the run go on, and waits for its end: its wait status.
    int End(int signalNumber)
    {
        m_run.Signal(signalNumber);
        m_run.Signal(SIGCONT);
        return m_run.Wait().status;
    }

private:
    testsupport::SpawnedProcess m_run; // killed and reaped when the scope ends, if still there
    bool m_stopped = false;
};

std::vector<std::string> StopWhenOpening(const std::string &path, bool named)
{
    std::vector<std::string> env{OpenFaults(), AsanLinkOrder(), "QUILLSONG_STOP_WHEN_OPENING=" + path};
    if (named)
        env.emplace_back("QUILLSONG_NO_UNNAMED_FILES=1");
    return env;
}

std::vector<std::string> StopAtRename(const std::string &when, bool named)
{
    std::vector<std::string> env{OpenFaults(), AsanLinkOrder(), "QUILLSONG_STOP_AT_RENAME=" + when};
    if (named)
        env.emplace_back("QUILLSONG_NO_UNNAMED_FILES=1");
    return env;
}

} // namespace

// A run ended by a signal at each stage of a join: before its temporary file exists, in the middle,
// with the whole join in a named temporary file about to be renamed, and just after the rename;
// with an unnamed temporary file (named only once it is whole) and with one named from the start.
// The destination is the earlier file or, after the rename, the whole join. A signal knotwell
// handles (SIGTERM, SIGINT, SIGHUP) never leaves anything beside it; kill -9 leaves a named
// temporary file, which the next run in the folder removes, whatever destination that run is for.
TEST(KnotwellFaults, RunsEndedAtEachStageLeaveTheDestinationWholeOrAsItWas)
{
    const std::string sources = CaseFolder("stages_sources");
    const std::string first = Source(sources, "first.wav", 100000, 31);
    const std::string second = Source(sources, "second.wav", 100000, 32);
    const std::string small = Source(sources, "small.wav", 500, 33);
    std::vector<short> join = Samples(first);
    const std::vector<short> more = Samples(second);
    join.insert(join.end(), more.begin(), more.end());

    enum class Stage { OpeningTheFirstSource, OpeningTheSecondSource, BeforeTheRename, AfterTheRename };
    struct Case {
        const char *name;
        Stage stage;
        bool named;
        int signalNumber;
    };
    std::vector<Case> cases;
    for (const bool named : {false, true}) {
        for (const int signalNumber : {SIGKILL, SIGTERM}) {
            cases.push_back({"opening the first source", Stage::OpeningTheFirstSource, named, signalNumber});
            cases.push_back({"opening the second source", Stage::OpeningTheSecondSource, named, signalNumber});
            cases.push_back({"before the rename", Stage::BeforeTheRename, named, signalNumber});
            cases.push_back({"after the rename", Stage::AfterTheRename, named, signalNumber});
        }
        for (const int signalNumber : {SIGINT, SIGHUP})
            cases.push_back({"before the rename", Stage::BeforeTheRename, named, signalNumber});
    }

    int caseNumber = 0;
    for (const Case &c : cases) {
        const std::map<int, std::string> signalNames{
            {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
        SCOPED_TRACE(std::string(c.name) + (c.named ? ", named from the start, " : ", unnamed, ")
                     + signalNames.at(c.signalNumber));
        const std::string folder = CaseFolder("stages_" + std::to_string(++caseNumber));
        const std::string out = Precious(folder, "out.wav");
        const std::vector<short> earlier = Samples(out);
        std::vector<std::string> env;
        switch (c.stage) {
        case Stage::OpeningTheFirstSource:
            env = StopWhenOpening(first, c.named);
            break;
        case Stage::OpeningTheSecondSource:
            env = StopWhenOpening(second, c.named);
            break;
        case Stage::BeforeTheRename:
            env = StopAtRename("before", c.named);
            break;
        case Stage::AfterTheRename:
            env = StopAtRename("after", c.named);
            break;
        }
        StoppedKnotwell run({first, second, out}, env);
        ASSERT_TRUE(run.Stopped()) << "the run never reached the moment";

        // Where the run stands when it is ended: which temporary file it has a name for.
        const std::vector<std::string> temporary = TemporaryFilesIn(folder);
        const bool hasNamedTemporary =
            c.stage == Stage::BeforeTheRename || (c.named && c.stage == Stage::OpeningTheSecondSource);
        ASSERT_EQ(temporary.size(), hasNamedTemporary ? 1u : 0u) << testing::PrintToString(EntriesOf(folder));
        if (c.stage == Stage::BeforeTheRename) {
            // The whole join, complete as a WAV file, waiting under its hidden name.
            ExpectValidPrefix(folder + "/" + temporary.front(), join, true);
        }

        const int status = run.End(c.signalNumber);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << "wait status " << status;
        const bool renamed = c.stage == Stage::AfterTheRename;
        ExpectValidPrefix(out, renamed ? join : earlier, true);
        if (c.signalNumber == SIGKILL) {
            // Nothing runs at kill -9: the name stays, for the next run to take away.
            EXPECT_EQ(TemporaryFilesIn(folder), temporary);
        } else {
            EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"out.wav"}) << "the handler left a temporary file";
        }

        const Result next = RunProgram(KnotwellArgs({small, folder + "/next.wav"}));
        EXPECT_EQ(next.exitCode, 0) << next.out;
        EXPECT_EQ(EntriesOf(folder), (std::vector<std::string>{"next.wav", "out.wav"}))
            << "the next run in the folder left a dead run's temporary file";
    }
}

// A dead run's temporary file goes with the next run in the folder; a live run's stays, locked by
// the run that writes it, which then finishes as if nothing had happened. The live ones are
// stopped in the middle of a join (a file named from the start) and with the whole join waiting
// to be renamed (a file named once it was whole). Names of the longest length get a shortened
// temporary name that is recognised all the same.
TEST(KnotwellFaults, TheNextRunRemovesDeadRunsTemporaryFilesOnly)
{
    const std::string sources = CaseFolder("leftover_sources");
    const std::string first = Source(sources, "first.wav", 100000, 34);
    const std::string second = Source(sources, "second.wav", 100000, 35);
    const std::string small = Source(sources, "small.wav", 500, 36);
    std::vector<short> join = Samples(first);
    const std::vector<short> more = Samples(second);
    join.insert(join.end(), more.begin(), more.end());

    for (const std::string &name : {std::string("out.wav"), std::string(251, 'n') + ".wav"}) {
        SCOPED_TRACE(name.size());
        const std::string folder = CaseFolder("leftovers_" + std::to_string(name.size()));
        const std::string out = Precious(folder, name);
        // Every temporary name, the shortened ones too, within what a folder takes.
        const size_t longest = static_cast<size_t>(pathconf(folder.c_str(), _PC_NAME_MAX));

        {
            StoppedKnotwell dead({first, second, out}, StopWhenOpening(second, true));
            ASSERT_TRUE(dead.Stopped());
            const int status = dead.End(SIGKILL);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
        }
        const std::vector<std::string> leftover = TemporaryFilesIn(folder);
        ASSERT_EQ(leftover.size(), 1u) << "kill -9 in the middle left no named temporary file: this tests nothing";
        EXPECT_LE(leftover.front().size(), longest) << leftover.front();

        StoppedKnotwell writing({first, second, folder + "/writing.wav"}, StopWhenOpening(second, true));
        ASSERT_TRUE(writing.Stopped());
        StoppedKnotwell renaming({first, second, folder + "/renaming.wav"}, StopAtRename("before", false));
        ASSERT_TRUE(renaming.Stopped());
        std::vector<std::string> live;
        for (const std::string &entry : TemporaryFilesIn(folder))
            if (entry != leftover.front())
                live.push_back(entry);
        ASSERT_EQ(live.size(), 2u) << testing::PrintToString(EntriesOf(folder));

        const Result r = RunProgram(KnotwellArgs({small, folder + "/next.wav"}));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(TemporaryFilesIn(folder), live) << "the dead run's file stays, or a live run's went";

        EXPECT_EQ(writing.End(SIGCONT), 0) << "the run in the middle lost its temporary file";
        EXPECT_EQ(renaming.End(SIGCONT), 0) << "the run about to rename lost its temporary file";
        std::vector<std::string> expected{name, "next.wav", "renaming.wav", "writing.wav"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(EntriesOf(folder), expected);
        ExpectValidPrefix(folder + "/writing.wav", join, true);
        ExpectValidPrefix(folder + "/renaming.wav", join, true);
        EXPECT_EQ(Samples(out).size(), 3000u) << "the dead run's destination is the earlier file";
    }
}

// Thousands of different names, each named twice, under a limit of 64 descriptors: no later
// source holds a descriptor beyond its own copy.
TEST(KnotwellFaults, ManyNamesNamedTwiceUnderASmallDescriptorLimit)
{
    const std::string folder = CaseFolder("twice");
    constexpr int kNames = 3000;
    std::vector<std::string> names;
    std::vector<std::vector<short>> sounds;
    for (int i = 0; i < kNames; ++i) {
        names.push_back(Source(folder, "p" + std::to_string(i) + ".wav", 8 + i % 5, 100 + i));
        sounds.push_back(Samples(names.back()));
    }
    const std::string out = folder + "/out.wav";
    std::vector<std::string> argv{"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\"", wavtest::KnotwellProgram()};
    std::vector<short> expected;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kNames; ++i) {
            argv.push_back(names[static_cast<size_t>(i)]);
            expected.insert(expected.end(), sounds[static_cast<size_t>(i)].begin(),
                            sounds[static_cast<size_t>(i)].end());
        }
    argv.push_back(out);

    const Result r = RunProgram(argv);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_EQ(r.err, "");
    ExpectValidPrefix(out, expected, true);
}

// What the next run removes in its destination's folder is exactly a stale temporary file of ours,
// for that destination or any other: a regular file of this user, named in the temporary files'
// pattern, that no process holds. Everything else that merely looks alike stays.
TEST(KnotwellFaults, OnlyStaleTemporaryFilesOfOursAreRemoved)
{
    const std::string folder = CaseFolder("stale");
    const std::string source = Source(folder, "source.wav", 500, 33);
    const std::string out = Precious(folder, "out.wav");
    auto make = [&](const std::string &name) {
        wavtest::WriteBytes(folder + "/" + name, "partial join");
        return name;
    };
    const std::vector<std::string> stale{".out.wav.AbC123.part", ".other.wav.xYz789.part", "..hidden.Q1w2E3.part"};
    const std::vector<std::string> kept{
        make(".out.wav.AbC123"),       // no tail: not ours
        make(".out.wav.my-copy.part"), // not six letters or digits
        make(".out.wav.AbC1234.part"), // seven
        make(".out.wav.AbC12.part"),   // five
        make("..AbC123.part"),         // no name before them
        make("out.wav.AbC123.part"),   // not hidden
    };
    ASSERT_EQ(symlink("source.wav", (folder + "/.out.wav.Link12.part").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "/.out.wav.Fifo12.part").c_str(), 0600), 0);
    const std::string othersFile = make(".out.wav.Other1.part");
    const bool canGiveAway = geteuid() == 0 && chown((folder + "/" + othersFile).c_str(), 65534, 65534) == 0;
    const std::string held = make(".out.wav.Held12.part");
    const int holder = open((folder + "/" + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    for (const std::vector<std::string> &env :
         {std::vector<std::string>{},
          std::vector<std::string>{OpenFaults(), "QUILLSONG_NO_UNNAMED_FILES=1", AsanLinkOrder()}}) {
        SCOPED_TRACE(env.empty() ? "unnamed temporary file" : "named temporary file");
        for (const std::string &name : stale)
            make(name);
        const Result r = RunProgram(KnotwellArgs({source, out}), env);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        for (const std::string &name : stale)
            EXPECT_FALSE(fs::exists(fs::path(folder) / name)) << name << ", a stale temporary file, stayed";
        for (const std::string &name : kept)
            EXPECT_TRUE(fs::exists(fs::path(folder) / name)) << name << " was removed";
        EXPECT_TRUE(fs::is_symlink(fs::path(folder) / ".out.wav.Link12.part"));
        EXPECT_TRUE(fs::is_fifo(fs::path(folder) / ".out.wav.Fifo12.part"));
        EXPECT_TRUE(fs::exists(fs::path(folder) / held)) << "a held temporary file was removed";
        if (canGiveAway) {
            EXPECT_TRUE(fs::exists(fs::path(folder) / othersFile)) << "another user's file was removed";
        }
    }
    close(holder);
}
