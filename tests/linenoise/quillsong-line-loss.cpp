// quillsong-line-loss: a recording as it arrives over a line that loses packets, for benchmarks.
// The build puts it at build/tools/quillsong-line-loss.
//
//   quillsong-line-loss IN.wav OUT.wav zero|repeat PERCENT SEED
//
// Cuts a mono WAV file into 20 ms packets and loses each with the chance PERCENT / 100: played as
// silence (zero) or as a copy of the packet before it (repeat, the simplest concealment a gateway
// does). Writes 32-bit float WAV at the same rate. The same SEED loses the same packets.
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace {

template <typename Number> bool Parse(std::string_view text, Number &value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

} // namespace

int main(int argc, char **argv)
{
    double percent = 0;
    std::uint64_t seed = 0;
    const std::string_view how = argc == 6 ? argv[3] : "";
    if (argc != 6 || (how != "zero" && how != "repeat") || !Parse(std::string_view(argv[4]), percent) || percent < 0
        || percent > 100 || !Parse(std::string_view(argv[5]), seed)) {
        std::fputs("usage: quillsong-line-loss IN.wav OUT.wav zero|repeat PERCENT SEED\n", stderr);
        return 2;
    }
    SF_INFO info{};
    SNDFILE *in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "quillsong-line-loss: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    if (info.channels != 1) {
        std::fprintf(stderr, "quillsong-line-loss: %s has %d channels, not one\n", argv[1], info.channels);
        sf_close(in);
        return 1;
    }
    std::vector<float> sound(static_cast<std::size_t>(info.frames));
    const sf_count_t got = sf_readf_float(in, sound.data(), info.frames);
    sf_close(in);
    if (got != info.frames) {
        std::fprintf(stderr, "quillsong-line-loss: %s: cannot read all of it\n", argv[1]);
        return 1;
    }
    // The generator's output is fixed by the standard; the draw is taken from its bits directly so
    // the same packets are lost on every machine.
    std::mt19937_64 generator(seed);
    const std::size_t packet = std::max<std::size_t>(1, static_cast<std::size_t>(info.samplerate / 50));
    for (std::size_t at = 0; at + packet <= sound.size(); at += packet) {
        const double draw = static_cast<double>(generator() >> 11) * 0x1.0p-53;
        if (draw * 100 >= percent)
            continue;
        if (how == "zero" || at == 0)
            std::fill_n(sound.begin() + static_cast<std::ptrdiff_t>(at), packet, 0.0f);
        else
            std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(at - packet), packet,
                        sound.begin() + static_cast<std::ptrdiff_t>(at));
    }
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (out == nullptr) {
        std::fprintf(stderr, "quillsong-line-loss: %s: %s\n", argv[2], sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written = sf_writef_float(out, sound.data(), static_cast<sf_count_t>(sound.size()));
    if (sf_close(out) != 0 || written != static_cast<sf_count_t>(sound.size())) {
        std::fprintf(stderr, "quillsong-line-loss: %s: cannot write it\n", argv[2]);
        return 1;
    }
    return 0;
}
