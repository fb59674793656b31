// The case after a shift lost on the line: our converter's recordings with the frame of one shift
// zeroed (dropped by the receiver) or with a 20 ms packet of it zeroed (heard damaged, its best
// guess), read back as `--decode` reads a recording. A TTY that missed a LTRS prints what follows
// in figures until the next shift (or space, under unshift on space), one that missed a FIGS the
// number in letters; the receiver reads the word after the damage in the case it makes sense in,
// and leaves a word that makes sense in both as a TTY prints it.
#include "ConvertedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kLtrs = 0x1F, kFigs = 0x1B, kR = 0x0A;
constexpr double kBitsPerSecond = 909.0 / 20.0;

enum class Damage {
    FrameZeroed,  // the whole character: the receiver hears nothing there
    PacketZeroed, // 20 ms in its first data bit: heard damaged, as its best guess
};

struct LostShift {
    const char *name;
    const char *text;  // sent, and what a TTY prints with every shift heard
    std::uint8_t code; // the code damaged: LTRS or FIGS, or another
    int occurrence;    // which of the call's codes of that kind, from 0
    Damage damage;
    const char *expected; // read back
};

class TtyLostShiftTest : public ::testing::TestWithParam<LostShift> { };

TEST_P(TtyLostShiftTest, ReadsTheCaseFromWhatFollows)
{
    const LostShift &c = GetParam();
    Sound sound = ConvertedCall(QString::fromLatin1(c.text));
    ASSERT_GT(sound.rate, 0) << "the converter made no recording";
    ASSERT_EQ(sound.channels, 1);
    ASSERT_EQ(Decoded(sound), c.text) << "clean";

    const std::vector<TtyFrame> frames = FramesOf(sound);
    std::vector<TtyFrame> hit;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(hit),
                 [&](const TtyFrame &frame) { return frame.code == c.code; });
    ASSERT_LT(static_cast<std::size_t>(c.occurrence), hit.size());
    const double bit = sound.rate / kBitsPerSecond;
    const auto start = static_cast<std::size_t>(hit[static_cast<std::size_t>(c.occurrence)].startSample);
    const std::size_t from = c.damage == Damage::FrameZeroed ? start : start + static_cast<std::size_t>(1.05 * bit);
    const std::size_t to = c.damage == Damage::FrameZeroed ? start + static_cast<std::size_t>(7 * bit)
                                                           : from + static_cast<std::size_t>(sound.rate / 50);
    std::fill(sound.samples.begin() + static_cast<std::ptrdiff_t>(from),
              sound.samples.begin() + static_cast<std::ptrdiff_t>(std::min(to, sound.samples.size())), 0.0f);
    EXPECT_EQ(Decoded(sound), c.expected);
}

// The converter sends a shift before the character that needs it, the space in letters.
INSTANTIATE_TEST_SUITE_P(
    ConverterRecordings, TtyLostShiftTest,
    ::testing::Values(
        LostShift{"LtrsLost", "MEET AT 10AM TODAY", kLtrs, 1, Damage::FrameZeroed, "MEET AT 10AM TODAY"},
        LostShift{"LtrsDamaged", "MEET AT 10AM TODAY", kLtrs, 1, Damage::PacketZeroed, "MEET AT 10AM TODAY"},
        LostShift{"LtrsLostBeforeALongWord", "(212)MESSAGE", kLtrs, 0, Damage::FrameZeroed, "(212)MESSAGE"},
        LostShift{"FigsLost", "CALL (212) NOW", kFigs, 0, Damage::FrameZeroed, "CALL (212) NOW"},
        LostShift{"FigsDamaged", "CALL (212) NOW", kFigs, 0, Damage::PacketZeroed, "CALL (212) NOW"},
        LostShift{"FigsLostBeforeDigits", "ROOM 5551212 TODAY", kFigs, 0, Damage::FrameZeroed, "ROOM 5551212 TODAY"},
        // Where the word after the loss makes sense in either case, it stays as a TTY prints it.
        LostShift{"FigsLostBeforeAWordOfBoth", "ROOM 52 TODAY", kFigs, 0, Damage::FrameZeroed, "ROOM TW TODAY"},
        LostShift{"LtrsLostBeforeAWordOfBoth", "AT 5PM", kLtrs, 1, Damage::FrameZeroed, "AT 50."},
        // A letter damaged in the middle of a word (guessed right): the rest of the word, "RTZ",
        // reads "45\"" in figures, but a number does not begin in the middle of a word.
        LostShift{"LetterDamagedInAWord", "BLACK QUARTZ", kR, 0, Damage::PacketZeroed, "BLACK QUARTZ"}),
    [](const ::testing::TestParamInfo<LostShift> &shift) { return std::string(shift.param.name); });

} // namespace
