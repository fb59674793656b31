// The bit rate of a call found on its opening word: every two-letter word (and every pair of
// figures) sent at 45.45 and at 50 bit/s, at 8 and 44.1 kHz, clean, in white noise, under a DC
// offset, with ringback between the words and with 20 ms packets lost, read as `--decode` reads a
// recording and as listening live does. The everyday run takes the words that fooled the receiver
// once and a sample of the rest; the slow tier takes them all. The noise and the lost packets
// come from seeds 1, 2, ... (a seed a call), or from QUILLSONG_RATE_SEED on: other seeds, other lines.
// QUILLSONG_RATE_LINE keeps to the lines whose names (as printed) hold its text. The calls are sent
// with 1.5 stop bits by an exact clock, and also by senders with one stop bit or a clock 1% off.
#include "modem/TtyReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kLtrs = 0x1F, kFigs = 0x1B, kSpace = 0x04;
// The letters' codes, A to Z, and the figures 0 to 9 (on the keys P, Q, W, E, R, T, Y, U, I, O).
const std::uint8_t kLetters[26] = {0x03, 0x19, 0x0E, 0x09, 0x01, 0x0D, 0x1A, 0x14, 0x06, 0x0B, 0x0F, 0x12, 0x1C,
                                   0x0C, 0x18, 0x16, 0x17, 0x0A, 0x05, 0x10, 0x07, 0x1E, 0x13, 0x1D, 0x15, 0x11};
const std::uint8_t kFigures[10] = {0x16, 0x17, 0x13, 0x01, 0x0A, 0x10, 0x15, 0x07, 0x06, 0x18};

// What lies on the line besides the call.
enum class Line { Clean, Noise10dB, Noise3dB, DcOffset, RingbackBetweenWords, ZeroedPackets, FifthZeroed };

const char *lineName(Line line)
{
    switch (line) {
    case Line::Clean:
        return "clean";
    case Line::Noise10dB:
        return "white noise 10 dB";
    case Line::Noise3dB:
        return "white noise 3 dB";
    case Line::DcOffset:
        return "DC offset 0.3 of full scale";
    case Line::RingbackBetweenWords:
        return "ringback between the words";
    case Line::ZeroedPackets:
        return "5% of 20 ms packets zeroed";
    case Line::FifthZeroed:
        return "20% of 20 ms packets zeroed";
    }
    return "";
}

struct Call {
    std::string word;                           // as a TTY prints it
    std::vector<std::uint8_t> opening, closing; // the word and its space; "GA"
};

std::vector<Call> calls(bool all)
{
    // The words heard at 50 bit/s once, when the rate was settled on three characters, and some of
    // those a US sender with one stop bit and a clock 1% off was heard at 50 bit/s on.
    const std::vector<std::string> once{"MM", "MV", "VX", "XM", "VV", "MX", "OM", "BM", "GV", "TM", "XX",
                                        "MO", "CH", "HP", "KT", "QH", "YT", "DK", "CB", "JG", "UB", "35"};
    std::vector<Call> out;
    int n = 0;
    for (int a = 0; a < 26; ++a)
        for (int b = 0; b < 26; ++b) {
            const std::string word{char('A' + a), char('A' + b)};
            const bool listed = std::find(once.begin(), once.end(), word) != once.end();
            if (all || listed || n++ % 9 == 0)
                out.push_back({word, {kLtrs, kLetters[a], kLetters[b], kSpace}, {kLetters[6], kLetters[0]}});
        }
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            if (all || n++ % 9 == 0)
                out.push_back({std::string{char('0' + a), char('0' + b)},
                               {kFigs, kFigures[a], kFigures[b], kSpace},
                               {kLtrs, kLetters[6], kLetters[0]}});
    return out;
}

// How a TTY sends: its stop bits, and its clock against the nominal bit rate.
struct Sender {
    double stopBits = 1.5;
    double clock = 1;
};

std::string senderName(const Sender &sender)
{
    if (sender.stopBits == 1.5 && sender.clock == 1)
        return "";
    return ", " + std::to_string(sender.stopBits) + " stop bits, clock x" + std::to_string(sender.clock);
}

