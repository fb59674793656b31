// quillsong-v18: a second, independent TTY modem for tests and benchmarks, over the V.18 receiver and
// transmitter of spandsp (Debian's libspandsp-dev), in its 45.45 bit/s Baudot mode (or, receiving,
// its 50 bit/s one).
// The build puts it at build/tools/quillsong-v18.
//
//   quillsong-v18 rx FILE [50]            decodes a WAV file (any rate, any channels) and prints the text;
//                                         with 50, as sent at 50 bit/s
//   quillsong-v18 tx TEXT OUT.wav [RATE]  writes the transmission of TEXT (16-bit PCM mono, default 8000 Hz)
//
// The text is written as this project's prompts voice it: upper case, "~" for the blank code 00000,
// "#" and "&" for the figures codes 14 and 1A (spandsp's own table names them "=" and "+"). Line feed
// and carriage return pass through as themselves. Characters outside the TTY alphabet are not sent.
//
// The receiver is spandsp's as it is: it keeps the shift across a space. The transmitter sends the
// shift code again before the first shifted character after a space, as US TTYs do, so receivers that
// unshift on space (minimodem, most TTYs) and receivers that do not both read the text it was given.
// It sends no carrier before the first character: what the transmitter makes, nothing added.
//
// Exit status 0 on success, 1 on a file error, 2 on a usage error.
#include "Resampler.h"

#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// After the standard headers: in C++, spandsp's telephony.h defines lrint() and lrintf() as macros.
// The transmitter's shift state is reached through spandsp's own switch for its internal structures.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace {

constexpr int kModemRate = 8000;
// One character as spandsp sends it: start, five data bits, two stop bits at 45.45 bit/s.
constexpr double kSamplesPerCharacter = 8.0 * kModemRate / 45.45;

void PrintUsage()
{
    std::fputs("usage: quillsong-v18 rx FILE [50]\n"
               "       quillsong-v18 tx TEXT OUT.wav [RATE]\n",
               stderr);
}

struct V18 {
    V18(put_msg_func_t put, void *user, int mode = V18_MODE_5BIT_45)
        : state(v18_init(nullptr, 1, mode, put, user))
    {
    }
    ~V18()
    {
        if (state != nullptr)
            v18_free(state);
    }
    V18(const V18 &) = delete;
    V18 &operator=(const V18 &) = delete;
    v18_state_t *state;
};

// ---- receiving ----

void CollectText(void *user, const std::uint8_t *msg, int len)
{
    auto *text = static_cast<std::string *>(user);
    for (int i = 0; i < len; ++i) {
        switch (msg[i]) {
        case '\b':
            *text += '~';
            break; // the blank code 00000
        case '=':
            *text += '#';
            break;
        case '+':
            *text += '&';
            break;
        default:
            *text += static_cast<char>(msg[i]);
            break;
        }
    }
}

int Receive(const char *path, int mode)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "quillsong-v18: %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    std::vector<double> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
        std::fprintf(stderr, "quillsong-v18: %s: read %lld of %lld frames\n", path, static_cast<long long>(got),
                     static_cast<long long>(info.frames));
        return 1;
    }
    // The channels mixed to one, then brought to the modem's rate.
    std::vector<double> mono(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        double sum = 0.0;
        for (int c = 0; c < info.channels; ++c)
            sum += frames[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)];
        mono[i] = sum / info.channels;
    }
    const std::vector<double> sound = v18tool::Resample(mono, info.samplerate, kModemRate);

    std::vector<std::int16_t> samples(sound.size());
    std::transform(sound.begin(), sound.end(), samples.begin(), [](double v) {
        return static_cast<std::int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)));
    });
    // A second of silence afterwards, so the receiver sees the carrier end and hands over what it holds.
    samples.insert(samples.end(), kModemRate, 0);

    std::string text;
    V18 modem(CollectText, &text, mode);
    if (modem.state == nullptr) {
        std::fputs("quillsong-v18: cannot start the V.18 modem\n", stderr);
        return 1;
    }
    constexpr std::size_t kBlock = 160;
    for (std::size_t at = 0; at < samples.size(); at += kBlock)
        v18_rx(modem.state, samples.data() + at, static_cast<int>(std::min(kBlock, samples.size() - at)));
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// ---- transmitting ----

