// The receiver listening live: sound fed in small blocks as a sound card hands it over, each
// character shown by the block that completes it (measured in samples, not in wall time), the case
// decided at once after a space in figures, each call ending with its carrier and the next one's
// rate found afresh. Recordings are made while the test runs, by minimodem and by quillsong-convert.
#include "modem/BaudotText.h"
#include "LiveFeeding.h"
#include "SoundFiles.h"
#include "modem/TtyCarrierWatch.h"
#include "modem/TtyReceiver.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 8000;
const char kNumberCall[] = "MY NUMBER IS 5551234 AND I WILL WAIT FOR YOUR CALL TOMORROW MORNING GA";

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A recording made by minimodem at 8 kHz: the US TTY mode, or Baudot at 50 bit/s on the TTY tones
// with the stop bits given.
Sound minimodem(const QByteArray &text, double fiftyStopBits = 0)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("minimodem.wav"));
    QStringList arguments{QStringLiteral("--tx"), QStringLiteral("-R"), QString::number(kRate), QStringLiteral("-f"),
                          path};
    if (fiftyStopBits > 0)
        arguments << QStringLiteral("--baudot") << QStringLiteral("-M") << QStringLiteral("1400")
                  << QStringLiteral("-S") << QStringLiteral("1800") << QStringLiteral("--stopbits")
                  << QString::number(fiftyStopBits) << QStringLiteral("50");
    else
        arguments << QStringLiteral("tdd");
    if (!run(QStringLiteral("minimodem"), arguments, text))
        return {};
    return ReadSound(path);
}

// Our own recording: the prompts joined by the converter.
Sound ours(const QString &text)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ours.wav"));
    if (!run(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + QStringLiteral("/quillsong-convert"),
             {QStringLiteral("-o"), path, QStringLiteral("--"), text}))
        return {};
    return ReadSound(path);
}

void appendSilence(Sound &sound, double seconds)
{
    sound.samples.resize(sound.samples.size() + static_cast<std::size_t>(seconds * sound.rate), 0.0f);
}

void append(Sound &sound, const Sound &more)
{
    sound.samples.insert(sound.samples.end(), more.samples.begin(), more.samples.end());
}

// What a live listener sees: the text, where each character's code began, the sample count at the
// end of the block that first showed a character in its place (a correction puts it right there
// later), the rates found and the corrections made (a call read again at the other rate).
struct Heard {
    QString text;
    std::vector<std::int64_t> at;
    std::vector<std::int64_t> shownAt;
    std::vector<double> rates;
    int corrections = 0;
};

// Fed in blocks of `block` samples (16-bit, as a sound card gives them), then Finish.
Heard listen(const Sound &sound, TtyReceiverSettings settings, std::size_t block = 80)
{
    settings.live = true;
    TtyReceiver receiver(sound.rate, settings);
    Heard heard;
    TtyReceived out;
    const auto take = [&](std::int64_t now) {
        if (out.replaceFrom >= 0) {
            EXPECT_LE(out.replaceFrom, heard.text.size());
            ++heard.corrections;
            heard.text.truncate(out.replaceFrom);
            heard.at.resize(static_cast<std::size_t>(heard.text.size()));
        }
        heard.text += out.text;
        heard.at.insert(heard.at.end(), out.at.begin(), out.at.end());
        heard.shownAt.resize(heard.at.size(), now); // places shown before keep their time
        if (out.rateFound > 0)
            heard.rates.push_back(out.rateFound);
        out = {};
    };
    FeedLive(receiver, sound, block, out, take);
    return heard;
}

// The number of characters shown later than 150 ms after the last stop bit of their code (sent at
// `bitsPerSecond` with `stopBits`) and the block that held it.
int lateCharacters(const Heard &heard, double bitsPerSecond, double stopBits, std::size_t block)
{
    const double bit = kRate / bitsPerSecond;
    const auto allowed =
        static_cast<std::int64_t>((6 + stopBits) * bit + 0.150 * kRate) + static_cast<std::int64_t>(block);
    int late = 0;
    for (std::size_t i = 0; i < heard.at.size(); ++i)
        if (heard.shownAt[i] - heard.at[i] > allowed)
            ++late;
    return late;
}

