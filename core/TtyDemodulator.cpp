#include "TtyDemodulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <type_traits>

namespace {

constexpr int kMarkHz = 1400;
constexpr int kSpaceHz = 1800;
constexpr double kBitsPerSecond = 909.0 / 20.0; // 45.45
constexpr int kBlocksPerSecond = 1000;
// Parts a block is summed in for its in-band energy: 8000 a second, so what lies above 4 kHz
// mostly cancels within a part.
constexpr int kPartsPerBlock = 8;

// Share of a bit's in-band energy that must lie in the stronger tone for it to count as TTY carrier:
// a clean tone gives about 1, noise alone about a twentieth, a tone at 0 dB signal-to-noise in the
// band about a half.
constexpr double kCarrierShare = 0.25;
// A fall to space is taken as a possible start bit once the space tone holds this share.
constexpr double kEdgeShare = 0.15;
// A start bit's space tone alone must hold this share: noise alone gives it about a twentieth.
constexpr double kStartShare = 0.35;
// Below this mean square (-90 dB from full scale) there is nothing to hear.
constexpr double kQuietest = 1e-9;

constexpr std::size_t kEdgeCapacity = 64;
// Running sums gather rounding error over hours; they are added up afresh this often (in blocks).
constexpr std::int64_t kRecountInterval = 1 << 14; // as m_untilRecount starts
// Longest table of a tone's whole period; longer periods (odd sample rates) turn a rebased phasor.
constexpr int kLongestPeriod = 1 << 14;
// Largest lane-by-lane table of a tone, in floats (256 KiB); beyond it blocks are mixed one by one.
constexpr std::size_t kLargestLaneTable = 1 << 16;
// Samples mixed before they are heard: small enough to stay in the cache.
constexpr std::size_t kBatchSamples = 8192;
// 16-bit samples are heard as value / 32768: a power of two, so summing the values as they are and
// scaling the sums gives exactly the sums of the scaled values.
constexpr float kInt16Scale = 1.0f / 32768;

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

// Values that are not finite are heard as silence.
float toFloat(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

float toFloat(std::int16_t sample)
{
    return static_cast<float>(sample) * kInt16Scale;
}

bool allFinite(const float *samples, std::size_t count)
{
    // On the bits, so that it runs as one pass over the buffer.
    std::uint32_t notFinite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        notFinite |= (bits & 0x7f800000u) == 0x7f800000u;
    }
    return notFinite == 0;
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
        return;
    }
    const std::size_t periodLength = static_cast<std::size_t>(m_period);
    const std::size_t block = static_cast<std::size_t>(blockLength);
    // Blocks start at multiples of the block length, taken within the period: positions are
    // counted in units of their greatest common divisor.
    m_phaseUnit = static_cast<std::size_t>(std::gcd(m_period, blockLength));
    m_periodUnits = periodLength / m_phaseUnit;
    m_step = block % periodLength / m_phaseUnit;
    m_lanesStep = kLanes * block % periodLength / m_phaseUnit;
    const std::size_t starts = m_periodUnits;
    const std::size_t perStart = block * 2 * kLanes;
    m_lanesPerStart = perStart;
    if (starts * perStart > kLargestLaneTable)
        return;
    m_lanes.resize(starts * perStart);
    for (std::size_t s = 0; s < starts; ++s) {
        float *lanes = m_lanes.data() + s * perStart;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const std::size_t at = (s * m_phaseUnit + lane * block) % periodLength;
            for (std::size_t i = 0; i < block; ++i) {
                lanes[i * 2 * kLanes + lane] = m_re[at + i];
                lanes[i * 2 * kLanes + kLanes + lane] = m_im[at + i];
            }
        }
    }
}

void TtyDemodulator::Tone::advance(std::size_t step)
{
    // A block may be longer than several periods of the tone: the step is taken within one.
    m_at += step;
    if (m_at >= m_periodUnits)
        m_at -= m_periodUnits;
}

