#include "TtyDemodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

constexpr int kMarkHz = 1400;
constexpr int kSpaceHz = 1800;
constexpr double kBitsPerSecond = 909.0 / 20.0; // 45.45
constexpr int kBlocksPerSecond = 1000;

// Share of a window's energy that must lie in the two tones for it to count as TTY carrier: a clean
// tone gives 1, white noise alone a few hundredths, a tone at 0 dB signal-to-noise about a half.
constexpr double kCarrierShare = 0.25;
// A fall to space is taken as a possible start bit once the space tone holds this share.
constexpr double kEdgeShare = 0.15;
// Below this mean square (-90 dB from full scale) there is nothing to hear.
constexpr double kQuietest = 1e-9;

constexpr std::size_t kEdgeCapacity = 64;
// Running sums gather rounding error over hours; they are added up afresh this often (in blocks).
constexpr std::int64_t kRecountInterval = 1 << 14; // as m_untilRecount starts
// Longest table of a tone's whole period; longer periods (odd sample rates) turn a rebased phasor.
constexpr int kLongestPeriod = 1 << 14;

int blockLength(int sampleRate)
{
    return std::max(1, std::clamp(sampleRate, TtyDemodulator::kLowestRate, TtyDemodulator::kHighestRate) / kBlocksPerSecond);
}

// Sample rates are whole numbers, so the phase of a tone at any sample is exact in integers.
void phasorAt(int hz, int rate, std::int64_t sample, double &re, double &im)
{
    const std::int64_t index = ((sample % rate) * hz) % rate;
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(index) / rate;
    re = std::cos(angle);
    im = std::sin(angle);
}

} // namespace

TtyDemodulator::Tone::Tone(int hz, int rate, int blockLength)
    : m_hz(hz)
    , m_rate(rate)
    , m_blockLength(blockLength)
{
    const int period = rate / std::gcd(hz, rate);
    const int length = period <= kLongestPeriod ? period + blockLength : blockLength;
    m_period = period <= kLongestPeriod ? period : 0;
    m_re.resize(static_cast<std::size_t>(length));
    m_im.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        double re, im;
        phasorAt(hz, rate, i, re, im);
        m_re[i] = static_cast<float>(re);
        m_im[i] = static_cast<float>(im);
    }
    if (m_period == 0) {
        m_blockRe.resize(static_cast<std::size_t>(blockLength));
        m_blockIm.resize(static_cast<std::size_t>(blockLength));
    }
}

void TtyDemodulator::Tone::next(const float *&re, const float *&im)
{
    if (m_period != 0) {
        re = m_re.data() + m_at;
        im = m_im.data() + m_at;
        // A block may be longer than several periods of the tone: wrap by the whole of it.
        m_at = (m_at + static_cast<std::size_t>(m_blockLength)) % static_cast<std::size_t>(m_period);
        return;
    }
    double baseRe, baseIm;
    phasorAt(m_hz, m_rate, m_sample, baseRe, baseIm);
    for (int i = 0; i < m_blockLength; ++i) {
        m_blockRe[i] = static_cast<float>(baseRe * m_re[i] - baseIm * m_im[i]);
        m_blockIm[i] = static_cast<float>(baseRe * m_im[i] + baseIm * m_re[i]);
    }
    m_sample += m_blockLength;
    re = m_blockRe.data();
    im = m_blockIm.data();
}

TtyDemodulator::TtyDemodulator(int sampleRate)
    : m_mark(kMarkHz, std::clamp(sampleRate, kLowestRate, kHighestRate), blockLength(sampleRate))
    , m_space(kSpaceHz, std::clamp(sampleRate, kLowestRate, kHighestRate), blockLength(sampleRate))
    , m_blockLength(blockLength(sampleRate))
    , m_bitLength(std::clamp(sampleRate, kLowestRate, kHighestRate) / double(m_blockLength) / kBitsPerSecond)
    , m_shortLength(std::max(2, static_cast<int>(std::lround(m_bitLength / 4))))
    , m_margin(static_cast<int>(std::lround(m_bitLength / 16)))
    , m_bitWindows(static_cast<int>(std::lround(m_bitLength)) - m_shortLength - 2 * m_margin + 1)
    , m_halfShort(m_shortLength * m_blockLength / 2.0)
    , m_mixed(static_cast<std::size_t>(m_shortLength), Mixed{})
    , m_windows(static_cast<std::size_t>(m_bitWindows), Window{})
    , m_edges(kEdgeCapacity, Edge{})
{
    m_pending.reserve(static_cast<std::size_t>(m_blockLength));
}