// Live, every character is shown as soon as its frame ends, whatever follows: a space in figures
// case waits for nothing. Both senders' recordings (two stop bits), fed in blocks of 10 ms and of
// an odd size, at the US rate and with the rate to be found: the opening characters, held while
// the rate is settled, come in time too, as the call opens with a shift.
TEST(TtyReceiverLive, ShowsEachCharacterAsItsFrameEnds)
{
    const struct {
        const char *name;
        Sound sound;
    } calls[] = {
        {"minimodem", minimodem(kNumberCall)},
        {"ours", ours(QString::fromLatin1(kNumberCall))},
    };
    for (const auto &call : calls) {
        ASSERT_EQ(call.sound.rate, kRate) << call.name;
        for (const TtyBitRate bitRate : {TtyBitRate::Us45, TtyBitRate::Either}) {
            for (const std::size_t block : {std::size_t(80), std::size_t(333)}) {
                const Heard heard = listen(call.sound, {bitRate}, block);
                EXPECT_EQ(heard.text.toStdString(), kNumberCall) << call.name;
                EXPECT_EQ(lateCharacters(heard, 45.45, 2, block), 0) << call.name << ", blocks of " << block;
                EXPECT_EQ(heard.rates,
                          bitRate == TtyBitRate::Either ? std::vector<double>{45.45} : std::vector<double>{})
                    << call.name;
                EXPECT_EQ(heard.corrections, 0) << call.name << ": the US rate leads from the start";
            }
        }
    }
}

// One call's figures case does not leak into the next, and after a silence of a few seconds the
// next call's rate is found afresh: the same call twice, 3 s apart; a 45.45 call and a 50 bit/s one
// (1.5 and 2 stop bits). A pause of a second keeps the rate.
TEST(TtyReceiverLive, EachCallStartsClean)
{
    const Sound once = minimodem(kNumberCall);
    ASSERT_EQ(once.rate, kRate);
    const std::string twice = std::string(kNumberCall) + kNumberCall;
    for (const double pause : {3.0, 1.0}) {
        Sound sound = once;
        appendSilence(sound, pause);
        append(sound, once);
        const Heard heard = listen(sound, {});
        EXPECT_EQ(heard.text.toStdString(), twice) << pause << " s apart";
        const std::vector<double> rates = pause > 2 ? std::vector<double>{45.45, 45.45} : std::vector<double>{45.45};
        EXPECT_EQ(heard.rates, rates) << pause << " s apart";
    }

    for (const double stopBits : {1.5, 2.0}) {
        const Sound fifty = minimodem(kNumberCall, stopBits);
        ASSERT_EQ(fifty.rate, kRate);
        Sound both = once;
        appendSilence(both, 3);
        append(both, fifty);
        const Heard heard = listen(both, {});
        EXPECT_EQ(heard.text.toStdString(), twice) << stopBits << " stop bits";
        EXPECT_EQ(heard.rates, (std::vector<double>{45.45, 50})) << stopBits << " stop bits";
        EXPECT_EQ(heard.corrections, 0) << stopBits << " stop bits";
    }
}

// A 50 bit/s caller read live without the rate given: every character right and shown in time, at
// the rate leading then, and nothing to put right: each character is weighed at both rates before
// it is shown, and the codes shown at 45.45 (the shift that opens the call) stand when 50 leads.
TEST(TtyReceiverLive, HearsFiftyBaudCallers)
{
    for (const double stopBits : {1.5, 2.0}) {
        const Sound sound = minimodem(kNumberCall, stopBits);
        ASSERT_EQ(sound.rate, kRate);
        for (const std::size_t block : {std::size_t(80), std::size_t(333)}) {
            const Heard heard = listen(sound, {}, block);
            EXPECT_EQ(heard.text.toStdString(), kNumberCall) << stopBits << " stop bits";
            EXPECT_EQ(heard.rates, std::vector<double>{50}) << stopBits << " stop bits";
            EXPECT_EQ(lateCharacters(heard, 50, stopBits, block), 0) << stopBits << " stop bits, blocks of " << block;
            EXPECT_EQ(heard.corrections, 0) << stopBits << " stop bits";
        }
    }
}