// The text as spandsp's encoder takes it.
char ForEncoder(char c)
{
    switch (c) {
    case '~':
        return '\b'; // sent as 00000
    case '#':
        return '=';
    case '&':
        return '+';
    default:
        return c;
    }
}

int Transmit(std::string_view text, const char *path, int rate)
{
    V18 modem(nullptr, nullptr);
    // A second encoder state, fed the same characters, tells how many codes each one queues (a shift
    // code before it or not): the transmitter's queue is short and must neither overflow nor run dry
    // in the middle of the text, where it would send an idle letters shift.
    V18 shadow(nullptr, nullptr);
    if (modem.state == nullptr || shadow.state == nullptr) {
        std::fputs("quillsong-v18: cannot start the V.18 modem\n", stderr);
        return 1;
    }
    std::vector<std::int16_t> sound;
    auto generate = [&](int count) {
        const std::size_t at = sound.size();
        sound.resize(at + static_cast<std::size_t>(count));
        const int made = v18_tx(modem.state, sound.data() + at, count);
        sound.resize(at + static_cast<std::size_t>(std::max(made, 0)));
        return made;
    };
    constexpr double kMostQueued = 48; // codes; the queue holds 128
    double queued = 0;
    for (const char typed : text) {
        const char c = ForEncoder(typed);
        if (c == '\b') {
            // spandsp's encoder gives the blank no code in letters case; with the shift unknown it
            // sends it behind a letters shift.
            modem.state->baudot_tx_shift = 2;
            shadow.state->baudot_tx_shift = 2;
        }
        const std::uint16_t code = v18_encode_baudot(shadow.state, static_cast<std::uint8_t>(c));
        if (code == 0)
            continue; // nothing in the TTY alphabet
        const int codes = (code & 0x3E0) != 0 ? 2 : 1;
        while (queued - static_cast<double>(sound.size()) / kSamplesPerCharacter > kMostQueued)
            generate(176);
        if (v18_put(modem.state, &c, 1) != 1) {
            std::fputs("quillsong-v18: the V.18 transmitter refused a character\n", stderr);
            return 1;
        }
        queued += codes;
        if (c == ' ') {
            // Shift unknown: the next shifted character is sent with its shift code.
            modem.state->baudot_tx_shift = 2;
            shadow.state->baudot_tx_shift = 2;
        }
    }
    // One sample at a time at the end: the transmitter stops right where its queue runs out.
    while (generate(1) == 1) { }

    std::vector<double> out(sound.begin(), sound.end());
    for (double &v : out)
        v /= 32768.0;
    out = v18tool::Resample(out, kModemRate, rate);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "quillsong-v18: %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written = sf_writef_double(file, out.data(), static_cast<sf_count_t>(out.size()));
    const int closed = sf_close(file);
    if (written != static_cast<sf_count_t>(out.size()) || closed != 0) {
        std::fprintf(stderr, "quillsong-v18: %s: cannot write the file\n", path);
        return 1;
    }
    return 0;
}

bool ParseRate(std::string_view text, int &rate)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, rate);
    return ec == std::errc() && ptr == end && rate >= 8000 && rate <= 192000;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "rx" && argc == 3)
        return Receive(argv[2], V18_MODE_5BIT_45);
    if (mode == "rx" && argc == 4 && std::string_view(argv[3]) == "50")
        return Receive(argv[2], V18_MODE_5BIT_50);
    if (mode == "tx" && (argc == 4 || argc == 5)) {
        int rate = kModemRate;
        if (argc == 5 && !ParseRate(argv[4], rate)) {
            std::fputs("quillsong-v18: the rate must be a whole number of Hz from 8000 to 192000\n", stderr);
            return 2;
        }
        return Transmit(argv[2], argv[3], rate);
    }
    PrintUsage();
    return 2;
}
