#include "TtyCharacterFramer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Share of a bit's in-band energy that must lie in the stronger tone for it to count as TTY carrier:
// a clean tone gives about 1, noise alone about a twentieth, a tone at 0 dB signal-to-noise in the
// band about a half.
constexpr double kCarrierShare = 0.2;
// A fall to space is taken as a possible start bit once the space tone holds this share.
constexpr double kEdgeShare = 0.15;
// A start bit's space tone alone must hold this share: noise alone gives it about a twentieth.
constexpr double kStartShare = 0.28;
// A "character" with more of its six bits (five data, one stop) judged without carrier than this
// was noise that happened to look like a start bit; it is let go, not counted as garbled.
constexpr int kMostBitsLost = 3;
// Below this mean square (-90 dB from full scale) there is nothing to hear.
constexpr double kQuietest = 1e-9;

constexpr std::size_t kEdgeCapacity = 64;
// Running sums gather rounding error over hours; they are added up afresh this often (in blocks).
constexpr std::int64_t kRecountInterval = 1 << 14; // as m_untilRecount starts
// Running sums over a ring of the last values: `in` comes in, the oldest goes out.
template <typename Sums> inline void slide(Sums &sums, Sums *ring, std::size_t &at, std::size_t size, const Sums &in)
{
    sums.replace(ring[at], in);
    ring[at] = in;
    if (++at == size)
        at = 0;
}

} // namespace

TtyCharacterFramer::TtyCharacterFramer(int blockLength, double blocksPerSecond, double bitsPerSecond)
    : m_bitsPerSecond(bitsPerSecond)
    , m_blockLength(blockLength)
    , m_bitLength(blocksPerSecond / bitsPerSecond)
    , m_shortLength(std::max(2, static_cast<int>(std::lround(m_bitLength / 4))))
    , m_margin(static_cast<int>(std::lround(m_bitLength / 16)))
    , m_bitWindows(static_cast<int>(std::lround(m_bitLength)) - m_shortLength - 2 * m_margin + 1)
    , m_halfShort(m_shortLength * m_blockLength / 2.0)
    , m_quietShort(kQuietest * 2 * m_halfShort)
    , m_quietBit(kQuietest * 2 * m_halfShort * m_bitWindows)
    , m_edgeShare(kEdgeShare * m_halfShort)
    , m_carrierShare(kCarrierShare * m_halfShort)
    , m_startShare(kStartShare * m_halfShort)
    , m_mixed(static_cast<std::size_t>(m_shortLength), Short{})
    , m_windows(static_cast<std::size_t>(m_bitWindows), Window{})
    , m_edges(kEdgeCapacity, Edge{})
{
}

void TtyCharacterFramer::recount()
{
    m_short = Short{};
    for (const Short &m : m_mixed) {
        m_short.markRe += m.markRe;
        m_short.markIm += m.markIm;
        m_short.spaceRe += m.spaceRe;
        m_short.spaceIm += m.spaceIm;
        m_short.energy += m.energy;
    }
    m_bit = Window{};
    for (const Window &w : m_windows) {
        m_bit.mark += w.mark;
        m_bit.space += w.space;
        m_bit.energy += w.energy;
    }
}

bool TtyCharacterFramer::carrier(double mark, double space, double energy) const
{
    return energy > m_quietBit && std::max(mark, space) > m_carrierShare * energy;
}

std::int64_t TtyCharacterFramer::bitEnd(double start, int bit) const
{
    // The block whose end closes the last short window inside the bit, short of the margin.
    return std::llround(start + (bit + 1) * m_bitLength - m_margin) - 1;
}

void TtyCharacterFramer::startFrame(double at)
{
    m_receiving = true;
    m_frameStart = at;
    m_bitIndex = 1;
    m_code = 0;
    m_lost = 0;
    m_nextDecision = bitEnd(at, 1);
    m_edgeCount = 0;
}

