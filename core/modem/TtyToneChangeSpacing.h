// How the times between the changes of tone of a call fit each bit rate: within a character the
// tone changes a whole number of bits after the last change, and from one character to the next
// a whole number or a half (1.5 stop bits) of them, so the spacing of the changes tells a bit of
// 22 ms (45.45 bit/s) from one of 20 ms (50 bit/s) without framing a single character: it holds
// where the framers of both rates frame a run out of step after its first character was lost.
#pragma once

#include "modem/TtyToneWindows.h"

#include <array>
#include <cstddef>
#include <cstdint>

class TtyToneChangeSpacing {
public:
    // Bits of `usBlocks` and `fiftyBlocks` blocks.
    TtyToneChangeSpacing(double usBlocks, double fiftyBlocks);

    // Looks at the change the newest window may complete (kLookBlocks before it).
    void Hear(const TtyToneWindows &windows);
    // The evidence of the changes since block `from`: above 0 the spacing fits 50 bit/s better,
    // below 0 45.45; each change adds at most a quarter either way.
    double Evidence(std::int64_t from) const;

private:
    // Blocks looked on either side of a change for a clear tone.
    static constexpr std::int64_t kLookBlocks = TtyToneWindows::kWindowBlocks / 2;
    static constexpr std::size_t kChanges = 64; // a few characters' worth kept

    struct Change {
        std::int64_t block = 0;
        double evidence = 0;
    };

    double m_halfUs, m_halfFifty; // half a bit at each rate, in blocks
    double m_longest;             // the longest spacing weighed: within a character and the next
    std::array<Change, kChanges> m_changes{};
    std::size_t m_count = 0; // changes kept, the newest at m_count - 1 (modulo kChanges)
    double m_last = -1e18;   // where the last clear change lay, between blocks
};
