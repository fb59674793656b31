// Renders US TTY/TDD characters as FSK sample blocks that join without a seam: every block starts
// on a rising zero crossing of the mark tone and ends one sample before the next such crossing.
#pragma once

#include <cstdint>
#include <vector>

namespace prompts {

struct FskFormat {
    int sampleRate = 8000;
    double peak = 10362.0; // -10 dBFS of 16-bit full scale
};

// One character as a TTY sends it: `leadInBits` of mark (0 for all but the shift prompts), the start
// bit (space), five data bits lowest first, two stop bits (mark), stretched by less than one mark
// cycle to end on a whole number of cycles.
std::vector<std::int16_t> RenderCharacter(std::uint8_t code, int leadInBits, const FskFormat &format);

// Silence of the given length in milliseconds.
std::vector<std::int16_t> RenderSilence(int milliseconds, const FskFormat &format);

// Sample index at which bit `bit` of a character begins, from the exact rate of 45.45 bit/s.
std::int64_t BitBoundary(int bit, int sampleRate);

} // namespace prompts
