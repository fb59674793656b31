#include "modem/TtyToneChangeSpacing.h"

#include <algorithm>
#include <cmath>

namespace {

// A window holds a clear tone where the stronger one exceeds the other by this share of the band.
constexpr double kClearTone = 0.3;
// The windows at a change hold the carrier: at least this share of the band around it (not a
// packet lost on the line, in which the tones' difference passes zero anywhere).
constexpr double kCarrierAtChange = 0.5;

// How far `spacing` lies from the nearest multiple of `half`, two halves at least, as a share of it.
double offLattice(double spacing, double half)
{
    const double multiple = std::max(2.0, std::round(spacing / half));
    return (spacing - multiple * half) / half;
}

} // namespace

TtyToneChangeSpacing::TtyToneChangeSpacing(double usBlocks, double fiftyBlocks)
    : m_halfUs(usBlocks / 2)
    , m_halfFifty(fiftyBlocks / 2)
    , m_longest(6.5 * usBlocks)
{
}

void TtyToneChangeSpacing::Hear(const TtyToneWindows &windows)
{
    // The tones' difference over a window passes zero where the window's middle meets the change:
    // between the windows ending with `at - 1` and `at`, whose change lies kLookBlocks before `at`;
    // the windows kLookBlocks either side of it lie wholly before and after it.
    const std::int64_t at = windows.Blocks() - 1 - kLookBlocks;
    if (at - 1 - kLookBlocks < 0)
        return;
    const TtyToneWindows::Energies &a = windows.At(at - 1), &b = windows.At(at);
    const double x = double(a.mark) - a.space, y = double(b.mark) - b.space;
    if (!(x >= 0 && y < 0) && !(x <= 0 && y > 0))
        return;
    const TtyToneWindows::Energies &before = windows.At(at - 1 - kLookBlocks), &after = windows.At(at + kLookBlocks);
    const double wasTone = double(before.mark) - before.space, isTone = double(after.mark) - after.space;
    const double around = std::max(before.band, after.band);
    if (wasTone * y >= 0 || isTone * y <= 0 || std::fabs(wasTone) < kClearTone * before.band
        || std::fabs(isTone) < kClearTone * after.band || a.band < kCarrierAtChange * around
        || b.band < kCarrierAtChange * around)
        return;
    const double change = static_cast<double>(at - 1) + x / (x - y) - (TtyToneWindows::kWindowBlocks - 1) / 2.0;
    const double spacing = change - m_last;
    m_last = change;
    if (spacing > m_longest || spacing < 1.5 * m_halfFifty)
        return;
    const double us = offLattice(spacing, m_halfUs), fifty = offLattice(spacing, m_halfFifty);
    Change &kept = m_changes[m_count++ % kChanges];
    kept.block = at;
    kept.evidence = us * us - fifty * fifty;
}

double TtyToneChangeSpacing::Evidence(std::int64_t from) const
{
    double sum = 0;
    for (std::size_t i = 0; i < std::min(m_count, kChanges); ++i) {
        const Change &change = m_changes[(m_count - 1 - i) % kChanges];
        if (change.block < from)
            break;
        sum += change.evidence;
    }
    return sum;
}
