// quillsong-line-noise: a recording as it arrives over a noisy line, for tests and benchmarks.
// The build puts it at build/tools/quillsong-line-noise.
//
//   quillsong-line-noise IN.wav OUT.wav SNR_DB SEED
//
// Reads a mono WAV file, brings the part where a signal is on to an RMS of -20 dBFS, adds white
// Gaussian noise SNR_DB below that (SNR_DB may be negative or "inf" for none), and writes 32-bit
// float WAV at the same rate, so nothing is clipped. The same SEED gives the same noise.
#include "LineNoise.h"
#include "MonoWav.h"

#include <cmath>
#include <cstdio>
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
    return linenoise::ParseNumber(text, snr) && std::isfinite(snr);
}

} // namespace

int main(int argc, char **argv)
{
    constexpr const char *kTool = "quillsong-line-noise";
    double snr = 0.0;
    std::uint64_t seed = 0;
    if (argc != 5 || !ParseSnr(argv[3], snr) || !linenoise::ParseNumber(std::string_view(argv[4]), seed)) {
        std::fputs("usage: quillsong-line-noise IN.wav OUT.wav SNR_DB SEED\n", stderr);
        return 2;
    }
    std::vector<double> sound;
    int sampleRate = 0;
    if (!linenoise::ReadMonoWav(kTool, argv[1], sound, sampleRate))
        return 1;
    linenoise::AddWhiteNoise(sound, sampleRate, kLevel, snr, seed);
    return linenoise::WriteFloatWav(kTool, argv[2], sound, sampleRate) ? 0 : 1;
}