// The codes as a TTY sends them: a start bit, five data bits, the stop bits, one after another,
// the phase kept across changes of tone; a little mark first.
void send(std::vector<float> &out, int rate, double bitsPerSecond, const std::vector<std::uint8_t> &codes,
          double amplitude, const Sender &sender)
{
    std::vector<bool> bits(4, true);
    std::vector<double> lengths(4, 1.0);
    for (const std::uint8_t code : codes) {
        bits.push_back(false);
        lengths.push_back(1);
        for (int i = 0; i < 5; ++i) {
            bits.push_back(((code >> i) & 1) != 0);
            lengths.push_back(1);
        }
        bits.push_back(true);
        lengths.push_back(sender.stopBits);
    }
    const double samplesPerBit = rate / (bitsPerSecond * sender.clock);
    double phase = 0, end = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        end += lengths[i] * samplesPerBit;
        for (; at < static_cast<std::size_t>(std::llround(end)); ++at) {
            out.push_back(static_cast<float>(amplitude * std::sin(phase)));
            phase += 2 * std::numbers::pi * (bits[i] ? 1400 : 1800) / rate;
        }
    }
}

void silence(std::vector<float> &out, int rate, double seconds)
{
    out.resize(out.size() + static_cast<std::size_t>(seconds * rate), 0.0f);
}

// The US ringback: 440 and 480 Hz together.
void ringback(std::vector<float> &out, int rate, double seconds, double amplitude)
{
    const std::size_t count = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        out.push_back(static_cast<float>(
            amplitude / 2 * (std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 480 * t))));
    }
}

std::vector<float> lineSound(const Call &call, int rate, double bitsPerSecond, Line line, unsigned seed,
                             const Sender &sender = {})
{
    constexpr double kTone = 0.5;
    std::vector<float> sound;
    silence(sound, rate, 0.3);
    send(sound, rate, bitsPerSecond, call.opening, kTone, sender);
    if (line == Line::RingbackBetweenWords) {
        silence(sound, rate, 0.1);
        ringback(sound, rate, 0.3, kTone);
        silence(sound, rate, 0.1);
    }
    send(sound, rate, bitsPerSecond, call.closing, kTone, sender);
    silence(sound, rate, 0.3);
    std::mt19937_64 random(seed);
    switch (line) {
    case Line::Noise10dB:
    case Line::Noise3dB: {
        const double snrDb = line == Line::Noise10dB ? 10 : 3;
        std::normal_distribution<double> noise(0, std::sqrt(kTone * kTone / 2 / std::pow(10.0, snrDb / 10)));
        for (float &s : sound)
            s = static_cast<float>(s + noise(random));
        break;
    }
    case Line::DcOffset:
        for (float &s : sound)
            s += 0.3f;
        break;
    case Line::ZeroedPackets:
    case Line::FifthZeroed: {
        const std::size_t packet = static_cast<std::size_t>(rate / 50);
        std::bernoulli_distribution lost(line == Line::ZeroedPackets ? 0.05 : 0.2);
        for (std::size_t at = 0; at < sound.size(); at += packet)
            if (lost(random))
                std::fill(sound.begin() + static_cast<std::ptrdiff_t>(at),
                          sound.begin() + static_cast<std::ptrdiff_t>(std::min(sound.size(), at + packet)), 0.0f);
        break;
    }
    case Line::Clean:
    case Line::RingbackBetweenWords:
        break;
    }
    return sound;
}

unsigned firstSeed()
{
    const char *value = std::getenv("QUILLSONG_RATE_SEED");
    return value != nullptr && *value != 0 ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 1u;
}

bool lineChosen(Line line)
{
    const char *value = std::getenv("QUILLSONG_RATE_LINE");
    return value == nullptr || std::string(lineName(line)).find(value) != std::string::npos;
}

struct Heard {
    double rate = 0;
    std::string text;
};

