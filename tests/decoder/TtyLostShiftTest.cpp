// The case after a shift lost on the line: our converter's recordings with the frame of one shift
// zeroed (dropped by the receiver) or with a 20 ms packet of it zeroed (heard damaged, its best
// guess), read back as `--decode` reads a recording and heard live, fed in 10 ms blocks. A TTY
// that missed a LTRS prints what follows in figures until the next shift (or space, under unshift
// on space), one that missed a FIGS the number in letters; the receiver reads the word after the
// damage in the case it makes sense in, and leaves a word that makes sense in both as a TTY prints
// it. Live, the word is shown as it comes and put right; what stood as it came (what a terminal
// prints) is never taken back and ends as the text shown.
#include "ConvertedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint8_t kLtrs = 0x1F, kFigs = 0x1B, kR = 0x0A;
constexpr double kBitsPerSecond = 909.0 / 20.0;

enum class Damage {
    FrameZeroed,  // the whole character: the receiver hears nothing there
    PacketZeroed, // 20 ms in its first data bit: heard damaged, as its best guess
    StartZeroed,  // 20 ms from its start bit's start: lost or heard damaged
};

struct LostShift {
    const char *name;
    const char *text;  // sent, and what a TTY prints with every shift heard
    std::uint8_t code; // the code damaged: LTRS or FIGS, or another
    int occurrence;    // which of the call's codes of that kind, from 0
    Damage damage;
    const char *expected; // read back
};

enum class Reading { Recording, Live };

// The converter's call of `c.text` with `c`'s damage; where the damage ends, in samples. A rate of
// 0 when there is no such call.
Sound DamagedCall(const LostShift &c, std::size_t &damageEnd)
{
    Sound sound = ConvertedCall(QString::fromLatin1(c.text));
    EXPECT_GT(sound.rate, 0) << "the converter made no recording";
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(Decoded(sound), c.text) << "clean";
    const std::vector<TtyFrame> frames = FramesOf(sound);
    std::vector<TtyFrame> hit;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(hit),
                 [&](const TtyFrame &frame) { return frame.code == c.code; });
    if (sound.rate <= 0 || sound.channels != 1 || static_cast<std::size_t>(c.occurrence) >= hit.size()) {
        ADD_FAILURE() << "no code " << int(c.code) << " number " << c.occurrence << " in the call";
        return {};
    }
    const double bit = sound.rate / kBitsPerSecond;
    const auto start = static_cast<std::size_t>(hit[static_cast<std::size_t>(c.occurrence)].startSample);
    const std::size_t from = c.damage == Damage::PacketZeroed ? start + static_cast<std::size_t>(1.05 * bit) : start;
    const std::size_t to = c.damage == Damage::FrameZeroed ? start + static_cast<std::size_t>(7 * bit)
                                                           : from + static_cast<std::size_t>(sound.rate / 50);
    damageEnd = std::min(to, sound.samples.size());
    std::fill(sound.samples.begin() + static_cast<std::ptrdiff_t>(from),
              sound.samples.begin() + static_cast<std::ptrdiff_t>(damageEnd), 0.0f);
    return sound;
}

class TtyLostShiftTest : public ::testing::TestWithParam<std::tuple<LostShift, Reading>> { };

TEST_P(TtyLostShiftTest, ReadsTheCaseFromWhatFollows)
{
    const auto &[c, reading] = GetParam();
    std::size_t damageEnd = 0;
    const Sound sound = DamagedCall(c, damageEnd);
    ASSERT_GT(sound.rate, 0);
    if (reading == Reading::Recording) {
        EXPECT_EQ(Decoded(sound), c.expected);
        return;
    }
    const Listening heard = Listened(sound);
    EXPECT_EQ(heard.shown, c.expected);
    EXPECT_EQ(heard.stood, c.expected);
    EXPECT_EQ(heard.takenFromWhatStood, 0);
}

// Live, a word begun in doubt that does not end (the sender holds the carrier in the middle of it)
// is judged and stands within TtyReceiver::kWordInDoubtSeconds of the start of the code after the
// damage, not left to wait for a space.
TEST(TtyLostShiftLiveTest, AWordInDoubtStandsWithinItsTime)
{
    const LostShift c{"LtrsLost", "(212)MES", kLtrs, 0, Damage::FrameZeroed, "(212)MES"};
    std::size_t damageEnd = 0;
    Sound sound = DamagedCall(c, damageEnd);
    ASSERT_GT(sound.rate, 0);
    // Cut after the word's last code, and the mark tone held there for three seconds.
    const std::vector<TtyFrame> frames = FramesOf(sound);
    ASSERT_FALSE(frames.empty());
    const double bit = sound.rate / kBitsPerSecond;
    sound.samples.resize(static_cast<std::size_t>(static_cast<double>(frames.back().startSample) + 7.5 * bit));
    const std::size_t held = sound.samples.size();
    for (int i = 0; i < 3 * sound.rate; ++i)
        sound.samples.push_back(
            0.5f
            * static_cast<float>(std::sin(2 * std::numbers::pi * 1400 * static_cast<double>(held + i) / sound.rate)));
    const Listening heard = Listened(sound);
    EXPECT_EQ(heard.shown, c.expected);
    EXPECT_EQ(heard.stood, c.expected);
    // The word in doubt begins with the first code after the damage.
    const auto after = std::find_if(frames.begin(), frames.end(), [&](const TtyFrame &frame) {
        return frame.startSample >= static_cast<std::int64_t>(damageEnd);
    });
    ASSERT_NE(after, frames.end());
    const auto within = static_cast<std::int64_t>(TtyReceiver::kWordInDoubtSeconds * sound.rate) + 80;
    EXPECT_LE(heard.allStoodAt - after->startSample, within) << "stood at " << heard.allStoodAt;
    EXPECT_LT(heard.allStoodAt, static_cast<std::int64_t>(held) + std::int64_t{2} * sound.rate)
        << "before the carrier went";
}