// A letter typed alone, the carrier held on for a second after it or dropped at once: shown within
// 150 ms after its last stop bit, not when the carrier ends; at either rate, found or fixed.
TEST(TtyReceiverLive, ShowsALoneLetterAtOnce)
{
    const struct {
        double bitsPerSecond;
        TtyBitRate bitRate;
    } rates[] = {{45.45, TtyBitRate::Either}, {45.45, TtyBitRate::Us45}, {50, TtyBitRate::Fifty}};
    for (const auto &r : rates) {
        for (const double holdSeconds : {0.0, 1.0}) {
            // Silence, a little mark, LTRS-free "A" (letters is where a call begins), mark held, silence.
            Sound sound;
            sound.rate = kRate;
            appendSilence(sound, 0.5);
            const double bit = kRate / r.bitsPerSecond;
            std::vector<bool> bits(3, true);
            bits.push_back(false);
            for (int i = 0; i < 5; ++i)
                bits.push_back(((0x03 >> i) & 1) != 0);
            const std::size_t stopEnd = static_cast<std::size_t>((static_cast<double>(bits.size()) + 1.5) * bit);
            const std::size_t length = stopEnd + static_cast<std::size_t>(holdSeconds * kRate);
            double phase = 0;
            const std::size_t lead = sound.samples.size();
            for (std::size_t i = 0; i < length; ++i) {
                const std::size_t index = static_cast<std::size_t>(static_cast<double>(i) / bit);
                phase += 2 * std::numbers::pi * (index >= bits.size() || bits[index] ? 1400 : 1800) / kRate;
                sound.samples.push_back(static_cast<float>(0.3 * std::sin(phase)));
            }
            appendSilence(sound, 3);
            const Heard heard = listen(sound, {r.bitRate});
            ASSERT_EQ(heard.text.toStdString(), "A") << r.bitsPerSecond << ", held " << holdSeconds << " s";
            const std::int64_t lastStopBit = static_cast<std::int64_t>(lead + stopEnd);
            EXPECT_LE(heard.shownAt[0] - lastStopBit, static_cast<std::int64_t>(0.150 * kRate) + 80)
                << r.bitsPerSecond << ", held " << holdSeconds << " s";
        }
    }
}

// What lies under the tones does not end a call while it goes on: the call in noise, under DC and
// under hum reads live as exactly as it does clean.
TEST(TtyReceiverLive, KeepsTheCallOnAPoorLine)
{
    const Sound clean = minimodem(kNumberCall);
    ASSERT_EQ(clean.rate, kRate);
    double power = 0;
    for (const float s : clean.samples)
        power += double(s) * s;
    power /= static_cast<double>(clean.samples.size());
    const struct {
        const char *name;
        double snrDb, dc, hum; // DC and 60 Hz hum as multiples of the tones' amplitude
    } lines[] = {{"white noise 0 dB", 0, 0, 0}, {"DC", 99, 2, 0}, {"hum", 99, 0, 2}, {"all three", 3, 1, 1.5}};
    for (const auto &line : lines) {
        Sound sound = clean;
        appendSilence(sound, 1);
        std::mt19937_64 random(7);
        std::normal_distribution<double> noise(0, std::sqrt(power / std::pow(10.0, line.snrDb / 10)));
        // A quarter of the recording's level, so that all of it stays within 16-bit full scale.
        const double amplitude = std::sqrt(2 * power) / 4;
        for (std::size_t i = 0; i < sound.samples.size(); ++i) {
            const double added = line.snrDb < 99 ? noise(random) : 0.0;
            const double hum = std::sin(2 * std::numbers::pi * 60 * static_cast<double>(i) / kRate);
            sound.samples[i] =
                static_cast<float>((sound.samples[i] + added) / 4 + amplitude * (line.dc + line.hum * hum));
        }
        const Heard heard = listen(sound, {});
        EXPECT_EQ(heard.text.toStdString(), kNumberCall) << line.name;
    }
}