Heard hear(const std::vector<float> &sound, int rate, bool live)
{
    TtyReceiverSettings settings;
    settings.live = live;
    TtyReceiver receiver(rate, settings);
    TtyReceived out;
    QString text;
    double found = 0;
    const std::size_t block = static_cast<std::size_t>(rate / 100);
    for (std::size_t at = 0; at < sound.size(); at += block) {
        receiver.Feed(sound.data() + at, std::min(block, sound.size() - at), 1, out);
        if (out.replaceFrom >= 0)
            text.truncate(out.replaceFrom);
        text += out.text;
        found = out.rateFound > 0 ? out.rateFound : found;
        out = {};
    }
    receiver.Finish(out);
    text += out.text;
    found = out.rateFound > 0 ? out.rateFound : found;
    return {found, text.toStdString()};
}

void checkOpenings(bool all, const std::vector<Line> &lines, unsigned seeds, const Sender &sender = {})
{
    const std::vector<Call> words = calls(all);
    for (const int rate : {8000, 44100}) {
        for (const double bitsPerSecond : {45.45, 50.0}) {
            for (const Line line : lines) {
                if (!lineChosen(line))
                    continue;
                int wrongRate = 0, wrongText = 0, heardCalls = 0;
                std::string wrongWords;
                unsigned seed = seeds;
                for (const Call &call : words) {
                    const std::vector<float> sound = lineSound(call, rate, bitsPerSecond, line, seed++, sender);
                    for (const bool live : {false, true}) {
                        // Live is read clean only: the rest is the same receiver, fed alike.
                        if (live && line != Line::Clean)
                            continue;
                        const Heard heard = hear(sound, rate, live);
                        ++heardCalls;
                        if (heard.rate != bitsPerSecond) {
                            ++wrongRate;
                            wrongWords += " " + call.word + (live ? " (live)" : "");
                        }
                        const bool exact =
                            line == Line::Clean || line == Line::DcOffset || line == Line::RingbackBetweenWords;
                        if (exact && heard.text != call.word + " GA")
                            ++wrongText;
                    }
                }
                const std::string what = std::to_string(rate) + " Hz, " + std::to_string(bitsPerSecond) + " bit/s, "
                    + lineName(line) + senderName(sender);
                // In noise, and with a fifth of the packets lost, no worse than one call in 500 at the
                // wrong rate; elsewhere none.
                const bool noisy = line == Line::Noise10dB || line == Line::Noise3dB || line == Line::FifthZeroed;
                const int allowed = noisy ? heardCalls / 500 : 0;
                EXPECT_LE(wrongRate, allowed) << what << ":" << wrongWords;
                EXPECT_EQ(wrongText, 0) << what;
            }
        }
    }
}

const std::vector<Line> kLines{
    Line::Clean, Line::Noise10dB, Line::Noise3dB, Line::DcOffset, Line::RingbackBetweenWords, Line::ZeroedPackets};

TEST(TtyRateFinder, HearsOpeningWordsAtTheirRate)
{
    checkOpenings(false, kLines, firstSeed());
}

// Senders whose clocks run 1% fast or slow, with one stop bit or 1.5. A US character with one stop
// bit lasts 154 ms, one of 50 bit/s with 1.5 stop bits 150: a US call a little fast follows on
// about as soon as a run sent back to back at 50 bit/s, and was heard at 50.
const std::vector<Sender> kOffSenders{{1, 0.99}, {1, 1.01}, {1.5, 0.99}, {1.5, 1.01}};

TEST(TtyRateFinder, HearsOpeningWordsOfSendersOffTheirRate)
{
    for (const Sender &sender : kOffSenders)
        checkOpenings(false, {Line::Clean}, firstSeed(), sender);
}

