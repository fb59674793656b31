// The TTY decoder reads what TTY transmitters send: our recordings, minimodem's, a V.18 modem's and
// a synthesiser's with the timing and tones real TTYs allow, at several rates and encodings, with
// silence, noise and a second channel around them. Every recording is made while the test runs.
#include "modem/BaudotText.h"
#include "SoundFiles.h"
#include "SpawnedProcess.h"
#include "modem/PromptSequencer.h"
#include "modem/TtyDemodulator.h"
#include "conversion/TtyRecordingInParts.h"
#include "conversion/TtyRecordingReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <vector>

namespace {

QString programFolder()
{
    return qEnvironmentVariable("QUILLSONG_PROGRAM_DIR");
}

// Forked through the C library, where ThreadSanitizer follows it: QProcess's child borrows our
// memory (clone with CLONE_VM), and after one the sanitizer no longer sees this thread's locks.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    std::vector<std::string> argv{QFile::encodeName(program).toStdString()};
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    testsupport::SpawnOptions options;
    options.input = input.toStdString();
    options.output = testsupport::Stream::Discarded;
    const testsupport::ChildEnd end = testsupport::Run(argv, options);
    if (end.ended && end.exitCode == 0)
        return true;
    std::cerr << argv.front() << " failed: " << end.err << '\n';
    return false;
}

// A TTY transmitter with the freedoms real ones take: tones a few percent off, 1.5 or 2 stop bits,
// idle mark between characters, no carrier before the first start bit.
struct Transmitter {
    int rate = 8000;
    double markHz = 1400, spaceHz = 1800;
    double stopBits = 2, idleBits = 0, leadInBits = 0;
    double bitsPerSecond = 45.45;
};

Sound transmit(const Transmitter &tx, const std::vector<std::uint8_t> &codes)
{
    std::vector<std::pair<bool, double>> bits; // mark?, length in bits
    if (tx.leadInBits > 0)
        bits.push_back({true, tx.leadInBits});
    for (const std::uint8_t code : codes) {
        bits.push_back({false, 1});
        for (int i = 0; i < 5; ++i)
            bits.push_back({((code >> i) & 1) != 0, 1});
        bits.push_back({true, tx.stopBits + tx.idleBits});
    }
    Sound sound;
    sound.rate = tx.rate;
    const double samplesPerBit = tx.rate / tx.bitsPerSecond;
    double phase = 0, end = 0;
    size_t at = 0;
    for (const auto &[mark, length] : bits) {
        end += length * samplesPerBit;
        for (; at < static_cast<size_t>(std::llround(end)); ++at) {
            sound.samples.push_back(static_cast<float>(0.3 * std::sin(phase)));
            phase += 2 * std::numbers::pi * (mark ? tx.markHz : tx.spaceHz) / tx.rate;
        }
    }
    return sound;
}

// Changes made to a recording on its way to the decoder.
enum class Change { None, MuLaw, ALaw, Float, SilenceAndNoise, Noise3dB, Noise0dB, SecondChannel };

double soundingPower(const Sound &sound)
{
    double power = 0;
    size_t count = 0;
    for (const float s : sound.samples)
        if (std::fabs(s) > 1e-4f) {
            power += double(s) * s;
            ++count;
        }
    return count > 0 ? power / static_cast<double>(count) : 0;
}

void addNoise(std::vector<float> &samples, double deviation, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0, deviation);
    for (float &s : samples)
        s = static_cast<float>(s + gauss(random));
}

bool change(const QString &path, Change how)
{
    if (how == Change::None)
        return true;
    Sound sound = ReadSound(path);
    if (sound.rate == 0)
        return false;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const double power = soundingPower(sound);
    switch (how) {
    case Change::None:
        break;
    case Change::MuLaw:
        format = SF_FORMAT_WAV | SF_FORMAT_ULAW;
        break;
    case Change::ALaw:
        format = SF_FORMAT_WAV | SF_FORMAT_ALAW;
        break;
    case Change::Float:
        format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        break;
    case Change::SilenceAndNoise: {
        // Two seconds of silence before, a second and a half of noise after, 20 dB under the signal.
        std::vector<float> tail(static_cast<size_t>(sound.rate * 3 / 2), 0.0f);
        addNoise(tail, std::sqrt(power / 100), 7);
        sound.samples.insert(sound.samples.begin(), static_cast<size_t>(sound.rate) * 2, 0.0f);
        sound.samples.insert(sound.samples.end(), tail.begin(), tail.end());
        break;
    }
    case Change::Noise3dB:
    case Change::Noise0dB:
        addNoise(sound.samples, std::sqrt(power / std::pow(10.0, (how == Change::Noise3dB ? 3 : 0) / 10.0)), 15);
        format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        break;
    case Change::SecondChannel: {
        // The second channel holds loud noise; only the first is heard.
        std::vector<float> noise(sound.samples.size());
        addNoise(noise, 0.3, 3);
        std::vector<float> both;
        for (size_t i = 0; i < sound.samples.size(); ++i) {
            both.push_back(sound.samples[i]);
            both.push_back(noise[i]);
        }
        sound.samples = both;
        sound.channels = 2;
        break;
    }
    }
    return WriteSound(path, sound, format);
}

// minimodem's US mode sends two stop bits; MinimodemOneStopBit sends one, as some TTYs do.
enum class Maker { Ours, Minimodem, MinimodemOneStopBit, V18, Synthesiser };

struct Recording {
    const char *name;
    Maker maker;
    int rate;
    const char *text;     // as typed (ours) or as sent (the others)
    const char *expected; // what a TTY prints; null: the New Text of `text`
    Change change = Change::None;
    Transmitter synthesiser = {};
};