void TtyDemodulator::recount()
{
    m_short = Mixed{};
    for (const Mixed &m : m_mixed) {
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

bool TtyDemodulator::carrier(double mark, double space, double energy) const
{
    return energy > kQuietest * 2 * m_halfShort * m_bitWindows && mark + space > kCarrierShare * m_halfShort * energy;
}

std::int64_t TtyDemodulator::bitEnd(double start, int bit) const
{
    // The block whose end closes the last short window inside the bit, short of the margin.
    return std::llround(start + (bit + 1) * m_bitLength - m_margin) - 1;
}

void TtyDemodulator::startFrame(double at)
{
    m_receiving = true;
    m_frameStart = at;
    m_bitIndex = 1;
    m_code = 0;
    m_lost = false;
    m_nextDecision = bitEnd(at, 1);
    m_edgeCount = 0;
}

void TtyDemodulator::Feed(const float *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames)
{
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    std::size_t i = 0;
    // Whole blocks straight from the caller's buffer where they lie one after another.
    if (stride == 1) {
        while (m_pending.empty() && count - i >= length) {
            mix(samples + i, frames);
            i += length;
        }
    }
    for (; i < count; ++i) {
        m_pending.push_back(samples[i * stride]);
        if (m_pending.size() == length) {
            mix(m_pending.data(), frames);
            m_pending.clear();
        }
    }
}

void TtyDemodulator::mix(const float *samples, std::vector<Frame> &frames)
{
    // Both tones mixed down and summed over the block: the loop where the time goes.
    const float *markRe, *markIm, *spaceRe, *spaceIm;
    m_mark.next(markRe, markIm);
    m_space.next(spaceRe, spaceIm);
    float sums[5] = {};
    for (int i = 0; i < m_blockLength; ++i) {
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        sums[0] += x * markRe[i];
        sums[1] += x * markIm[i];
        sums[2] += x * spaceRe[i];
        sums[3] += x * spaceIm[i];
        sums[4] += x * x;
    }
    block(Mixed{sums[0], sums[1], sums[2], sums[3], sums[4]}, frames);
}

void TtyDemodulator::block(const Mixed &in, std::vector<Frame> &frames)
{
    // Both tones mixed down, summed over a quarter bit: the tone detectors.
    Mixed &old = m_mixed[m_mixedAt];
    m_short.markRe += in.markRe - old.markRe;
    m_short.markIm += in.markIm - old.markIm;
    m_short.spaceRe += in.spaceRe - old.spaceRe;
    m_short.spaceIm += in.spaceIm - old.spaceIm;
    m_short.energy += in.energy - old.energy;
    old = in;
    if (++m_mixedAt == m_mixed.size())
        m_mixedAt = 0;

    // The detectors' energies, summed over the middle of one bit: a bit's decision.
    const Window window{m_short.markRe * m_short.markRe + m_short.markIm * m_short.markIm,
                        m_short.spaceRe * m_short.spaceRe + m_short.spaceIm * m_short.spaceIm,
                        std::max(m_short.energy, 0.0)};
    Window &oldWindow = m_windows[m_windowsAt];
    m_bit.mark += window.mark - oldWindow.mark;
    m_bit.space += window.space - oldWindow.space;
    m_bit.energy += window.energy - oldWindow.energy;
    oldWindow = window;
    if (++m_windowsAt == m_windows.size())
        m_windowsAt = 0;

    const std::int64_t now = m_blocks++;
    if (--m_untilRecount == 0) {
        m_untilRecount = kRecountInterval;
        recount();
    }

    // A fall to space: the start bit began about half a short window ago.
    const bool space = window.space > window.mark && window.energy > kQuietest * 2 * m_halfShort &&
                       window.space > kEdgeShare * m_halfShort * window.energy;
    if (space && !m_wasSpace && !m_receiving) {
        if (m_edgeCount == kEdgeCapacity) {
            m_edgeHead = (m_edgeHead + 1) % kEdgeCapacity;
            --m_edgeCount;
        }
        const double at = static_cast<double>(now + 1) - m_shortLength / 2.0;
        m_edges[(m_edgeHead + m_edgeCount++) % kEdgeCapacity] = Edge{at, bitEnd(at, 0)};
    }
    m_wasSpace = space;

    const double mark = std::max(m_bit.mark, 0.0);
    const double spaceEnergy = std::max(m_bit.space, 0.0);
    const double energy = std::max(m_bit.energy, 0.0);
    if (!m_receiving) {
        // Judge each possible start bit once its whole bit has been heard: the first one that is
        // space with carrier begins a character.
        while (m_edgeCount > 0) {
            const Edge edge = m_edges[m_edgeHead];
            if (edge.judged > now)
                break;
            m_edgeHead = (m_edgeHead + 1) % kEdgeCapacity;
            --m_edgeCount;
            if (edge.judged == now && spaceEnergy > mark && carrier(mark, spaceEnergy, energy)) {
                startFrame(edge.at);
                break;
            }
        }
        return;
    }

    if (now != m_nextDecision)
        return;
    const bool markBit = mark > spaceEnergy;
    if (!carrier(mark, spaceEnergy, energy))
        m_lost = true;
    if (m_bitIndex <= 5) {
        if (markBit)
            m_code = static_cast<std::uint8_t>(m_code | (1u << (m_bitIndex - 1)));
        m_nextDecision = bitEnd(m_frameStart, ++m_bitIndex);
        return;
    }
    // The first stop bit: any further stop or idle mark is left to the search for the next start bit.
    // The start is estimated back from detector windows, which can put a character at the very
    // beginning a few samples before the first one.
    frames.push_back(Frame{m_code, m_lost || !markBit, std::max<std::int64_t>(0, std::llround(m_frameStart * m_blockLength))});
    m_receiving = false;
}