// Calls whose packets lost on the line once turned the rate: the first character lost, most of
// the opening lost, or the fits of what was left a near tie (the middle ratio 1.0153 of 50 bit/s's
// fits over 45.45's, just over the lean). Each seed is that of the call in the run of every word
// from the seed base 7001, 35001, 32001 or 37001.
TEST(TtyRateFinder, HearsCallsWhosePacketsLostOnceTurnedTheRate)
{
    struct Case {
        std::string word;
        int rate;
        double bitsPerSecond;
        unsigned seed;
    };
    const std::vector<Case> cases{
        {"11", 8000, 50.0, 7001 + 676 + 11},
        {"70", 8000, 50.0, 35001 + 676 + 70},
        {"CY", 44100, 50.0, 32001 + 2 * 26 + 24},
        {"OD", 44100, 45.45, 37001 + 14 * 26 + 3},
    };
    const std::vector<Call> words = calls(true);
    for (const Case &c : cases) {
        const auto call = std::find_if(words.begin(), words.end(), [&](const Call &w) { return w.word == c.word; });
        ASSERT_NE(call, words.end()) << c.word;
        const std::vector<float> sound = lineSound(*call, c.rate, c.bitsPerSecond, Line::ZeroedPackets, c.seed);
        EXPECT_EQ(hear(sound, c.rate, false).rate, c.bitsPerSecond)
            << c.word << ", " << c.rate << " Hz, seed " << c.seed;
    }
}

// The slow tier's: every word, on each line, from each sender, and on lines that lose packets with
// other seeds, one case a test so that the tier spreads them over the cores (ctest runs them in
// shards).
struct AllWords {
    std::string name;
    std::vector<Line> lines;
    unsigned seeds = 0; // the first call's seed; 0: the test's own (or QUILLSONG_RATE_SEED)
    Sender sender;
};

std::vector<AllWords> allWordCases()
{
    std::vector<AllWords> cases;
    cases.reserve(kLines.size() + kOffSenders.size() + 14);
    for (const Line line : kLines)
        cases.push_back({lineName(line), {line}, 0, Sender{}});
    for (const Sender &sender : kOffSenders)
        cases.push_back({"clean" + senderName(sender), {Line::Clean}, 0, sender});
    // Every word with a fifth of the packets lost, where the characters left are few and often
    // framed out of step; the fits and the starts of runs alone took the wrong rate for about one
    // call in 27 here (seeds from 1), the spacing of the changes of tone for one in 8000.
    cases.push_back({lineName(Line::FifthZeroed), {Line::FifthZeroed}, 0, Sender{}});
    // Every word on lines that lose other packets. Where the first character of a run sent back to
    // back was lost, both rates' framers frame the run out of step, and the fits alone took 50 bit/s
    // calls for US ones (the packets of seeds 3001 and 5001 did). A character of such a run damaged
    // on the line is framed a few milliseconds off its start at one rate or both, which broke the
    // run where the starts of both rates are compared (seeds 5001, 31001, 33001, 34001 and 36001).
    // Where the first character or most of the opening was lost, or what was left fitted both rates
    // about as well, the rate was wrong again (seeds 7001, 32001, 35001 and 37001) until the spacing
    // of the changes of tone was weighed.
    for (const unsigned seeds :
         {1001u, 2001u, 3001u, 5001u, 6001u, 7001u, 31001u, 32001u, 33001u, 34001u, 35001u, 36001u, 37001u})
        cases.push_back({lineName(Line::ZeroedPackets) + (", seeds from " + std::to_string(seeds)),
                         {Line::ZeroedPackets},
                         seeds,
                         Sender{}});
    return cases;
}

void PrintTo(const AllWords &words, std::ostream *out)
{
    *out << words.name;
}

class TtyRateAllWords : public ::testing::TestWithParam<AllWords> { };

TEST_P(TtyRateAllWords, HearsEveryOpeningWordAtItsRate)
{
    const AllWords &words = GetParam();
    checkOpenings(true, words.lines, words.seeds == 0 ? firstSeed() : words.seeds, words.sender);
}

// A test's name: the case's, in letters and digits only.
std::string allWordsName(const ::testing::TestParamInfo<AllWords> &param)
{
    std::string name;
    for (const char c : param.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Slow, TtyRateAllWords, ::testing::ValuesIn(allWordCases()), allWordsName);

} // namespace