// The carrier watch that ends calls: on through the whole of a call, whatever lies under the tones;
// never on for what lies there alone.
TEST(TtyCarrierWatch, FollowsTheTonesAlone)
{
    const Sound call = minimodem(kNumberCall);
    ASSERT_EQ(call.rate, kRate);
    // minimodem holds the carrier from its first sample to its last, at full scale.
    const std::size_t length = call.samples.size();
    constexpr double kTone = 1.0;
    const struct {
        const char *name;
        double snrDb, dc, hum; // noise against the tones; DC and 60 Hz hum as multiples of their amplitude
    } lines[] = {{"white noise -3 dB", -3, 0, 0}, {"DC", 99, 4, 0}, {"hum", 99, 0, 4}, {"all three", 0, 1, 2}};
    for (const auto &line : lines) {
        for (const bool withCall : {true, false}) {
            std::mt19937_64 random(11);
            std::normal_distribution<double> noise(0, kTone / std::sqrt(2 * std::pow(10.0, line.snrDb / 10)));
            TtyCarrierWatch watch(kRate);
            int windows = 0, on = 0;
            for (std::size_t i = 0; i < length; ++i) {
                const double hum = std::sin(2 * std::numbers::pi * 60 * static_cast<double>(i) / kRate);
                const double added = (line.snrDb < 99 ? noise(random) : 0.0) + kTone * (line.dc + line.hum * hum);
                const float sample = static_cast<float>((withCall ? call.samples[i] : 0.0f) + added) / 8;
                if (!watch.Hear(&sample, 1, 1))
                    continue;
                ++windows;
                on += watch.Carrier() ? 1 : 0;
            }
            EXPECT_EQ(on, withCall ? windows : 0) << line.name << (withCall ? ", a call" : ", alone");
        }
    }
}

// Codes sent in bursts of carrier with silence between them, at 45.45 bit/s, 1.5 stop bits.
Sound bursts(const std::vector<std::vector<std::uint8_t>> &codes, double silenceSeconds)
{
    Sound sound;
    sound.rate = kRate;
    const double bit = kRate / 45.45;
    for (const std::vector<std::uint8_t> &burst : codes) {
        appendSilence(sound, silenceSeconds);
        std::vector<bool> bits(10, true); // a little mark before the first start bit
        for (const std::uint8_t code : burst) {
            bits.push_back(false);
            for (int i = 0; i < 5; ++i)
                bits.push_back(((code >> i) & 1) != 0);
            bits.push_back(true);
        }
        double phase = 0;
        const std::size_t length = static_cast<std::size_t>(static_cast<double>(bits.size()) * bit + bit / 2);
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t index = std::min(bits.size() - 1, static_cast<std::size_t>(static_cast<double>(i) / bit));
            phase += 2 * std::numbers::pi * (bits[index] ? 1400 : 1800) / kRate;
            sound.samples.push_back(static_cast<float>(0.3 * std::sin(phase)));
        }
    }
    appendSilence(sound, silenceSeconds);
    return sound;
}

// The case lasts while the carrier does: a short dropout keeps it, a carrier off for longer ends
// the call and the case goes back to letters.
TEST(TtyReceiverLive, TheCaseEndsWithTheCarrier)
{
    // FIGS 1 2, then 3 with no shift before it.
    const std::vector<std::vector<std::uint8_t>> codes{{0x1B, 0x17, 0x13}, {0x01}};
    const struct {
        double silence;
        const char *printed;
    } cases[] = {{0.1, "123"}, {1.0, "12E"}};
    for (const auto &c : cases) {
        const Heard heard = listen(bursts(codes, c.silence), {TtyBitRate::Us45});
        EXPECT_EQ(heard.text.toStdString(), c.printed) << c.silence << " s of silence";
    }
}

