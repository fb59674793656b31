#include "modem/TtyToneWindows.h"

#include <algorithm>
#include <cmath>

namespace {

// Running sums gather rounding error over hours; they are added up afresh this often (in blocks).
constexpr std::int64_t kRecountInterval = 1 << 14;
// The turn of a tone is followed over the last 1024 blocks (several characters), on a window every
// few blocks: neighbouring windows overlap, and say little more. Over a stretch of fixed length,
// not fading: what a reader that starts part way through a sound finds then depends only on the
// sound it heard, once it has heard that much.
constexpr std::int64_t kTurnEvery = 4;
// And taken out once the products of a window and the one before point the same way this much of
// their energy: noise alone leaves a tenth of it, a call's tone about half (where it holds over
// both windows).
constexpr double kSteady = 0.25;
// ... and, where the line holds noise (the carrier over the last stretch not clearly on), only where
// they point that way more than noise would by chance: noise's products, of random phases, sum to
// about the root of the sum of their squares, and a few of them (at the start of a sound, the
// noise before a call) often point one way.
constexpr double kTurnHeard = 3;
constexpr int kNoisyWindows = 32;
constexpr double kCarrierClear = 5;
// The turn as a phasor is found afresh this often (in blocks): it changes slowly.
constexpr std::int64_t kSettleInterval = 32;
static_assert((kTurnEvery & (kTurnEvery - 1)) == 0 && (kSettleInterval & (kSettleInterval - 1)) == 0
                  && kSettleInterval % kTurnEvery == 0 && TtyToneWindows::kTurnProducts * kTurnEvery == 1024,
              "powers of two, one a multiple of the other");

} // namespace

TtyToneWindows::TtyToneWindows(int blockLength, std::int64_t firstBlock)
    : m_firstBlock(firstBlock)
    , m_scale(2.0 / (kWindowBlocks * static_cast<double>(blockLength)))
    , m_blocks10(kWindowBlocks, TtyBlockSums{0, 0, 0, 0, 0})
    , m_windows(kHistory)
    , m_phasors(kHistory)
    , m_pairs(kHistory)
    , m_untilRecount(kRecountInterval - firstBlock % kRecountInterval)
    , m_steps(kCarrierSteps)
    , m_carriers(kCarrierSteps)
{
    static_assert((kHistory & (kHistory - 1)) == 0 && (kCarrierSteps & (kCarrierSteps - 1)) == 0,
                  "powers of two, for the rings' masks");
}

void TtyToneWindows::recount()
{
    // The context's sums too, from the windows they hold.
    m_contextTone = m_contextBand = 0;
    for (std::int64_t b = std::max<std::int64_t>(0, m_blocks - kContextBlocks); b < m_blocks; ++b) {
        const Energies &w = m_windows[static_cast<std::size_t>(b) & (kHistory - 1)];
        m_contextTone += std::max(w.mark, w.space);
        m_contextBand += w.band;
    }
    m_sums = {};
    for (const TtyBlockSums &b : m_blocks10) {
        m_sums.markRe += b.markRe;
        m_sums.markIm += b.markIm;
        m_sums.spaceRe += b.spaceRe;
        m_sums.spaceIm += b.spaceIm;
        m_sums.energy += b.energy;
        m_sums.belowRe += b.belowRe;
        m_sums.belowIm += b.belowIm;
        m_sums.aboveRe += b.aboveRe;
        m_sums.aboveIm += b.aboveIm;
    }
}