class Makers {
public:
    // Writes the recording into `path`; false when that failed.
    bool make(const Recording &r, const QString &path)
    {
        const QString text = QString::fromUtf8(r.text);
        switch (r.maker) {
        case Maker::Ours:
            return ours(r.rate, text, path);
        case Maker::Minimodem:
        case Maker::MinimodemOneStopBit: {
            QStringList arguments{QStringLiteral("--tx"),  QStringLiteral("tdd"), QStringLiteral("-R"),
                                  QString::number(r.rate), QStringLiteral("-f"),  path};
            if (r.maker == Maker::MinimodemOneStopBit)
                arguments << QStringLiteral("--stopbits") << QStringLiteral("1.0");
            return run(QStringLiteral("minimodem"), arguments, text.toUtf8());
        }
        case Maker::V18:
            return run(qEnvironmentVariable("QUILLSONG_V18"),
                       {QStringLiteral("tx"), text, path, QString::number(r.rate)});
        case Maker::Synthesiser: {
            std::vector<std::uint8_t> codes;
            for (const QString &code : text.split(QLatin1Char(' ')))
                codes.push_back(static_cast<std::uint8_t>(code.toUInt(nullptr, 16)));
            return WriteSound(path, transmit(r.synthesiser, codes), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        }
        }
        return false;
    }

private:
    // The converter at the rate of the shipped prompts; at other rates a prompt set made for that
    // rate by the synthesiser the build runs, joined by knotwell as the converter would.
    bool ours(int rate, const QString &text, const QString &path)
    {
        if (rate == 8000)
            return run(programFolder() + QStringLiteral("/quillsong-convert"),
                       {QStringLiteral("-o"), path, QStringLiteral("--"), text});
        if (!m_prompts.count(rate)) {
            m_prompts[rate] = m_folder.filePath(QStringLiteral("prompts-%1").arg(rate));
            if (!run(qEnvironmentVariable("QUILLSONG_PROMPT_SYNTH"),
                     {QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--output"), m_prompts[rate]}))
                return false;
        }
        QStringList arguments;
        for (const QString &prompt : BuildPromptList(text).Prompts)
            arguments << QDir(m_prompts[rate]).filePath(prompt);
        arguments << path;
        return run(programFolder() + QStringLiteral("/knotwell"), arguments);
    }

    QTemporaryDir m_folder;
    std::map<int, QString> m_prompts;
};

const char kPangram[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";

class TtyRecordingTest : public ::testing::TestWithParam<Recording> {
protected:
    static Makers &makers()
    {
        static Makers shared;
        return shared;
    }
};

TEST_P(TtyRecordingTest, ReadsExactly)
{
    const Recording &r = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("recording.wav"));
    ASSERT_TRUE(makers().make(r, path)) << r.name;
    ASSERT_TRUE(change(path, r.change)) << r.name;
    const QString expected =
        r.expected != nullptr ? QString::fromUtf8(r.expected) : BuildPromptList(QString::fromUtf8(r.text)).NewText;

    double lastShare = -1;
    QString pieces;
    TtyReadCallbacks callbacks;
    callbacks.progress = [&](double share) {
        EXPECT_GE(share, lastShare);
        lastShare = share;
        return true;
    };
    callbacks.text = [&](const QString &piece) { pieces += piece; };
    const TtyReading reading = ReadTtyRecording(path, callbacks);
    EXPECT_EQ(reading.status, TtyReadStatus::Read) << TtyReadProblem(reading, path).toStdString();
    EXPECT_EQ(reading.text.toStdString(), expected.toStdString());
    EXPECT_EQ(reading.framingErrors, 0);
    EXPECT_EQ(pieces, reading.text);
    EXPECT_EQ(lastShare, 1.0);
}

// A case's name as a test name: letters and digits, the rest underscores.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

const Recording kRecordings[] = {
    Recording{"ours 8k letters", Maker::Ours, 8000, "hello world", nullptr},
    Recording{"ours 16k both shifts", Maker::Ours, 16000, "Call 555-1234 now, ext 7", nullptr},
    Recording{"ours 48k blank and punctuation", Maker::Ours, 48000, "A1B2C3 ~X (yes) $5.00!", nullptr},
    Recording{"ours 8k mu-law", Maker::Ours, 8000, "What?! #1 'Q' \"quote\" a:b 1/2 & 3;4", nullptr, Change::MuLaw},
    Recording{"ours 16k A-law", Maker::Ours, 16000, "GA or SK", nullptr, Change::ALaw},
    Recording{"ours 48k float", Maker::Ours, 48000, "ROOM 12", nullptr, Change::Float},
    Recording{"ours silence before noise after", Maker::Ours, 8000, "GA SK 73", nullptr, Change::SilenceAndNoise},
    Recording{"ours noisy 3 dB", Maker::Ours, 8000, kPangram, nullptr, Change::Noise3dB},
    Recording{"ours noisy 0 dB mixed", Maker::Ours, 8000, "Call 555-1234 at 9:30, OK?", nullptr, Change::Noise0dB},
    Recording{"ours starting with the blank code", Maker::Ours, 8000, "~a~", nullptr},
    Recording{"ours second channel", Maker::Ours, 16000, "LEFT ONLY", nullptr, Change::SecondChannel},
    Recording{"minimodem 8k CR LF and unshift on space", Maker::Minimodem, 8000, "CALL 555-1234\r\nROOM 12 AT 9:30",
              "CALL 555-1234\r\nROOM 12 AT 9:30"},
    Recording{"minimodem 16k", Maker::Minimodem, 16000, "HELLO 123 GA", "HELLO 123 GA"},
    Recording{"minimodem 48k mu-law", Maker::Minimodem, 48000, "LINE ONE\r\nLINE 2\r\n", "LINE ONE\r\nLINE 2\r\n",
              Change::MuLaw},
    Recording{"minimodem 48k noisy 3 dB", Maker::Minimodem, 48000, kPangram, kPangram, Change::Noise3dB},
    Recording{"minimodem 8k silence before noise after", Maker::Minimodem, 8000, "IT COSTS $5.00! OK?",
              "IT COSTS $5.00! OK?", Change::SilenceAndNoise},
    // Its characters follow one another about as soon as those of a 50 bit/s call sent back to back.
    Recording{"minimodem 44.1k one stop bit", Maker::MinimodemOneStopBit, 44100, "KT GA", "KT GA"},
    Recording{"V.18 8k", Maker::V18, 8000, "CALL 555 1234 AT 9:30\r\nOK 1 2 A", "CALL 555 1234 AT 9:30\r\nOK 1 2 A"},
    Recording{"V.18 48k", Maker::V18, 48000, "HELLO 123 GA", "HELLO 123 GA"},
    // LTRS H E L L O SPACE FIGS 1 2: 1.5 stop bits, idle mark between, tones 3 % low.
    Recording{"tones 3 percent low, 1.5 stop bits, idle", Maker::Synthesiser, 11025, "1F 14 01 12 12 18 04 1B 17 13",
              "HELLO 12", Change::None, Transmitter{11025, 1358, 1746, 1.5, 3.3, 0}},
    Recording{"tones 3 percent high, 2 stop bits, back to back", Maker::Synthesiser, 22050,
              "1F 14 01 12 12 18 04 1B 17 13", "HELLO 12", Change::None, Transmitter{22050, 1442, 1854, 2, 0, 0}},
    Recording{"1.5 stop bits and a lead-in at 44.1k", Maker::Synthesiser, 44100, "1F 07 13 04 1B 08 02 05 1F 0F",
              "UW \r\n\aK", Change::None, Transmitter{44100, 1400, 1800, 1.5, 0, 5}}};

INSTANTIATE_TEST_SUITE_P(Recordings, TtyRecordingTest, ::testing::ValuesIn(kRecordings), caseName<Recording>);

// The demodulator hears a 16-bit sample exactly as the float value / 32768, and a value that is not
// finite as silence, whatever the rate (tones from a table or turned block by block), the channel
// layout and the pieces the sound comes in: characters, garbled ones and their start samples alike.
TEST(TtyDemodulator, HearsSixteenBitSamplesAsTheirFloats)
{
    const std::vector<std::uint8_t> codes{0x1F, 0x14, 0x01, 0x0C, 0x0C, 0x18, 0x04, 0x1B, 0x17, 0x13, 0x01, 0x1F, 0x10};
    for (const int rate : {4000, 8000, 11025, 17389, 44100, 48000}) {
        for (const std::size_t channels : {std::size_t(1), std::size_t(2)}) {
            // A noisy line, so that the sums decide close calls and some characters come garbled.
            Sound sound = transmit(Transmitter{rate, 1400, 1800, 2, 0.5, 3}, codes);
            addNoise(sound.samples, 0.3, static_cast<unsigned>(rate));
            std::vector<std::int16_t> whole(sound.samples.size() * channels);
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const float s = sound.samples[i / channels] * (i % channels == 0 ? 1.0f : -0.5f);
                whole[i] = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
            }
            std::vector<float> floats(whole.size()), silenced(whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i)
                floats[i] = silenced[i] = static_cast<float>(whole[i]) / 32768.0f;
            // Every 1000th sample of the first channel silent: zero in one copy, not finite in the other.
            for (std::size_t i = 0; i < floats.size(); i += 1000 * channels) {
                floats[i] = 0.0f;
                silenced[i] =
                    i % 2000 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
                whole[i] = 0;
            }
            const auto hear = [&](const auto &samples, std::size_t piece) {
                TtyDemodulator demodulator(rate);
                std::vector<TtyDemodulator::Frame> frames;
                const std::size_t frameCount = samples.size() / channels;
                for (std::size_t at = 0; at < frameCount; at += piece)
                    demodulator.Feed(samples.data() + at * channels, std::min(piece, frameCount - at), channels,
                                     frames);
                return frames;
            };
            const auto expected = hear(floats, 4096);
            ASSERT_GE(expected.size(), codes.size() - 2) << rate << " Hz";
            const std::pair<const char *, std::vector<TtyDemodulator::Frame>> heard[] = {
                {"16-bit", hear(whole, 4096)},
                {"16-bit in odd pieces", hear(whole, 777)},
                {"not finite", hear(silenced, 4096)},
                {"not finite in odd pieces", hear(silenced, 333)},
            };
            for (const auto &[name, frames] : heard) {
                ASSERT_EQ(frames.size(), expected.size()) << name << ", " << rate << " Hz, " << channels << " channels";
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    EXPECT_EQ(frames[i].code, expected[i].code) << name << ", " << rate << " Hz, character " << i;
                    EXPECT_EQ(frames[i].framingError, expected[i].framingError)
                        << name << ", " << rate << " Hz, character " << i;
                    EXPECT_EQ(frames[i].startSample, expected[i].startSample)
                        << name << ", " << rate << " Hz, character " << i;
                }
            }
        }
    }
}

// Codes as they arrive, and what a TTY prints; each case starts a new call.
TEST(BaudotText, FollowsTheShiftsAndBothKindsOfSender)
{
    struct Case {
        const char *name;
        std::vector<std::uint8_t> codes;
        const char *printed;
    };
    const Case cases[] = {
        {"letters from the start", {0x14, 0x06}, "HI"},
        {"figures and back", {0x1B, 0x17, 0x1F, 0x03}, "1A"},
        {"blank in both cases, line break, bell", {0x00, 0x1B, 0x00, 0x08, 0x02, 0x05}, "~~\r\n\a"},
        {"unshift on space: FIGS after the space tells", {0x1B, 0x17, 0x04, 0x1B, 0x13, 0x04, 0x03}, "1 2 A"},
        {"keeping the case: LTRS after the space tells", {0x1B, 0x17, 0x04, 0x13, 0x04, 0x1F, 0x03}, "1 2 A"},
        {"once told, later spaces follow the sender", {0x1B, 0x17, 0x04, 0x1F, 0x03, 0x1B, 0x13, 0x04, 0x13}, "1 A2 2"},
        {"nothing tells: unshift on space", {0x1B, 0x17, 0x04, 0x13}, "1 W"},
        {"a space in letters case holds nothing back", {0x14, 0x04, 0x06}, "H I"},
    };
    for (const Case &c : cases) {
        BaudotText printer;
        QString text;
        for (const std::uint8_t code : c.codes)
            printer.Receive(code, text);
        printer.Finish(text);
        EXPECT_EQ(text.toStdString(), c.printed) << c.name;
    }
}

// Each printed character comes with the time its start bit began, characters held back after a
// space in figures case (until the LTRS that shows the sender keeps the case) with their own.
TEST(TtyRecordingReader, TellsWhereEachCharacterBegan)
{
    // FIGS 1 SPACE 2 3 LTRS, after a lead-in of 20 bits of mark.
    const std::vector<std::uint8_t> codes{0x1B, 0x17, 0x04, 0x13, 0x01, 0x1F};
    for (const int rate : {8000, 48000}) {
        const Transmitter tx{rate, 1400, 1800, 1.5, 1, 20};
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("timed.wav"));
        ASSERT_TRUE(WriteSound(path, transmit(tx, codes), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        QString characters;
        std::vector<double> times;
        TtyReadCallbacks callbacks;
        callbacks.character = [&](QChar c, double seconds) {
            characters += c;
            times.push_back(seconds);
        };
        const TtyReading reading = ReadTtyRecording(path, callbacks);
        ASSERT_EQ(characters.toStdString(), "1 23") << rate;
        EXPECT_EQ(characters, reading.text);
        const double bit = 1 / 45.45, character = (1 + 5 + tx.stopBits + tx.idleBits) * bit;
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], tx.leadInBits * bit + static_cast<double>(i + 1) * character, 0.001)
                << rate << " Hz, " << i;
    }
}

TEST(TtyRecordingReader, StopsWhenAsked)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(run(QStringLiteral("minimodem"),
                    {QStringLiteral("--tx"), QStringLiteral("tdd"), QStringLiteral("-f"), path},
                    QByteArray(kPangram).repeated(4)));
    int calls = 0;
    TtyReadCallbacks callbacks;
    callbacks.progress = [&](double) { return ++calls < 3; };
    const TtyReading reading = ReadTtyRecording(path, callbacks);
    EXPECT_EQ(reading.status, TtyReadStatus::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_LT(reading.text.size(), 10);
}

TEST(TtyRecordingReader, RefusesWhatIsNoTtyRecording)
{
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("text.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a sound file at all");
    file.close();
    EXPECT_EQ(ReadTtyRecording(text).status, TtyReadStatus::NotSound);
    EXPECT_EQ(ReadTtyRecording(folder.path()).status, TtyReadStatus::NotSound);
    EXPECT_EQ(ReadTtyRecording(folder.filePath(QStringLiteral("missing.wav"))).status, TtyReadStatus::NotSound);

    // Sound, but no TTY in it: silence, noise, a steady tone between the two, the dial tone.
    Sound sound;
    sound.rate = 8000;
    sound.samples.assign(std::size_t{8000} * 3, 0.0f);
    const QString silence = folder.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(WriteSound(silence, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_EQ(ReadTtyRecording(silence).status, TtyReadStatus::NoCarrier);
    addNoise(sound.samples, 0.2, 11);
    const QString noise = folder.filePath(QStringLiteral("noise.wav"));
    ASSERT_TRUE(WriteSound(noise, sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    EXPECT_EQ(ReadTtyRecording(noise).status, TtyReadStatus::NoCarrier);
    for (size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] =
            static_cast<float>(0.2
                               * (std::sin(2 * std::numbers::pi * 350 * static_cast<double>(i) / 8000.0)
                                  + std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000.0)));
    const QString dialTone = folder.filePath(QStringLiteral("dial.wav"));
    ASSERT_TRUE(WriteSound(dialTone, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_EQ(ReadTtyRecording(dialTone).status, TtyReadStatus::NoCarrier);

    sound.rate = 2000;
    const QString slow = folder.filePath(QStringLiteral("slow.wav"));
    ASSERT_TRUE(WriteSound(slow, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const TtyReading reading = ReadTtyRecording(slow);
    EXPECT_EQ(reading.status, TtyReadStatus::BadRate);
    EXPECT_TRUE(TtyReadProblem(reading, slow).contains(QStringLiteral("2000 Hz")));
}

// Letters and spaces as a TTY sends them, after the LTRS that opens a call.
std::vector<std::uint8_t> lettersCodes(const char *text)
{
    static const std::uint8_t letters[26] = {0x03, 0x19, 0x0E, 0x09, 0x01, 0x0D, 0x1A, 0x14, 0x06,
                                             0x0B, 0x0F, 0x12, 0x1C, 0x0C, 0x18, 0x16, 0x17, 0x0A,
                                             0x05, 0x10, 0x07, 0x1E, 0x13, 0x1D, 0x15, 0x11};
    std::vector<std::uint8_t> codes{0x1F};
    for (const char *c = text; *c != 0; ++c)
        codes.push_back(*c == ' ' ? 0x04 : letters[*c - 'A']);
    return codes;
}

// White Gaussian noise limited to 300-3400 Hz by a windowed-sinc band-pass, `power` its mean square.
std::vector<float> bandNoise(std::size_t count, int rate, double power, unsigned seed)
{
    std::vector<float> white(count + 4096, 0.0f);
    addNoise(white, 1.0, seed);
    const int half = rate / 250; // taps either side: 4 ms
    std::vector<double> taps;
    for (int n = -half; n <= half; ++n) {
        const auto lowPass = [&](double hz) {
            return n == 0 ? 2 * hz / rate : std::sin(2 * std::numbers::pi * hz * n / rate) / (std::numbers::pi * n);
        };
        const double window = 0.54 + 0.46 * std::cos(std::numbers::pi * n / half);
        taps.push_back((lowPass(3400) - lowPass(300)) * window);
    }
    std::vector<float> out(count);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double y = 0;
        for (std::size_t t = 0; t < taps.size(); ++t)
            y += taps[t] * white[i + t];
        out[i] = static_cast<float>(y);
        sum += y * y;
    }
    const double scale = std::sqrt(power / (sum / static_cast<double>(count)));
    for (float &s : out)
        s = static_cast<float>(s * scale);
    return out;
}

double tone(double hz, std::size_t i, int rate)
{
    return std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
}

// A line as a telephone network or a sound card leaves it, with or without a TTY call on it. Levels
// are against the TTY tones (amplitude 0.3): signal-to-noise in dB, DC and hum as multiples.
struct Line {
    const char *name;
    int rate;
    const char *sent;        // letters and spaces; null: no call, only what the line adds
    double noiseDb = 99;     // white noise over the whole band of the file
    double bandNoiseDb = 99; // noise limited to 300-3400 Hz
    double dc = 0, hum = 0;  // DC and 60 Hz hum
    enum Extra { Nothing, Music, Dtmf, SpeechBursts } extra = Nothing;
    double bitsPerSecond = 45.45;
    double stopBits = 1.5;
    unsigned seed = 13; // of the noise
    int seconds = 4;    // of a line without a call
};

Sound lineSound(const Line &line)
{
    constexpr double kTone = 0.3;
    Sound sound;
    sound.rate = line.rate;
    if (line.sent != nullptr)
        sound = transmit(Transmitter{line.rate, 1400, 1800, line.stopBits, 0, 0, line.bitsPerSecond},
                         lettersCodes(line.sent));
    // Half a second of the line before the call and after it.
    const std::size_t lead = static_cast<std::size_t>(line.rate / 2);
    sound.samples.insert(sound.samples.begin(), lead, 0.0f);
    sound.samples.resize(sound.samples.size() + lead
                             + (line.sent == nullptr ? static_cast<std::size_t>(line.rate * line.seconds) : 0),
                         0.0f);
    const double power = kTone * kTone / 2;
    const std::size_t count = sound.samples.size();
    std::vector<double> extra(count, 0.0);
    std::mt19937 random(line.rate);
    switch (line.extra) {
    case Line::Nothing:
        break;
    case Line::Music: {
        // Notes of a few harmonics, a new one every 150 ms, over two octaves from 220 Hz.
        double hz = 220;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % static_cast<std::size_t>(line.rate * 0.15) == 0)
                hz = 220 * std::pow(2.0, static_cast<double>(random() % 25) / 12);
            for (int h = 1; h <= 4; ++h)
                extra[i] += kTone / h * tone(hz * h, i, line.rate);
        }
        break;
    }
    case Line::Dtmf: {
        // Every key, 70 ms on and 70 ms off.
        static const double rows[] = {697, 770, 852, 941}, columns[] = {1209, 1336, 1477, 1633};
        const std::size_t step = static_cast<std::size_t>(line.rate * 0.07);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t key = i / step;
            if (key % 2 == 0)
                extra[i] = kTone * (tone(rows[key / 2 % 4], i, line.rate) + tone(columns[key / 8 % 4], i, line.rate));
        }
        break;
    }
    case Line::SpeechBursts: {
        // Speech-band noise as loud as the tones, 200 ms on, 300 ms off.
        const std::vector<float> noise = bandNoise(count, line.rate, power * 2, 5);
        for (std::size_t i = 0; i < count; ++i)
            if (i % static_cast<std::size_t>(line.rate / 2) < static_cast<std::size_t>(line.rate / 5))
                extra[i] = noise[i];
        break;
    }
    }
    std::vector<float> banded;
    if (line.bandNoiseDb < 99)
        banded = bandNoise(count, line.rate, power / std::pow(10.0, line.bandNoiseDb / 10), line.seed);
    std::vector<float> white(count, 0.0f);
    if (line.noiseDb < 99)
        addNoise(white, std::sqrt(power / std::pow(10.0, line.noiseDb / 10)), line.seed);
    for (std::size_t i = 0; i < count; ++i)
        sound.samples[i] =
            static_cast<float>(sound.samples[i] + extra[i] + white[i] + (banded.empty() ? 0.0 : banded[i])
                               + kTone * (line.dc + line.hum * tone(60, i, line.rate)));
    return sound;
}

class LineConditionTest : public ::testing::TestWithParam<Line> { };

// What lies outside the telephone band neither hides the carrier nor makes one: each call is read
// exactly, and a line without one gives no character at all, not even a garbled one.
TEST_P(LineConditionTest, ReadsTheCallOrNothing)
{
    const Line &line = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.wav"));
    ASSERT_TRUE(WriteSound(path, lineSound(line), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const TtyReading reading = ReadTtyRecording(path);
    if (line.sent == nullptr) {
        EXPECT_EQ(reading.status, TtyReadStatus::NoCarrier)
            << reading.characters << " characters: " << reading.text.toStdString();
        return;
    }
    EXPECT_EQ(reading.status, TtyReadStatus::Read);
    EXPECT_EQ(reading.text.toStdString(), line.sent);
    EXPECT_EQ(reading.framingErrors, 0);
    EXPECT_EQ(reading.bitsPerSecond, line.bitsPerSecond);
}

const char kLetters[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG WHILE SIX FAT JUDGES WATCH";

const Line kLines[] = {
    Line{"band noise 0 dB 8k", 8000, kLetters, 99, 0}, Line{"band noise 0 dB 16k", 16000, kLetters, 99, 0},
    Line{"band noise 0 dB 48k", 48000, kLetters, 99, 0},
    // Lines whose noise just before the call makes a frame whose last bits fall on the call's
    // opening mark (or whose bits run on into its first character): not a character.
    Line{"band noise 0 dB 8k, a frame begun before the call", 8000, kLetters, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5,
         30},
    Line{"band noise 0 dB 8k, another frame begun before the call", 8000, kLetters, 99, 0, 0, 0, Line::Nothing, 45.45,
         1.5, 34},
    Line{"band noise 0 dB 16k, a frame begun before the call", 16000, kLetters, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5,
         39},
    Line{"band noise 0 dB 48k, a frame begun before the call", 48000, kLetters, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5,
         21},
    Line{"band noise 0 dB 16k, a frame begun in the noise ending on the call", 16000, kLetters, 99, 0, 0, 0,
         Line::Nothing, 45.45, 1.5, 67},
    // The noise just after a call, and the noise before one at 50 bit/s whose few windows seem to
    // turn the mark from one window to the next.
    Line{"band noise 0 dB 16k, a frame begun after the call", 16000, kLetters, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5,
         2},
    Line{"50 baud 1 stop bit band noise 0 dB 16k, another line", 16000, kLetters, 99, 0, 0, 0, Line::Nothing, 50, 1,
         69},
    Line{"white noise -1 dB 8k", 8000, kLetters, -1},
    Line{"white noise -1 dB 8k, another line", 8000, kLetters, -1, 99, 0, 0, Line::Nothing, 45.45, 1.5, 2},
    Line{"white noise -1 dB 8k, a third line", 8000, kLetters, -1, 99, 0, 0, Line::Nothing, 45.45, 1.5, 4},
    Line{"white noise 3 dB 16k", 16000, kLetters, 3}, Line{"white noise 0 dB 48k", 48000, kLetters, 0},
    Line{"white noise 3 dB 44k", 44100, kLetters, 3}, Line{"white noise -3 dB 48k", 48000, kLetters, -3},
    Line{"DC twice the tone 8k", 8000, kLetters, 99, 99, 2}, Line{"DC twice the tone 48k", 48000, kLetters, 99, 99, -2},
    Line{"hum twice the tone 8k", 8000, kLetters, 99, 99, 0, 2},
    Line{"hum twice the tone 48k", 48000, kLetters, 99, 99, 0, 2},
    Line{"hum, DC and band noise 3 dB 22k", 22050, kLetters, 99, 3, 1, 1.5},
    // 50 bit/s, as TTYs send outside the US: the rate is found on the opening of the call.
    Line{"50 baud 1 stop bit 8k", 8000, kLetters, 99, 99, 0, 0, Line::Nothing, 50, 1},
    Line{"50 baud 1.5 stop bits 48k", 48000, kLetters, 99, 99, 0, 0, Line::Nothing, 50, 1.5},
    Line{"50 baud 1 stop bit band noise 0 dB 16k", 16000, kLetters, 99, 0, 0, 0, Line::Nothing, 50, 1},
    Line{"50 baud 1.5 stop bits white noise 0 dB 44k", 44100, kLetters, 0, 99, 0, 0, Line::Nothing, 50, 1.5},
    Line{"50 baud hum and DC 22k", 22050, kLetters, 99, 99, 1.5, 2, Line::Nothing, 50, 1.5},
    Line{"50 baud one letter 8k", 8000, "A", 99, 99, 0, 0, Line::Nothing, 50, 1},
    Line{"45 baud 1 stop bit band noise 0 dB 8k", 8000, kLetters, 99, 0, 0, 0, Line::Nothing, 45.45, 1},
    Line{"45 baud one letter 48k", 48000, "A", 99, 99, 0, 0, Line::Nothing, 45.45, 2},
    Line{"white noise alone 8k", 8000, nullptr, 0}, Line{"white noise alone 48k", 48000, nullptr, 0},
    Line{"band noise alone 48k", 48000, nullptr, 99, 0},
    Line{"band noise alone a minute 16k", 16000, nullptr, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5, 1, 60},
    Line{"band noise alone a minute 48k", 48000, nullptr, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5, 2, 60},
    // Band noise whose tones hold a tenth of the band for a moment.
    Line{"band noise alone half a minute 48k", 48000, nullptr, 99, 0, 0, 0, Line::Nothing, 45.45, 1.5, 41, 30},
    Line{"DC and hum alone 48k", 48000, nullptr, 99, 99, 2, 2},
    Line{"music 8k", 8000, nullptr, 99, 99, 0, 0, Line::Music},
    Line{"music 48k", 48000, nullptr, 99, 99, 0, 0, Line::Music},
    Line{"DTMF 8k", 8000, nullptr, 99, 99, 0, 0, Line::Dtmf},
    Line{"DTMF 44k", 44100, nullptr, 99, 99, 0, 0, Line::Dtmf},
    // Keys near the mark and between the tones, in noise: damaged frames, heard faintly.
    Line{"DTMF in band noise 6 dB 48k", 48000, nullptr, 99, 6, 0, 0, Line::Dtmf, 45.45, 1.5, 2},
    // Keys switched on and off inside a frame heard faintly, in noise: a column tone near the mark
    // makes its bits, and the band beside the tones changes level from bit to bit.
    Line{"DTMF in band noise 6 dB 48k, a key inside a frame", 48000, nullptr, 99, 6, 0, 0, Line::Dtmf, 45.45, 1.5, 40},
    Line{"DTMF in band noise 3 dB 8k", 8000, nullptr, 99, 3, 0, 0, Line::Dtmf, 45.45, 1.5, 69},
    Line{"DTMF in band noise 0 dB 16k", 16000, nullptr, 99, 0, 0, 0, Line::Dtmf, 45.45, 1.5, 14},
    Line{"DTMF in band noise 0 dB 16k, the carrier seemingly on", 16000, nullptr, 99, 0, 0, 0, Line::Dtmf, 45.45, 1.5,
         54},
    Line{"DTMF in band noise 0 dB 48k", 48000, nullptr, 99, 0, 0, 0, Line::Dtmf, 45.45, 1.5, 5},
    Line{"speech-band bursts 8k", 8000, nullptr, 99, 99, 0, 0, Line::SpeechBursts},
    Line{"speech-band bursts 48k", 48000, nullptr, 99, 99, 0, 0, Line::SpeechBursts}};

INSTANTIATE_TEST_SUITE_P(Lines, LineConditionTest, ::testing::ValuesIn(kLines), caseName<Line>);

// What a telephone network does to a call on its way besides noise: speech codecs, echo, a
// transmitter's tones off, the call played faster or slower, automatic gain control, clipping, and
// some of those together, each put on the call by sox. Each condition lists the calls the receiver
// reads exactly through it; bench/line-conditions shows the rest beside the other receivers (not read
// exactly yet: GSM 06.10 on the mixed text, speed 4% down, tempo 3% down, echo 60 ms -6 dB on
// minimodem's call).
enum NetworkCall : unsigned { OursLetters = 1, OursMixed = 2, MinimodemLetters = 4, AllCalls = 7 };

struct NetworkCondition {
    const char *name;
    unsigned calls;              // NetworkCall bits
    const char *effects;         // sox's, on the call brought to a peak of -10 dBFS
    const char *codec = nullptr; // then through this codec and back: sox's type, "amr-nb", "al"
    int codecMode = -1;          // sox's -C for it, if any: AMR-NB 0 is 4.75 kbit/s, 7 is 12.2
    double tones = 1;            // minimodem's tones moved by this factor, its timing kept
};

const char kMixed[] = "Call 555-1234 at 9:30, room #12 (ask for Pat). It costs $5.00! OK? GA";

class NetworkConditionTest : public ::testing::TestWithParam<NetworkCondition> {
protected:
    // The call, made once for every condition: 8 kHz, with silence before it as a line gives.
    static QString call(NetworkCall which, double tones)
    {
        static QTemporaryDir folder;
        static std::map<std::pair<unsigned, double>, QString> made;
        const auto key = std::make_pair(static_cast<unsigned>(which), tones);
        if (made.count(key))
            return made[key];
        const QString bare = folder.filePath(QStringLiteral("bare.wav"));
        const QString path = folder.filePath(QStringLiteral("call-%1-%2.wav").arg(which).arg(tones));
        bool ok = false;
        if (which == MinimodemLetters) {
            QStringList options{QStringLiteral("--tx")};
            if (tones == 1)
                options << QStringLiteral("tdd");
            else
                options << QStringLiteral("--baudot") << QStringLiteral("-M") << QString::number(1400 * tones)
                        << QStringLiteral("-S") << QString::number(1800 * tones) << QStringLiteral("--stopbits")
                        << QStringLiteral("2.0") << QStringLiteral("45.45");
            ok = run(QStringLiteral("minimodem"),
                     options + QStringList{QStringLiteral("-R"), QStringLiteral("8000"), QStringLiteral("-f"), bare},
                     QByteArray(kLetters))
                && run(QStringLiteral("sox"),
                       {QStringLiteral("-R"), bare, path, QStringLiteral("pad"), QStringLiteral("0.15"),
                        QStringLiteral("0")});
        } else {
            ok = Makers().make(Recording{"", Maker::Ours, 8000, which == OursLetters ? kLetters : kMixed, nullptr},
                               path);
        }
        if (!ok)
            return {};
        return made[key] = path;
    }
};

// sox's words, from a string of them.
QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// sox in its repeatable mode: its dither the same on every run.
bool sox(const QStringList &arguments)
{
    return run(QStringLiteral("sox"), QStringList{QStringLiteral("-R")} + arguments);
}

TEST_P(NetworkConditionTest, ReadsExactly)
{
    const NetworkCondition &condition = GetParam();
    QTemporaryDir folder;
    for (const NetworkCall which : {OursLetters, OursMixed, MinimodemLetters}) {
        if ((condition.calls & which) == 0)
            continue;
        SCOPED_TRACE(which == OursLetters     ? "our letters"
                         : which == OursMixed ? "our mixed text"
                                              : "minimodem's letters");
        const QString in = call(which, condition.tones);
        ASSERT_FALSE(in.isEmpty());
        const QString path = folder.filePath(QStringLiteral("line-%1.wav").arg(which));
        const QStringList pcm = words("-e signed-integer -b 16");
        ASSERT_TRUE(sox(QStringList{in} + pcm + QStringList{path} + words("gain -n -10") + words(condition.effects)));
        if (condition.codec != nullptr) {
            // The network's rate and channel, which a raw G.711 file does not say.
            const QStringList coded{QStringLiteral("-t"),
                                    QString::fromUtf8(condition.codec),
                                    QStringLiteral("-r"),
                                    QStringLiteral("8000"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("1"),
                                    folder.filePath(QStringLiteral("line.coded"))};
            const QStringList mode = condition.codecMode >= 0
                ? QStringList{QStringLiteral("-C"), QString::number(condition.codecMode)}
                : QStringList{};
            ASSERT_TRUE(sox(QStringList{path} + mode + coded));
            ASSERT_TRUE(sox(coded + pcm + QStringList{path}));
        }
        const TtyReading reading = ReadTtyRecording(path);
        const std::string expected =
            which == OursMixed ? BuildPromptList(QString::fromUtf8(kMixed)).NewText.toStdString() : kLetters;
        EXPECT_EQ(reading.status, TtyReadStatus::Read);
        EXPECT_EQ(reading.text.toStdString(), expected);
        EXPECT_EQ(reading.framingErrors, 0);
        EXPECT_EQ(reading.bitsPerSecond, 45.45);
    }
}

const NetworkCondition kNetworkConditions[] = {
    NetworkCondition{"AMR-NB 12.2 kbit/s", AllCalls, "", "amr-nb", 7},
    NetworkCondition{"AMR-NB 4.75 kbit/s", AllCalls, "", "amr-nb", 0},
    // Its tones uneven, the space the weaker, the level dipping at changes of tone.
    NetworkCondition{"GSM 06.10", OursLetters | MinimodemLetters, "", "gsm"},
    NetworkCondition{"A-law", AllCalls, "", "al"},
    NetworkCondition{"mu-law", AllCalls, "", "ul"},
    // A hybrid's echo: the call again, some milliseconds later, 6 or 10 dB down (sox's decay is against
    // the call before its input gain).
    NetworkCondition{"echo 20 ms -6 dB", AllCalls, "echo 0.6 1 20 0.3"},
    NetworkCondition{"echo 40 ms -10 dB", AllCalls, "echo 0.6 1 40 0.19"},
    NetworkCondition{"echo 60 ms -6 dB", OursLetters | OursMixed, "echo 0.6 1 60 0.3"},
    NetworkCondition{"echo 60 ms -10 dB", AllCalls, "echo 0.6 1 60 0.19"},
    NetworkCondition{"tones 4 percent low", MinimodemLetters, "", nullptr, -1, 0.96},
    NetworkCondition{"tones 4 percent high", MinimodemLetters, "", nullptr, -1, 1.04},
    // Tones and bit rate off together.
    NetworkCondition{"speed 4 percent up", AllCalls, "speed 1.04"},
    NetworkCondition{"speed 3 percent down", AllCalls, "speed 0.97"},
    NetworkCondition{"speed 3 percent up", AllCalls, "speed 1.03"},
    // The bit rate alone, the tones kept: spliced.
    NetworkCondition{"tempo 3 percent up", AllCalls, "tempo 1.03"},
    // Fast attack, slower release: quiet sounds raised (-50 dB to -20), loud ones held near -6 dBFS.
    NetworkCondition{"AGC", AllCalls, "compand 0.002,0.3 -70,-70,-50,-20,0,-6 0 -70 0.002"},
    NetworkCondition{"clipped 12 dB over full scale", AllCalls, "gain -n 0 gain 12"},
    NetworkCondition{"echo 30 ms -6 dB and AMR-NB 12.2 kbit/s", AllCalls, "echo 0.6 1 30 0.3", "amr-nb", 7},
};

INSTANTIATE_TEST_SUITE_P(Network, NetworkConditionTest, ::testing::ValuesIn(kNetworkConditions),
                         caseName<NetworkCondition>);

// A recording read in parts on several threads reads as one reader from the start reads it: the
// same text, each character at the same time, the same counts, whatever the file holds (calls
// clean, noisy, garbled at the wrong rate, several calls at different rates with silences between,
// no call at all) and wherever the parts meet, in the middle of a character too.
class TtyRecordingInPartsTest : public ::testing::Test {
protected:
    // Reads `path` both ways at `bitRate`, in `parts` parts, and compares. Where the file holds a
    // call at another rate, garbled at this one, the parts may disagree where they meet: the
    // reading in parts is then refused, and the ordinary reader reads the file. `mustRead`: every
    // call is at this rate, or there is none, and the parts must agree.
    void expectReadsAsWhole(const QString &path, TtyBitRate bitRate, int parts, const std::string &what, bool mustRead)
    {
        SCOPED_TRACE(what + (bitRate == TtyBitRate::Fifty ? " at 50" : " at 45.45"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<std::pair<QChar, double>> wholeCharacters, partCharacters;
        TtyReadCallbacks whole, inParts;
        whole.character = [&](QChar c, double seconds) { wholeCharacters.emplace_back(c, seconds); };
        inParts.character = [&](QChar c, double seconds) { partCharacters.emplace_back(c, seconds); };
        const TtyReading expected = ReadOpenTtyRecording(fd, whole, {bitRate});
        TtyPartsPlan plan;
        plan.threads = 3;
        plan.parts = parts;
        plan.shortestPartSeconds = 0;
        const std::optional<TtyReading> reading = ReadOpenTtyRecordingInParts(fd, bitRate, plan, inParts);
        ::close(fd);
        if (!mustRead && !reading)
            return;
        ASSERT_TRUE(reading.has_value()) << "the parts disagreed where they meet";
        ++m_readInParts;
        EXPECT_EQ(reading->status, expected.status);
        EXPECT_EQ(reading->text.toStdString(), expected.text.toStdString());
        EXPECT_EQ(reading->characters, expected.characters);
        EXPECT_EQ(reading->framingErrors, expected.framingErrors);
        EXPECT_EQ(reading->bitsPerSecond, expected.bitsPerSecond);
        EXPECT_EQ(reading->frames, expected.frames);
        EXPECT_EQ(reading->sampleRate, expected.sampleRate);
        EXPECT_TRUE(partCharacters == wholeCharacters);

        // Where the parts begin inside a character (its start bit to its stop bit) the test shows
        // that a character cut in two is read whole.
        for (const qint64 begin : TtyPartBeginnings(expected.frames, expected.sampleRate, plan))
            for (const auto &[c, seconds] : wholeCharacters) {
                const double at = static_cast<double>(begin) / expected.sampleRate;
                if (begin > 0 && at > seconds && at < seconds + 7 / 50.0)
                    ++m_cutCharacters;
            }
    }

    // Reads `sound`, `times` over, written in `format`, both ways at both bit rates; its calls are
    // at `callRate` (Either: at both, or none).
    void expectReadsAsWhole(const Sound &sound, int format, int times, int parts, const std::string &what,
                            TtyBitRate callRate)
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("long.wav"));
        ASSERT_TRUE(WriteSound(path, sound, format, times)) << what;
        for (const TtyBitRate bitRate : {TtyBitRate::Us45, TtyBitRate::Fifty})
            expectReadsAsWhole(path, bitRate, parts, what, callRate == TtyBitRate::Either || callRate == bitRate);
    }

    // The number of times a part began in the middle of a character, and of readings in parts.
    int m_cutCharacters = 0;
    int m_readInParts = 0;
};

// Long enough for parts of some seconds, beyond their lead-ins.
int timesForSeconds(const Sound &sound, double seconds)
{
    const double length = static_cast<double>(sound.samples.size()) / sound.channels / sound.rate;
    return std::max(2, static_cast<int>(std::ceil(seconds / length)));
}

TEST_F(TtyRecordingInPartsTest, ReadsTheRecordingsAsOneReader)
{
    Makers makers;
    for (const Recording &r : kRecordings) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("recording.wav"));
        ASSERT_TRUE(makers.make(r, path)) << r.name;
        ASSERT_TRUE(change(path, r.change)) << r.name;
        // In its own encoding, over and over.
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << r.name;
        sf_close(file);
        const Sound sound = ReadSound(path);
        expectReadsAsWhole(sound, info.format, timesForSeconds(sound, 24), 6, r.name, TtyBitRate::Us45);
    }
    EXPECT_GT(m_cutCharacters, 20);
}

TEST_F(TtyRecordingInPartsTest, ReadsTheLinesAsOneReader)
{
    for (const Line &line : kLines) {
        const Sound sound = lineSound(line);
        const TtyBitRate callRate = line.sent == nullptr ? TtyBitRate::Either
            : line.bitsPerSecond == 50                   ? TtyBitRate::Fifty
                                                         : TtyBitRate::Us45;
        expectReadsAsWhole(sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT, timesForSeconds(sound, 24), 6, line.name, callRate);
    }
    EXPECT_GT(m_cutCharacters, 20);
}

TEST_F(TtyRecordingInPartsTest, ReadsSeveralCallsInOneFileAsOneReader)
{
    // At 8 kHz: our call, silence, a call at 50 bit/s, a longer silence, minimodem's call, band
    // noise, a call in white noise, the same again at 50 bit/s with 1.5 stop bits.
    Makers makers;
    QTemporaryDir folder;
    Sound calls;
    calls.rate = 8000;
    const auto append = [&](const std::vector<float> &samples) {
        calls.samples.insert(calls.samples.end(), samples.begin(), samples.end());
    };
    const auto silence = [&](double seconds) { append(std::vector<float>(static_cast<std::size_t>(seconds * 8000))); };
    for (const char *name : {"ours 8k letters", "minimodem 8k CR LF and unshift on space"}) {
        const Recording &r = *std::find_if(std::begin(kRecordings), std::end(kRecordings),
                                           [&](const Recording &each) { return std::string(each.name) == name; });
        const QString path = folder.filePath(QStringLiteral("%1.wav").arg(QString::fromUtf8(name)));
        ASSERT_TRUE(makers.make(r, path)) << name;
        append(ReadSound(path).samples);
        silence(name[0] == 'o' ? 3 : 0);
        if (name[0] == 'o') {
            append(lineSound(Line{"", 8000, kLetters, 99, 99, 0, 0, Line::Nothing, 50, 1}).samples);
            silence(5);
        }
    }
    append(bandNoise(std::size_t{8000} * 2, 8000, 0.01, 9));
    append(lineSound(Line{"", 8000, kLetters, -1}).samples);
    append(lineSound(Line{"", 8000, kLetters, 99, 99, 0, 0, Line::Nothing, 50, 1.5}).samples);
    for (const int parts : {3, 7, 16})
        expectReadsAsWhole(calls, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, parts,
                           "several calls in " + std::to_string(parts) + " parts", TtyBitRate::Fifty);
    EXPECT_GT(m_cutCharacters, 5);
    EXPECT_GE(m_readInParts, 3);
}

// The conversion's own file, long and at the rate of the shipped prompts, read in parts as its
// check reads it, however many parts and threads there are.
TEST_F(TtyRecordingInPartsTest, ReadsAConversionAsOneReader)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.wav"));
    const QString text =
        QStringLiteral("Call 555-1234 at 9:30, room #12 (ask for Pat). It costs $5.00! OK? GA ").repeated(8);
    ASSERT_TRUE(run(programFolder() + QStringLiteral("/quillsong-convert"),
                    {QStringLiteral("-o"), path, QStringLiteral("--"), text}));
    for (const int parts : {2, 5, 13, 40, 100})
        expectReadsAsWhole(path, TtyBitRate::Us45, parts, "conversion in " + std::to_string(parts) + " parts", true);
    EXPECT_GT(m_cutCharacters, 20);

    // The check's own plan: a reading the same as one from the start, or none at all.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::optional<TtyReading> reading = ReadOpenTtyRecordingInParts(fd, TtyBitRate::Us45);
    const TtyReading expected = ReadOpenTtyRecording(fd, {}, {TtyBitRate::Us45});
    ::close(fd);
    EXPECT_EQ(expected.text.toStdString(), BuildPromptList(text).NewText.toStdString());
    if (reading) {
        EXPECT_EQ(reading->text, expected.text);
    }
}

// What cannot be read in parts is left to the ordinary reader: a rate to be found, a short file,
// an encoding a reader cannot enter part way, a file that is no sound, one part.
TEST_F(TtyRecordingInPartsTest, LeavesToTheOrdinaryReaderWhatItCannotRead)
{
    QTemporaryDir folder;
    const Sound sound = lineSound(Line{"", 8000, kLetters});
    TtyPartsPlan plan;
    plan.threads = 2;
    const auto inParts = [&](const QString &path, TtyBitRate bitRate, const TtyPartsPlan &how) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path.toStdString();
        const std::optional<TtyReading> reading = ReadOpenTtyRecordingInParts(fd, bitRate, how);
        ::close(fd);
        return reading.has_value();
    };
    const QString longWav = folder.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(WriteSound(longWav, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10));
    EXPECT_TRUE(inParts(longWav, TtyBitRate::Us45, plan));
    EXPECT_FALSE(inParts(longWav, TtyBitRate::Either, plan));
    TtyPartsPlan onePart = plan;
    onePart.parts = 1;
    EXPECT_FALSE(inParts(longWav, TtyBitRate::Us45, onePart));
    TtyPartsPlan oneThread = plan;
    oneThread.threads = 1;
    EXPECT_FALSE(inParts(longWav, TtyBitRate::Us45, oneThread));
    const QString shortWav = folder.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(WriteSound(shortWav, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_FALSE(inParts(shortWav, TtyBitRate::Us45, plan));
    const QString flac = folder.filePath(QStringLiteral("long.flac"));
    ASSERT_TRUE(WriteSound(flac, sound, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 10));
    EXPECT_FALSE(inParts(flac, TtyBitRate::Us45, plan));
    const QString text = folder.filePath(QStringLiteral("text.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("not a sound file at all").repeated(100000));
    file.close();
    EXPECT_FALSE(inParts(text, TtyBitRate::Us45, plan));
}

} // namespace