// Listening stopped right after a short call: the characters held while the rate was found are
// shown, not lost.
TEST(TtyReceiverLive, StoppingShowsWhatWasHeld)
{
    Sound sound = bursts({{0x1F, 0x1A, 0x03}}, 0.2);
    sound.samples.resize(sound.samples.size() - static_cast<std::size_t>(0.2 * kRate)); // stopped at once
    const Heard heard = listen(sound, {});
    EXPECT_EQ(heard.text.toStdString(), "GA");
    EXPECT_EQ(heard.rates, std::vector<double>{45.45});
}

// The case after a space in figures, decided at once: unshift on space until the sender shows it
// keeps the case (a LTRS where that rule already gave letters), the case back to letters when the
// carrier ends, what was learnt of the sender kept.
TEST(BaudotTextAtOnce, DecidesTheCaseAfterASpaceAtOnce)
{
    constexpr std::uint8_t kEnd = 0xFF; // the carrier ended
    const struct {
        const char *name;
        std::vector<std::uint8_t> codes;
        const char *printed;
    } cases[] = {
        {"unshift on space", {0x1B, 0x17, 0x04, 0x03, 0x04, 0x1B, 0x13}, "1 A 2"},
        {"keeping the case: the first group after a space reads as letters, later ones right",
         {0x1B, 0x17, 0x04, 0x13, 0x04, 0x1F, 0x03, 0x04, 0x1B, 0x17, 0x04, 0x13, 0x04, 0x1F, 0x03},
         "1 W A 1 2 A"},
        {"FIGS after the space confirms unshift on space", {0x1B, 0x17, 0x04, 0x1B, 0x13, 0x04, 0x03}, "1 2 A"},
        {"the carrier ends: back to letters", {0x1B, 0x17, kEnd, 0x17}, "1Q"},
        {"a shift that opens the next burst teaches nothing",
         {0x1B, 0x17, 0x04, kEnd, 0x1F, 0x03, 0x1B, 0x17, 0x04, 0x13},
         "1 A1 W"},
        {"what was learnt outlives the carrier",
         {0x1B, 0x17, 0x04, 0x1F, 0x03, kEnd, 0x1B, 0x17, 0x04, 0x13},
         "1 A1 2"},
    };
    for (const auto &c : cases) {
        BaudotText printer(BaudotSpaceCase::AtOnce);
        QString text;
        std::vector<std::int64_t> at;
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            if (c.codes[i] == kEnd)
                printer.CarrierEnded(text, at);
            else
                printer.Receive(c.codes[i], static_cast<std::int64_t>(i), text, at);
        }
        EXPECT_EQ(text.toStdString(), c.printed) << c.name;
        EXPECT_EQ(static_cast<qsizetype>(at.size()), text.size()) << c.name;
    }
}

} // namespace

namespace {

// What a recording's receiver gives, all of it, and the counts.
struct Reading {
    QString text;
    std::vector<std::int64_t> at;
    std::vector<double> rates;
    int characters = 0;
    int framingErrors = 0;
    double bitsPerSecond = 0;
    bool operator==(const Reading &) const = default;
};

void take(Reading &reading, TtyReceived &out)
{
    reading.text += out.text;
    reading.at.insert(reading.at.end(), out.at.begin(), out.at.end());
    if (out.rateFound > 0)
        reading.rates.push_back(out.rateFound);
    out = {};
}

void finish(Reading &reading, TtyReceiver &receiver)
{
    TtyReceived out;
    receiver.Finish(out);
    take(reading, out);
    reading.characters = receiver.Characters();
    reading.framingErrors = receiver.FramingErrors();
    reading.bitsPerSecond = receiver.BitsPerSecond();
}

// The pieces a recording is cut into: uneven, so that blocks run across them.
std::vector<std::size_t> pieces(std::size_t total, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(1, 9000);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < total;) {
        cuts.push_back(std::min(size(random), total - at));
        at += cuts.back();
    }
    return cuts;
}