void TtyToneWindows::weighCarrier(std::int64_t step)
{
    m_step.heard = m_step.beside > 0;
    m_steps[static_cast<std::size_t>(step) & (kCarrierSteps - 1)] = m_step;
    m_step = {};
    // Summed afresh from the ring, oldest first: the same steps give the same stretches, however
    // long the sound was heard before them.
    Step lasting, recent;
    int heard = 0, recentHeard = 0;
    for (std::size_t i = 1; i <= kCarrierSteps; ++i) {
        const Step &each = m_steps[(static_cast<std::size_t>(step) + i) & (kCarrierSteps - 1)];
        lasting.mark += each.mark;
        lasting.space += each.space;
        lasting.beside += each.beside;
        heard += each.heard ? 1 : 0;
        if (i > kCarrierSteps - kRecentSteps) {
            recent.mark += each.mark;
            recent.space += each.space;
            recent.beside += each.beside;
            recentHeard += each.heard ? 1 : 0;
        }
    }
    // Each step holds this many windows side by side.
    constexpr double kSideBySide = static_cast<double>(kCarrierStepBlocks) / kWindowBlocks;
    const auto significance = [&](const Step &sums, int steps) {
        return sums.beside > 0 ? ((sums.mark + sums.space) / sums.beside - 1) * std::sqrt(steps * kSideBySide) : 0.0;
    };
    Carrier &carrier = m_carriers[static_cast<std::size_t>(step) & (kCarrierSteps - 1)];
    carrier.lasting = significance(lasting, heard);
    carrier.recent = significance(recent, recentHeard);
    const double blocks = static_cast<double>(heard) * kCarrierStepBlocks; // a window ends with each
    const double above = lasting.mark + lasting.space - lasting.beside;    // the tones' energy above the noise
    carrier.tone = heard > 0 ? above / blocks : 0.0;
    carrier.weakerShare = above > 0 ? (std::min(lasting.mark, lasting.space) - lasting.beside / 2) / above : 0.0;
    carrier.noise = heard > 0 ? lasting.beside / (2 * blocks) : 0.0;
    carrier.windows = static_cast<int>(heard * kSideBySide);
}

const TtyToneWindows::Carrier &TtyToneWindows::CarrierBefore(std::int64_t block) const
{
    const std::int64_t step = (m_firstBlock + block) / kCarrierStepBlocks - 1;
    const std::int64_t next = (m_firstBlock + m_blocks) / kCarrierStepBlocks; // the step not yet complete
    if (block < 0 || step < m_firstBlock / kCarrierStepBlocks || step >= next
        || step < next - static_cast<std::int64_t>(kCarrierSteps))
        return m_noCarrier;
    return m_carriers[static_cast<std::size_t>(step) & (kCarrierSteps - 1)];
}

void TtyToneWindows::Turn::add(double aRe, double aIm, double bRe, double bIm)
{
    // a times the conjugate of b, a the later window
    ring[at] = {aRe * bRe + aIm * bIm, aIm * bRe - aRe * bIm, (aRe * aRe + aIm * aIm + bRe * bRe + bIm * bIm) / 2};
    at = (at + 1) % kTurnProducts;
}

void TtyToneWindows::Turn::settle(bool noisy)
{
    // Summed afresh each time, in the ring's order from its oldest: the same products give the
    // same turn, however long the sound was heard before them.
    double re = 0, im = 0, size = 0, squares = 0;
    for (std::size_t i = 0; i < kTurnProducts; ++i) {
        const Product &p = ring[(at + i) % kTurnProducts];
        re += p.re;
        im += p.im;
        size += p.size;
        squares += p.size * p.size;
    }
    const double length = std::sqrt(re * re + im * im);
    known = size > 0 && length >= kSteady * size && (!noisy || length * length >= kTurnHeard * kTurnHeard * squares);
    if (known) {
        unitRe = static_cast<float>(re / length);
        unitIm = static_cast<float>(im / length);
    }
}

void TtyToneWindows::pairUp(std::int64_t first, const Phasors &x, const Phasors &y)
{
    const Energies &a = m_windows[static_cast<std::size_t>(first) & (kHistory - 1)];
    const Energies &b = m_windows[static_cast<std::size_t>(first + kWindowBlocks) & (kHistory - 1)];
    Energies &pair = m_pairs[static_cast<std::size_t>(first) & (kHistory - 1)];
    pair.band = a.band + b.band;
    // The first window turned on to the second, then both summed as one window twice as long.
    const float half = static_cast<float>(m_scale / 2);
    const auto together = [&](float aRe, float aIm, float bRe, float bIm, const Turn &turn, float apart) {
        if (!turn.known)
            return apart;
        const float re = aRe * turn.unitRe - aIm * turn.unitIm + bRe;
        const float im = aRe * turn.unitIm + aIm * turn.unitRe + bIm;
        return (re * re + im * im) * half;
    };
    pair.mark = together(x.markRe, x.markIm, y.markRe, y.markIm, m_markTurn, a.mark + b.mark);
    pair.space = together(x.spaceRe, x.spaceIm, y.spaceRe, y.spaceIm, m_spaceTurn, a.space + b.space);
}

