/*
 * Writes sound fixtures with libsndfile, reads files back through it or through SoX as an
 * independent second reader, and runs programs by way of testsupport::Run. Fixtures, scratch space
 * or settings that cannot be had throw, which stops the test, while the sound readers return
 * nothing for a file they cannot read, so that a test can check for it. Scratch names share one
 * directory per process.
 */
#include "WavFixtures.h"

#include "SpawnedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wavtest {

// Only a missing variable throws; one that is set but empty is returned as it is.
std::string HarnessVariable(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        throw std::runtime_error(std::string(name) + " is not set: run the test through ctest");
    return value;
}

std::string KnotwellProgram()
{
    return HarnessVariable("QUILLSONG_PROGRAM_DIR") + "/knotwell";
}

std::string ScratchDir()
{
    // Made on the first call and kept for the life of the process, so every later path lands in
    // the same directory. If the initializer throws, the next call tries again.
    static std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wavtest.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        return pattern;
    }();
    return dir;
}

std::string ScratchPath(const std::string &name)
{
    return ScratchDir() + "/" + name;
}

void WriteWav(const std::string &path, int format, sf_count_t frames, int seed, int rate, int channels)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write fixture " + path + ": " + sf_strerror(nullptr));
    // Samples are interleaved: in stereo, frame 2 of channel 1 is at 2 * 2 + 1 = 5. The two sines
    // add up to at most 0.45 + 0.2 = 0.65, which stays clear of clipping at 1.0. The signal
    // depends only on seed, channel and frame, so equal arguments give equal samples, and the
    // channels differ from each other.
    std::vector<double> block(static_cast<size_t>(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            block[static_cast<size_t>(i * channels + c)] =
                0.45 * std::sin(0.05 * (seed + 1) * static_cast<double>(i) + c)
                + 0.2 * std::sin(0.31 * static_cast<double>(i * (c + 1)) + seed);
    // Zero frames are allowed and leave a file without samples.
    if (frames > 0 && sf_writef_double(file, block.data(), frames) != frames)
        throw std::runtime_error("short fixture write " + path);
    sf_close(file);
}

std::optional<WavContent> ReadWav(const std::string &path)
{
    WavContent content;
    // Read twice through separate opens: seeking back is unreliable for some codecs (GSM 6.10).
    for (bool asShort : {false, true}) {
        SF_INFO info{};
        SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr)
            return std::nullopt;
        content.info = info;
        const auto count = static_cast<size_t>(info.frames * info.channels);
        sf_count_t got;
        if (asShort) {
            content.shorts.resize(count);
            got = sf_readf_short(file, content.shorts.data(), info.frames);
        } else {
            content.samples.resize(count);
            got = sf_readf_double(file, content.samples.data(), info.frames);
        }
        sf_close(file);
        // Fewer frames than the header announces makes the whole read fail, so a cut file is not
        // taken for a shorter one.
        if (got != info.frames)
            return std::nullopt;
    }
    return content;
}

ProcessResult Run(const std::vector<std::string> &argv, int64_t fileSizeLimit)
{
    testsupport::SpawnOptions options;
    options.fileSizeLimit = fileSizeLimit;
    const testsupport::ChildEnd end = testsupport::Run(argv, options);
    // The signal is not passed on: a program that was killed shows up only as exitCode -1.
    return {end.exitCode, end.out, end.err};
}

namespace {

    std::optional<std::string> SoxiField(const char *flag, const std::string &path)
    {
        ProcessResult r = Run({"/usr/bin/soxi", flag, path});
        if (r.exitCode != 0)
            return std::nullopt;
        return r.out;
    }

} // namespace

std::optional<int64_t> SoxiSamples(const std::string &path)
{
    auto text = SoxiField("-s", path);
    if (!text)
        return std::nullopt;
    // stoll stops at the first character that is no digit, so the line end after the number does
    // no harm: "8000\n" gives 8000.
    return std::stoll(*text);
}

std::optional<int> SoxiRate(const std::string &path)
{
    auto text = SoxiField("-r", path);
    if (!text)
        return std::nullopt;
    return std::stoi(*text);
}

std::optional<std::vector<short>> SoxShorts(const std::string &path)
{
    // The name is fixed, so each call overwrites the samples of the one before; they are read into
    // memory before this one returns.
    const std::string raw = ScratchPath("sox.raw");
    ProcessResult r = Run({"/usr/bin/sox", "-V1", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
    if (r.exitCode != 0)
        return std::nullopt;
    std::string bytes = ReadBytes(raw);
    std::vector<short> samples(bytes.size() / 2);
    // Low byte first, as -L asked for. The casts to unsigned char keep a low byte of 0x80 or more
    // from spreading its sign over the high byte: 0xFE, 0xFF gives 0xFFFE, which is -2 as a short.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i])
                                        | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace wavtest
