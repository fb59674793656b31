// A 20 ms packet played again in place of a lost one (a copy of the 20 ms before it), inside a
// character where its tone changes: our converter's recording at each of its rates, with one such
// packet laid over the middle of a data bit of each character in turn, read back as `--decode`
// reads a recording. The copy puts the bit before's tone over most of the bit; the receiver finds
// the copy and reads the bit from what is left of it.
#include "ConvertedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double kBitsPerSecond = 909.0 / 20.0;
constexpr char kText[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";

struct RepeatedPacket {
    const char *name;
    int rate;
    int bit; // the data bit of each character the copy lies over, from 1
};

class TtyRepeatedPacketTest : public ::testing::TestWithParam<RepeatedPacket> { };

TEST_P(TtyRepeatedPacketTest, ReadsTheCharacterUnderTheCopy)
{
    const RepeatedPacket &c = GetParam();
    const Sound clean = ConvertedCall(QString::fromLatin1(kText), c.rate);
    ASSERT_GT(clean.rate, 0) << "the converter made no recording";
    ASSERT_EQ(clean.channels, 1);
    ASSERT_EQ(Decoded(clean), kText) << "clean";
    const std::vector<TtyFrame> frames = FramesOf(clean);
    ASSERT_GE(frames.size(), std::size(kText) - 1);
    const double bit = clean.rate / kBitsPerSecond;
    const auto packet = static_cast<std::size_t>(clean.rate / 50);
    int wrong = 0;
    for (const TtyFrame &frame : frames) {
        // The copy of the 20 ms from half a packet before the bit, over the bit's later part: its
        // tone changes in the middle (where the bits differ), and the bit before fills the bit.
        Sound sound = clean;
        const auto at = static_cast<std::size_t>(static_cast<double>(frame.startSample) + c.bit * bit) + packet / 2;
        std::copy_n(clean.samples.begin() + static_cast<std::ptrdiff_t>(at - packet), packet,
                    sound.samples.begin() + static_cast<std::ptrdiff_t>(at));
        if (Decoded(sound) != kText)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "of " << frames.size() << " characters with a packet played again";
}

INSTANTIATE_TEST_SUITE_P(ConverterRecordings, TtyRepeatedPacketTest,
                         ::testing::Values(RepeatedPacket{"FirstBit8k", 8000, 1}, RepeatedPacket{"ThirdBit8k", 8000, 3},
                                           RepeatedPacket{"FifthBit8k", 8000, 5},
                                           RepeatedPacket{"SecondBit16k", 16000, 2},
                                           RepeatedPacket{"FourthBit48k", 48000, 4}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