template <typename Sample>
Reading fedWhole(const std::vector<Sample> &samples, std::size_t stride, int rate, TtyReceiverSettings settings,
                 const std::vector<std::size_t> &cuts)
{
    TtyReceiver receiver(rate, settings);
    Reading reading;
    TtyReceived out;
    std::size_t at = 0;
    for (const std::size_t count : cuts) {
        receiver.Feed(samples.data() + at * stride, count, stride, out);
        take(reading, out);
        at += count;
    }
    finish(reading, receiver);
    return reading;
}

// Every piece mixed first, then every piece heard, as a reader that mixes ahead does.
template <typename Sample>
Reading mixedAhead(const std::vector<Sample> &samples, std::size_t stride, int rate, TtyReceiverSettings settings,
                   const std::vector<std::size_t> &cuts)
{
    TtyReceiver receiver(rate, settings);
    std::vector<std::vector<TtyBlockSums>> mixed(cuts.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        receiver.Mix(samples.data() + at * stride, cuts[i], stride, mixed[i]);
        at += cuts[i];
    }
    Reading reading;
    TtyReceived out;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        receiver.Hear(mixed[i].data(), mixed[i].size(), cuts[i], out);
        take(reading, out);
    }
    finish(reading, receiver);
    return reading;
}

} // namespace

// A recording read in two halves, all its sound mixed before any of it is heard, reads exactly as
// fed whole: the same text at the same samples, the same rates found, counts and garbled characters,
// for 16-bit and float samples, one channel or the first of two, the rate found or fixed.
TEST(TtyReceiverInTwoHalves, MixedAheadReadsAsFedWhole)
{
    Sound twoCalls = ours(QStringLiteral("FIRST CALL 123 GA"));
    appendSilence(twoCalls, 3);
    append(twoCalls, minimodem("SECOND CALL AT FIFTY 45 SK", 1.5));
    Sound noisy = minimodem(kNumberCall);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.25f);
    for (float &sample : noisy.samples)
        sample += noise(random);
    struct Case {
        const char *name;
        const Sound &sound;
        TtyBitRate bitRate;
    } cases[] = {
        {"two calls, the rate found for each", twoCalls, TtyBitRate::Either},
        {"two calls at the US rate", twoCalls, TtyBitRate::Us45},
        {"a noisy call", noisy, TtyBitRate::Either},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.sound.samples.size(), 8000u);
        TtyReceiverSettings settings;
        settings.bitRate = c.bitRate;
        const std::vector<std::size_t> cuts = pieces(c.sound.samples.size(), 11);
        std::vector<std::int16_t> whole16(c.sound.samples.size());
        std::transform(c.sound.samples.begin(), c.sound.samples.end(), whole16.begin(), [](float s) {
            return static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
        });
        // The first of two channels: the second one holds other sound.
        std::vector<float> stereo;
        for (const float s : c.sound.samples) {
            stereo.push_back(s);
            stereo.push_back(-0.5f * s + 0.1f);
        }

        const Reading fed16 = fedWhole(whole16, 1, c.sound.rate, settings, cuts);
        EXPECT_FALSE(fed16.text.isEmpty());
        EXPECT_TRUE(mixedAhead(whole16, 1, c.sound.rate, settings, cuts) == fed16);
        const Reading fedFloat = fedWhole(c.sound.samples, 1, c.sound.rate, settings, cuts);
        EXPECT_TRUE(mixedAhead(c.sound.samples, 1, c.sound.rate, settings, cuts) == fedFloat);
        const Reading fedStereo = fedWhole(stereo, 2, c.sound.rate, settings, cuts);
        EXPECT_TRUE(mixedAhead(stereo, 2, c.sound.rate, settings, cuts) == fedStereo);
        EXPECT_EQ(fedStereo.text, fedFloat.text);
    }
}
