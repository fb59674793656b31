// quillsong-line-noise: a recording as it arrives over a noisy line, for tests and benchmarks.
// The build puts it at build/tools/quillsong-line-noise.
//
//   quillsong-line-noise IN.wav OUT.wav SNR_DB SEED
//
// Reads a mono WAV file, brings the part where a signal is on to an RMS of -20 dBFS, adds white
// Gaussian noise SNR_DB below that (SNR_DB may be negative or "inf" for none), and writes 32-bit
// float WAV at the same rate, so nothing is clipped. The same SEED gives the same noise.
#include "LineNoise.h"

#include <sndfile.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr double kLevel = 0.1; // -20 dBFS

bool ParseSnr(std::string_view text, double &snr)
{
    if (text == "inf") {
        snr = INFINITY;
        return true;
    }
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, snr);
    return ec == std::errc() && ptr == end && std::isfinite(snr);
}

bool ParseSeed(std::string_view text, std::uint64_t &seed)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, seed);
    return ec == std::errc() && ptr == end;
}

} // namespace

int main(int argc, char **argv)
{
    double snr = 0.0;
    std::uint64_t seed = 0;
    if (argc != 5 || !ParseSnr(argv[3], snr) || !ParseSeed(argv[4], seed)) {
        std::fputs("usage: quillsong-line-noise IN.wav OUT.wav SNR_DB SEED\n", stderr);
        return 2;
    }
    SF_INFO info{};
    SNDFILE *in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "quillsong-line-noise: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    if (info.channels != 1) {
        std::fprintf(stderr, "quillsong-line-noise: %s has %d channels, not one\n", argv[1], info.channels);
        sf_close(in);
        return 1;
    }
    std::vector<double> sound(static_cast<std::size_t>(info.frames));
    const sf_count_t got = sf_readf_double(in, sound.data(), info.frames);
    sf_close(in);
    if (got != info.frames) {
        std::fprintf(stderr, "quillsong-line-noise: %s: cannot read all of it\n", argv[1]);
        return 1;
    }
    linenoise::AddWhiteNoise(sound, info.samplerate, kLevel, snr, seed);

    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (out == nullptr) {
        std::fprintf(stderr, "quillsong-line-noise: %s: %s\n", argv[2], sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written = sf_writef_double(out, sound.data(), static_cast<sf_count_t>(sound.size()));
    if (sf_close(out) != 0 || written != static_cast<sf_count_t>(sound.size())) {
        std::fprintf(stderr, "quillsong-line-noise: %s: cannot write it\n", argv[2]);
        return 1;
    }
    return 0;
}
