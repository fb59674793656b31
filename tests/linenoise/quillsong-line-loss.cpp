// quillsong-line-loss: a recording as it arrives over a line that loses packets, for benchmarks.
// The build puts it at build/tools/quillsong-line-loss.
//
//   quillsong-line-loss IN.wav OUT.wav zero|repeat PERCENT SEED
//
// Cuts a mono WAV file into 20 ms packets and loses each with the chance PERCENT / 100: played as
// silence (zero) or as a copy of the packet before it (repeat, the simplest concealment a gateway
// does). Writes 32-bit float WAV at the same rate. The same SEED loses the same packets.
#include "MonoWav.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

int main(int argc, char **argv)
{
    constexpr const char *kTool = "quillsong-line-loss";
    double percent = 0;
    std::uint64_t seed = 0;
    const std::string_view how = argc == 6 ? argv[3] : "";
    if (argc != 6 || (how != "zero" && how != "repeat") || !linenoise::ParseNumber(std::string_view(argv[4]), percent)
        || percent < 0 || percent > 100 || !linenoise::ParseNumber(std::string_view(argv[5]), seed)) {
        std::fputs("usage: quillsong-line-loss IN.wav OUT.wav zero|repeat PERCENT SEED\n", stderr);
        return 2;
    }
    std::vector<double> sound;
    int sampleRate = 0;
    if (!linenoise::ReadMonoWav(kTool, argv[1], sound, sampleRate))
        return 1;
    // The generator's output is fixed by the standard; the draw is taken from its bits directly so
    // the same packets are lost on every machine.
    std::mt19937_64 generator(seed);
    const std::size_t packet = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate / 50));
    for (std::size_t at = 0; at + packet <= sound.size(); at += packet) {
        const double draw = static_cast<double>(generator() >> 11) * 0x1.0p-53;
        if (draw * 100 >= percent)
            continue;
        if (how == "zero" || at == 0)
            std::fill_n(sound.begin() + static_cast<std::ptrdiff_t>(at), packet, 0.0);
        else
            std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(at - packet), packet,
                        sound.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return linenoise::WriteFloatWav(kTool, argv[2], sound, sampleRate) ? 0 : 1;
}
