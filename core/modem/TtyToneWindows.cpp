#include "modem/TtyToneWindows.h"

#include <algorithm>

namespace {

// Running sums gather rounding error over hours; they are added up afresh this often (in blocks).
constexpr std::int64_t kRecountInterval = 1 << 14;

} // namespace

TtyToneWindows::TtyToneWindows(int blockLength)
    : m_scale(2.0 / (kWindowBlocks * static_cast<double>(blockLength)))
    , m_blocks10(kWindowBlocks, TtyBlockSums{0, 0, 0, 0, 0})
    , m_windows(kHistory)
    , m_untilRecount(kRecountInterval)
{
    static_assert((kHistory & (kHistory - 1)) == 0, "a power of two, for the ring's mask");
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
    }
}

void TtyToneWindows::Hear(const TtyBlockSums &block)
{
    const TtyBlockSums &out = m_blocks10[m_blockAt];
    m_sums.markRe += double(block.markRe) - out.markRe;
    m_sums.markIm += double(block.markIm) - out.markIm;
    m_sums.spaceRe += double(block.spaceRe) - out.spaceRe;
    m_sums.spaceIm += double(block.spaceIm) - out.spaceIm;
    m_sums.energy += double(block.energy) - out.energy;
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
    m_contextTone += std::max(window.mark, window.space);
    m_contextBand += window.band;
    ++m_blocks;
}