void TtyDemodulator::Tone::next(const float *&re, const float *&im)
{
    if (m_period != 0) {
        re = m_re.data() + m_at * m_phaseUnit;
        im = m_im.data() + m_at * m_phaseUnit;
        advance(m_step);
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

const float *TtyDemodulator::Tone::nextLanes()
{
    const float *lanes = m_lanes.data() + m_at * m_lanesPerStart;
    advance(m_lanesStep);
    return lanes;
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
    , m_blockScale(1.0f / static_cast<float>(m_blockLength))
    , m_quietShort(kQuietest * 2 * m_halfShort)
    , m_quietBit(kQuietest * 2 * m_halfShort * m_bitWindows)
    , m_edgeShare(kEdgeShare * m_halfShort)
    , m_carrierShare(kCarrierShare * m_halfShort)
    , m_startShare(kStartShare * m_halfShort)
    , m_mixed(static_cast<std::size_t>(m_shortLength), Short{})
    , m_windows(static_cast<std::size_t>(m_bitWindows), Window{})
    , m_edges(kEdgeCapacity, Edge{})
{
    m_pending.reserve(static_cast<std::size_t>(m_blockLength));
    const int parts = std::min(m_blockLength, kPartsPerBlock);
    for (int part = 0; part < parts; ++part) {
        const int begin = part * m_blockLength / parts, end = (part + 1) * m_blockLength / parts;
        m_partEnds.push_back(end);
        m_partScale.push_back(1.0f / static_cast<float>(end - begin));
    }
}

void TtyDemodulator::recount()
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

bool TtyDemodulator::carrier(double mark, double space, double energy) const
{
    return energy > m_quietBit && std::max(mark, space) > m_carrierShare * energy;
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
    feed(samples, count, stride, frames);
}

void TtyDemodulator::Feed(const std::int16_t *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames)
{
    feed(samples, count, stride, frames);
}

template <typename Sample>
void TtyDemodulator::feed(const Sample *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames)
{
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    std::size_t i = 0;
    // First the block that an earlier call began.
    for (; !m_pending.empty() && i < count; ++i) {
        m_pending.push_back(toFloat(samples[i * stride]));
        if (m_pending.size() == length) {
            const Mixed mixed = mixOne(m_pending.data());
            hear(&mixed, 1, frames);
            m_pending.clear();
        }
    }
    if (stride == 1) {
        // Whole blocks straight from the caller's buffer where they lie one after another.
        const std::size_t blocks = (count - i) / length;
        mixBlocks(samples + i, blocks, frames);
        i += blocks * length;
    } else {
        // The channel gathered into whole blocks first.
        const std::size_t batch = std::max<std::size_t>(1, kBatchSamples / length) * length;
        while ((count - i) / length > 0) {
            const std::size_t take = std::min(batch, (count - i) / length * length);
            m_scratch.resize(take);
            for (std::size_t j = 0; j < take; ++j)
                m_scratch[j] = toFloat(samples[(i + j) * stride]);
            mixBlocks(m_scratch.data(), take / length, frames);
            i += take;
        }
    }
    for (; i < count; ++i)
        m_pending.push_back(toFloat(samples[i * stride]));
}

template <typename Sample>
void TtyDemodulator::mixBlocks(const Sample *samples, std::size_t blocks, std::vector<Frame> &frames)
{
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    const std::size_t batch = std::max<std::size_t>(kLanes, kBatchSamples / length);
    const bool lanes = m_mark.hasLanes() && m_space.hasLanes();
    m_batch.resize(std::min(batch, blocks));
    std::vector<float> finite;
    while (blocks > 0) {
        const std::size_t count = std::min(batch, blocks);
        const Sample *at = samples;
        if constexpr (std::is_same_v<Sample, float>) {
            // Mixed without a test per sample where none needs one.
            if (!allFinite(at, count * length)) {
                finite.resize(count * length);
                for (std::size_t i = 0; i < count * length; ++i)
                    finite[i] = toFloat(at[i]);
                at = finite.data();
            }
        }
        std::size_t block = 0;
        if (lanes) {
            for (; block + kLanes <= count; block += kLanes)
                mixLanes(at + block * length, m_batch.data() + block);
        }
        for (; block < count; ++block)
            m_batch[block] = mixOne(at + block * length);
        hear(m_batch.data(), count, frames);
        samples += count * length;
        blocks -= count;
    }
}

template <typename Sample>
TtyDemodulator::Mixed TtyDemodulator::mixOne(const Sample *samples)
{
    // Both tones mixed down and summed over the block, in the order of the samples. Float samples
    // arrive here already finite: made so as they were gathered, or checked by mixBlocks.
    const float *markRe, *markIm, *spaceRe, *spaceIm;
    m_mark.next(markRe, markIm);
    m_space.next(spaceRe, spaceIm);
    float sums[4] = {};
    float energy = 0, total = 0;
    int i = 0;
    for (std::size_t part = 0; part < m_partEnds.size(); ++part) {
        float sum = 0;
        for (; i < m_partEnds[part]; ++i) {
            const float x = static_cast<float>(samples[i]);
            sums[0] += x * markRe[i];
            sums[1] += x * markIm[i];
            sums[2] += x * spaceRe[i];
            sums[3] += x * spaceIm[i];
            sum += x;
        }
        energy += sum * sum * m_partScale[part];
        total += sum;
    }
    energy -= total * total * m_blockScale;
    if constexpr (!std::is_same_v<Sample, float>)
        return Mixed{sums[0] * kInt16Scale, sums[1] * kInt16Scale, sums[2] * kInt16Scale, sums[3] * kInt16Scale,
                     energy * kInt16Scale * kInt16Scale};
    return Mixed{sums[0], sums[1], sums[2], sums[3], energy};
}

namespace {

using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
using Whole = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));

} // namespace

template <typename Sample>
void TtyDemodulator::mixLanes(const Sample *samples, Mixed *out)
{
    // kLanes blocks side by side, one block in each lane: every lane sums its block in the order of
    // its samples, exactly as mixOne does, and the lanes run at once.
    static_assert(kLanes == 4);
    const float *mark = m_mark.nextLanes();
    const float *space = m_space.nextLanes();
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    const Sample *a = samples, *b = samples + length, *c = samples + 2 * length, *d = samples + 3 * length;
    Lanes markRe{}, markIm{}, spaceRe{}, spaceIm{}, energy{}, total{};
    Lanes sum{};
    const auto add = [&](Lanes x, std::size_t i) {
        Lanes mRe, mIm, sRe, sIm;
        std::memcpy(&mRe, mark + i * 2 * kLanes, sizeof mRe);
        std::memcpy(&mIm, mark + i * 2 * kLanes + kLanes, sizeof mIm);
        std::memcpy(&sRe, space + i * 2 * kLanes, sizeof sRe);
        std::memcpy(&sIm, space + i * 2 * kLanes + kLanes, sizeof sIm);
        markRe += x * mRe;
        markIm += x * mIm;
        spaceRe += x * sRe;
        spaceIm += x * sIm;
        sum += x;
    };
    std::size_t i = 0;
    for (std::size_t part = 0; part < m_partEnds.size(); ++part) {
        sum = Lanes{};
        for (; i < static_cast<std::size_t>(m_partEnds[part]); ++i) {
            if constexpr (std::is_same_v<Sample, float>)
                add(Lanes{a[i], b[i], c[i], d[i]}, i);
            else
                add(__builtin_convertvector((Whole{a[i], b[i], c[i], d[i]}), Lanes), i);
        }
        energy += sum * sum * m_partScale[part];
        total += sum;
    }
    energy -= total * total * m_blockScale;
    if constexpr (!std::is_same_v<Sample, float>) {
        markRe *= kInt16Scale;
        markIm *= kInt16Scale;
        spaceRe *= kInt16Scale;
        spaceIm *= kInt16Scale;
        energy *= kInt16Scale * kInt16Scale;
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane)
        out[lane] = Mixed{markRe[lane], markIm[lane], spaceRe[lane], spaceIm[lane], energy[lane]};
}

void TtyDemodulator::hear(const Mixed *mixed, std::size_t count, std::vector<Frame> &frames)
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
        Short &old = mixedRing[mixedAt];
        sums.markRe += in.markRe - old.markRe;
        sums.markIm += in.markIm - old.markIm;
        sums.spaceRe += in.spaceRe - old.spaceRe;
        sums.spaceIm += in.spaceIm - old.spaceIm;
        sums.energy += in.energy - old.energy;
        old = in;
        if (++mixedAt == mixedSize)
            mixedAt = 0;

        // The detectors' energies, summed over the middle of one bit: a bit's decision.
        const Window window{sums.markRe * sums.markRe + sums.markIm * sums.markIm,
                            sums.spaceRe * sums.spaceRe + sums.spaceIm * sums.spaceIm, std::max(sums.energy, 0.0)};
        Window &oldWindow = windowRing[windowsAt];
        bit.mark += window.mark - oldWindow.mark;
        bit.space += window.space - oldWindow.space;
        bit.energy += window.energy - oldWindow.energy;
        oldWindow = window;
        if (++windowsAt == windowsSize)
            windowsAt = 0;

        const std::int64_t now = blocks++;
        if (--untilRecount == 0) {
            untilRecount = kRecountInterval;
            recount();
            sums = m_short;
            bit = m_bit;
        }

        // A fall to space: the start bit began about half a short window ago.
        const bool space = window.space > window.mark && window.energy > quietShort &&
                           window.space > edgeShare * window.energy;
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
                decide(std::max(bit.mark, 0.0), std::max(bit.space, 0.0), std::max(bit.energy, 0.0), frames);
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

void TtyDemodulator::edgeAt(std::int64_t now, const Window &before)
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

void TtyDemodulator::judgeEdges(std::int64_t now, double mark, double space, double energy)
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
        if (edge.judged == now && space > mark && carrier(mark, space, energy) && space > m_startShare * energy &&
            m_startCount < kStartCapacity) {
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

void TtyDemodulator::decide(double mark, double space, double energy, std::vector<Frame> &frames)
{
    const bool markBit = mark > space;
    if (!carrier(mark, space, energy))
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