void TtyToneWindows::Hear(const TtyBlockSums &block)
{
    const std::int64_t inSound = m_firstBlock + m_blocks; // the schedules count the sound's blocks
    const TtyBlockSums &out = m_blocks10[m_blockAt];
    m_sums.markRe += double(block.markRe) - out.markRe;
    m_sums.markIm += double(block.markIm) - out.markIm;
    m_sums.spaceRe += double(block.spaceRe) - out.spaceRe;
    m_sums.spaceIm += double(block.spaceIm) - out.spaceIm;
    m_sums.energy += double(block.energy) - out.energy;
    m_sums.belowRe += double(block.belowRe) - out.belowRe;
    m_sums.belowIm += double(block.belowIm) - out.belowIm;
    m_sums.aboveRe += double(block.aboveRe) - out.aboveRe;
    m_sums.aboveIm += double(block.aboveIm) - out.aboveIm;
    m_blocks10[m_blockAt] = block;
    if (++m_blockAt == m_blocks10.size())
        m_blockAt = 0;
    if (--m_untilRecount == 0) {
        m_untilRecount = kRecountInterval;
        recount();
    }
    static_assert(kContextBlocks < static_cast<std::int64_t>(kHistory));
    if (m_blocks >= kContextBlocks) {
        const Energies &old = m_windows[static_cast<std::size_t>(m_blocks - kContextBlocks) & (kHistory - 1)];
        m_contextTone -= std::max(old.mark, old.space);
        m_contextBand -= old.band;
    }
    Energies &window = m_windows[static_cast<std::size_t>(m_blocks) & (kHistory - 1)];
    window.mark = static_cast<float>((m_sums.markRe * m_sums.markRe + m_sums.markIm * m_sums.markIm) * m_scale);
    window.space = static_cast<float>((m_sums.spaceRe * m_sums.spaceRe + m_sums.spaceIm * m_sums.spaceIm) * m_scale);
    window.band = static_cast<float>(std::max(m_sums.energy, 0.0));
    Phasors &phasors = m_phasors[static_cast<std::size_t>(m_blocks) & (kHistory - 1)];
    phasors = {static_cast<float>(m_sums.markRe), static_cast<float>(m_sums.markIm), static_cast<float>(m_sums.spaceRe),
               static_cast<float>(m_sums.spaceIm)};
    if (m_blocks >= kWindowBlocks) {
        const Phasors &before = m_phasors[static_cast<std::size_t>(m_blocks - kWindowBlocks) & (kHistory - 1)];
        if ((inSound & (kTurnEvery - 1)) == 0) {
            m_markTurn.add(phasors.markRe, phasors.markIm, before.markRe, before.markIm);
            m_spaceTurn.add(phasors.spaceRe, phasors.spaceIm, before.spaceRe, before.spaceIm);
            if ((inSound & (kSettleInterval - 1)) == 0) {
                const Carrier &last = CarrierBefore(m_blocks);
                const bool noisy = last.windows >= kNoisyWindows && last.lasting < kCarrierClear;
                m_markTurn.settle(noisy);
                m_spaceTurn.settle(noisy);
            }
        }
        pairUp(m_blocks - kWindowBlocks, before, phasors);
    }
    m_contextTone += std::max(window.mark, window.space);
    m_contextBand += window.band;
    m_step.mark += window.mark;
    m_step.space += window.space;
    m_step.beside += (m_sums.belowRe * m_sums.belowRe + m_sums.belowIm * m_sums.belowIm
                      + m_sums.aboveRe * m_sums.aboveRe + m_sums.aboveIm * m_sums.aboveIm)
        * m_scale;
    if ((inSound + 1) % kCarrierStepBlocks == 0)
        weighCarrier(inSound / kCarrierStepBlocks);
    ++m_blocks;
}