void TtyCharacterFramer::Hear(const TtyBlockSums *mixed, std::size_t count, std::vector<TtyFrame> &frames)
{
    // The running sums and the state that changes every block stay in registers over the whole run
    // of blocks; what the rarer steps change is taken afresh after them.
    Short sums = m_short;
    Window bit = m_bit;
    Short *const mixedRing = m_mixed.data();
    Window *const windowRing = m_windows.data();
    std::size_t mixedAt = m_mixedAt, windowsAt = m_windowsAt;
    const std::size_t mixedSize = m_mixed.size(), windowsSize = m_windows.size();
    const double quietShort = m_quietShort, edgeShare = m_edgeShare;
    std::int64_t blocks = m_blocks, untilRecount = m_untilRecount;
    bool wasSpace = m_wasSpace;
    bool receiving;
    std::int64_t nextDecision, nextJudged;
    const auto takeState = [&] {
        receiving = m_receiving;
        nextDecision = m_nextDecision;
        nextJudged = m_edgeCount > 0 ? m_edges[m_edgeHead].judged : std::numeric_limits<std::int64_t>::max();
        if (m_startCount > 0)
            nextJudged = std::min(nextJudged, m_startDeadline);
    };
    takeState();
    for (std::size_t n = 0; n < count; ++n) {
        // Both tones mixed down, summed over a quarter bit: the tone detectors.
        const Short in{mixed[n].markRe, mixed[n].markIm, mixed[n].spaceRe, mixed[n].spaceIm, mixed[n].energy};
        slide(sums, mixedRing, mixedAt, mixedSize, in);

        // The detectors' energies, summed over the middle of one bit: a bit's decision.
        const Window window{sums.markRe * sums.markRe + sums.markIm * sums.markIm,
                            sums.spaceRe * sums.spaceRe + sums.spaceIm * sums.spaceIm, std::max(sums.energy, 0.0)};
        slide(bit, windowRing, windowsAt, windowsSize, window);

        const std::int64_t now = blocks++;
        if (--untilRecount == 0) {
            untilRecount = kRecountInterval;
            recount();
            sums = m_short;
            bit = m_bit;
        }

        // A fall to space: the start bit began about half a short window ago.
        const bool space =
            window.space > window.mark && window.energy > quietShort && window.space > edgeShare * window.energy;
        // On a noisy line the fall may come a little early, noise heard as space just before the
        // start bit: while space lasts, a possible start is taken every eighth of a bit as well.
        if (space && !receiving && (!wasSpace || now >= m_nextRunEdge)) {
            // The short window that ends about where this start bit would begin.
            const std::size_t back = static_cast<std::size_t>(m_shortLength / 2) + 1;
            edgeAt(now, windowRing[(windowsAt + windowsSize - back) % windowsSize]);
            takeState();
        }
        wasSpace = space;

        // Possible start bits are judged once their whole bit has been heard.
        if (!receiving ? now >= nextJudged : now == nextDecision) {
            if (!receiving)
                judgeEdges(now, std::max(bit.mark, 0.0), std::max(bit.space, 0.0), std::max(bit.energy, 0.0));
            else
                decide(now, std::max(bit.mark, 0.0), std::max(bit.space, 0.0), std::max(bit.energy, 0.0), frames);
            takeState();
        }
    }
    m_short = sums;
    m_bit = bit;
    m_mixedAt = mixedAt;
    m_windowsAt = windowsAt;
    m_blocks = blocks;
    m_untilRecount = untilRecount;
    m_wasSpace = wasSpace;
}

void TtyCharacterFramer::edgeAt(std::int64_t now, const Window &before)
{
    if (m_edgeCount == kEdgeCapacity) {
        m_edgeHead = (m_edgeHead + 1) % kEdgeCapacity;
        --m_edgeCount;
    }
    const double at = static_cast<double>(now + 1) - m_shortLength / 2.0;
    const double clearness = before.energy > 0 ? (before.space - before.mark) / before.energy : 0.0;
    m_edges[(m_edgeHead + m_edgeCount++) % kEdgeCapacity] = Edge{at, bitEnd(at, 0), clearness};
    m_nextRunEdge = now + std::max<std::int64_t>(1, std::llround(m_bitLength / 8));
}

void TtyCharacterFramer::judgeEdges(std::int64_t now, double mark, double space, double energy)
{
    // A possible start bit whose bit ends now may begin a character when its space tone alone holds
    // a start's share of the energy. On a noisy line one a little before the true start bit can see
    // enough of it to pass, and within a run of space those after it pass as well: of those that
    // pass within three quarters of a bit of the first, the one that is space most clearly, and most
    // clearly more so than just before it, begins the character. Those that ended earlier without
    // passing are let go.
    while (m_edgeCount > 0) {
        const Edge edge = m_edges[m_edgeHead];
        if (edge.judged > now)
            break;
        m_edgeHead = (m_edgeHead + 1) % kEdgeCapacity;
        --m_edgeCount;
        if (edge.judged == now && space > mark && carrier(mark, space, energy) && space > m_startShare * energy
            && m_startCount < kStartCapacity) {
            if (m_startCount == 0)
                m_startDeadline = now + std::llround(m_bitLength * 3 / 4);
            m_starts[m_startCount++] = Start{edge.at, (space - mark) / energy - edge.before};
        }
    }
    if (m_startCount > 0 && now >= m_startDeadline) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < m_startCount; ++i)
            if (m_starts[i].clearness > m_starts[best].clearness)
                best = i;
        m_startCount = 0;
        startFrame(m_starts[best].at);
    }
}

void TtyCharacterFramer::decide(std::int64_t now, double mark, double space, double energy,
                                std::vector<TtyFrame> &frames)
{
    const bool markBit = mark > space;
    const bool heard = carrier(mark, space, energy);
    if (!heard)
        ++m_lost;
    if (m_keepJudgements) {
        const bool wrongStop = m_bitIndex > 5 && !markBit;
        const double doubt = !heard || wrongStop ? 1.0 : std::min(mark, space) / (mark + space);
        m_judgements.push_back(Judged{now, doubt, m_bitIndex > 5 && m_lost <= kMostBitsLost});
    }
    if (m_bitIndex <= 5) {
        if (markBit)
            m_code = static_cast<std::uint8_t>(m_code | (1u << (m_bitIndex - 1)));
        m_nextDecision = bitEnd(m_frameStart, ++m_bitIndex);
        return;
    }
    // The first stop bit: any further stop or idle mark is left to the search for the next start bit.
    // The start is estimated back from detector windows, which can put a character at the very
    // beginning a few samples before the first one.
    m_receiving = false;
    // Most of its bits without carrier: noise that looked like a start bit, not a character.
    if (m_lost > kMostBitsLost)
        return;
    frames.push_back(TtyFrame{m_code, m_lost > 0 || !markBit,
                              std::max<std::int64_t>(0, std::llround(m_frameStart * m_blockLength))});
}