// Live, a sender typing slowly holds its carrier between the characters; a gap there as long as
// a character lost from a run sent back to back is no doubt, and each character stands (what a
// terminal prints) as soon as it is shown.
TEST(TtyLostShiftLiveTest, TypingSlowlyIsNoDoubt)
{
    const char text[] = "CALL 555 1234 GA";
    const Sound call = ConvertedCall(QString::fromLatin1(text));
    ASSERT_GT(call.rate, 0) << "the converter made no recording";
    ASSERT_EQ(call.rate, 8000);
    const std::vector<TtyFrame> frames = FramesOf(call);
    ASSERT_FALSE(frames.empty());
    // After each stop bit's first bit, the mark tone of its last 40 samples (seven whole periods
    // of 1400 Hz, so the tone runs on unbroken) over and over: each code starts 16 bits after the
    // one before.
    const double bit = call.rate / kBitsPerSecond;
    constexpr std::size_t kPeriods = 40;
    const auto copies = static_cast<std::size_t>(8.5 * bit / kPeriods);
    Sound sound = call;
    sound.samples.clear();
    std::size_t from = 0;
    for (const TtyFrame &frame : frames) {
        const auto at = static_cast<std::size_t>(static_cast<double>(frame.startSample) + 7 * bit);
        sound.samples.insert(sound.samples.end(), call.samples.begin() + static_cast<std::ptrdiff_t>(from),
                             call.samples.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = 0; i < copies; ++i)
            sound.samples.insert(sound.samples.end(), call.samples.begin() + static_cast<std::ptrdiff_t>(at - kPeriods),
                                 call.samples.begin() + static_cast<std::ptrdiff_t>(at));
        from = at;
    }
    sound.samples.insert(sound.samples.end(), call.samples.begin() + static_cast<std::ptrdiff_t>(from),
                         call.samples.end());
    const Listening heard = Listened(sound);
    EXPECT_EQ(heard.shown, text);
    EXPECT_EQ(heard.stood, text);
    EXPECT_EQ(heard.heldBack, 0);
}

// The converter sends a shift before the character that needs it, the space in letters.
INSTANTIATE_TEST_SUITE_P(
    ConverterRecordings, TtyLostShiftTest,
    ::testing::Combine(
        ::testing::Values(
            LostShift{"LtrsLost", "MEET AT 10AM TODAY", kLtrs, 1, Damage::FrameZeroed, "MEET AT 10AM TODAY"},
            LostShift{"LtrsDamaged", "MEET AT 10AM TODAY", kLtrs, 1, Damage::PacketZeroed, "MEET AT 10AM TODAY"},
            LostShift{"LtrsLostBeforeALongWord", "(212)MESSAGE", kLtrs, 0, Damage::FrameZeroed, "(212)MESSAGE"},
            LostShift{"LtrsStartZeroed", "(212)MESSAGE", kLtrs, 0, Damage::StartZeroed, "(212)MESSAGE"},
            LostShift{"FigsLost", "CALL (212) NOW", kFigs, 0, Damage::FrameZeroed, "CALL (212) NOW"},
            LostShift{"FigsStartZeroed", "ROOM 5551212 TODAY", kFigs, 0, Damage::StartZeroed, "ROOM 5551212 TODAY"},
            LostShift{"FigsDamaged", "CALL (212) NOW", kFigs, 0, Damage::PacketZeroed, "CALL (212) NOW"},
            LostShift{"FigsLostBeforeDigits", "ROOM 5551212 TODAY", kFigs, 0, Damage::FrameZeroed,
                      "ROOM 5551212 TODAY"},
            // Where the word after the loss makes sense in either case, it stays as a TTY prints it.
            LostShift{"FigsLostBeforeAWordOfBoth", "ROOM 52 TODAY", kFigs, 0, Damage::FrameZeroed, "ROOM TW TODAY"},
            LostShift{"LtrsLostBeforeAWordOfBoth", "AT 5PM", kLtrs, 1, Damage::FrameZeroed, "AT 50."},
            // A letter damaged in the middle of a word (guessed right): the rest of the word, "RTZ",
            // reads "45\"" in figures, but a number does not begin in the middle of a word.
            LostShift{"LetterDamagedInAWord", "BLACK QUARTZ", kR, 0, Damage::PacketZeroed, "BLACK QUARTZ"}),
        ::testing::Values(Reading::Recording, Reading::Live)),
    [](const ::testing::TestParamInfo<std::tuple<LostShift, Reading>> &shift) {
        return std::string(std::get<0>(shift.param).name)
            + (std::get<1>(shift.param) == Reading::Live ? "Live" : "Recording");
    });

} // namespace
