#include "modem/TtyRepeatedPackets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kPacketsPerSecond = 50; // 20 ms
// A copy is judged by which tone is the stronger in each of its quarters: 5 ms, two cycles of the
// tones' difference, so that each quarter tells them apart.
constexpr int kQuarters = 4;
// Samples compared in one pass.
constexpr std::size_t kStretch = 32;
// Of a block's samples (a millisecond), this many are compared: a copy is exact at every sample,
// and a stretch that is not one differs at almost all.
constexpr int kComparedPerBlock = 1;

// 16-bit samples are compared as value / 32768, as the demodulator hears them.
constexpr float kInt16Scale = 1.0f / 32768;

float value(float sample)
{
    return sample;
}

float value(std::int16_t sample)
{
    return static_cast<float>(sample) * kInt16Scale;
}

} // namespace

TtyRepeatedPackets::TtyRepeatedPackets(int sampleRate, int blockLength, std::int64_t firstSample)
    : m_packet(std::max(1, sampleRate / kPacketsPerSecond))
    , m_blockLength(blockLength)
    , m_hold(static_cast<std::size_t>(m_packet / blockLength + 2))
{
    // One sample in `m_step` is compared, about one a block: a copy is exact at every sample,
    // and a stretch that is not differs at most of them. Those compared lie at the same places in
    // the sound however it is cut into parts.
    m_step = 1;
    for (std::int64_t step = std::max<std::int64_t>(1, blockLength / kComparedPerBlock); step > 1; --step)
        if (m_packet % step == 0) {
            m_step = step;
            break;
        }
    m_offset = (m_step - firstSample % m_step) % m_step;
    m_skip = static_cast<std::size_t>(m_offset);
    m_recent.assign(static_cast<std::size_t>(m_packet / m_step), std::numeric_limits<float>::quiet_NaN());
}

std::int64_t TtyRepeatedPackets::sampleOf(std::int64_t compared) const
{
    return m_offset + compared * m_step;
}

void TtyRepeatedPackets::Watch(const float *samples, std::size_t count, std::size_t stride)
{
    watch(samples, count, stride);
}

void TtyRepeatedPackets::Watch(const std::int16_t *samples, std::size_t count, std::size_t stride)
{
    watch(samples, count, stride);
}

template <typename Sample> void TtyRepeatedPackets::watch(const Sample *samples, std::size_t count, std::size_t stride)
{
    // Before the first packet is heard the ring holds NaN, which equals nothing. The samples are
    // compared a stretch at a time; a stretch all alike (within a steady tone, or between two)
    // moves the run on at once, only one with a change is gone through.
    const std::size_t packet = m_recent.size();
    const std::int64_t run = static_cast<std::int64_t>(packet); // a packet's worth compared
    const std::size_t step = static_cast<std::size_t>(m_step);
    if (m_skip >= count) {
        m_skip -= count;
        return;
    }
    samples += m_skip * stride;
    const std::size_t compared = (count - m_skip + step - 1) / step;
    m_skip = m_skip + compared * step - count;
    stride *= step;
    count = compared;
    std::int32_t same[kStretch];
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = std::min({kStretch, count - i, packet - m_at});
        float *recent = m_recent.data() + m_at;
        std::int32_t every = -1, some = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const float x = value(samples[(i + j) * stride]);
            same[j] = x == recent[j] ? -1 : 0;
            recent[j] = x;
            every &= same[j];
            some |= same[j];
        }
        const bool all = every != 0, any = some != 0;
        if (all) {
            if (m_same < run && m_same + static_cast<std::int64_t>(n) >= run)
                m_runs.push_back(Run{m_compared - m_same, -1, false, false});
            m_same += static_cast<std::int64_t>(n);
            m_compared += static_cast<std::int64_t>(n);
        } else if (!any) {
            if (m_same >= run)
                m_runs.back().end = m_compared;
            m_same = 0;
            m_compared += static_cast<std::int64_t>(n);
        } else {
            for (std::size_t j = 0; j < n; ++j, ++m_compared) {
                if (same[j] != 0) {
                    if (++m_same == run)
                        m_runs.push_back(Run{m_compared + 1 - run, -1, false, false});
                } else {
                    if (m_same >= run)
                        m_runs.back().end = m_compared;
                    m_same = 0;
                }
            }
        }
        m_at = m_at + n == packet ? 0 : m_at + n;
        i += n;
    }
}

void TtyRepeatedPackets::erase(std::size_t count)
{
    const std::int64_t end = m_nextBlock + static_cast<std::int64_t>(count);
    while (!m_runs.empty()) {
        Run &run = m_runs.front();
        // The blocks wholly inside, from the first sample compared alike to just after the last.
        const std::int64_t from = sampleOf(run.first);
        const std::int64_t first = (from + m_blockLength - 1) / m_blockLength;
        if (first >= end)
            return;
        const std::int64_t last = (sampleOf((run.end < 0 ? m_compared : run.end) - 1) + 1) / m_blockLength;
        if (!run.judged && first >= m_nextBlock) {
            // Its first block is held, and so are the rest of its first packet's.
            run.judged = true;
            run.copy = changes(from, static_cast<std::size_t>(first - m_nextBlock));
        }
        if (run.copy)
            for (std::int64_t b = std::max(first, m_nextBlock); b < std::min(last, end); ++b)
                block(static_cast<std::size_t>(b - m_nextBlock)) = TtyBlockSums{};
        if (run.end < 0 || last > end)
            return; // goes on past these blocks
        m_runs.pop_front();
    }
}

bool TtyRepeatedPackets::changes(std::int64_t first, std::size_t at) const
{
    const std::int64_t firstBlock = m_nextBlock + static_cast<std::int64_t>(at);
    const std::int64_t last = (first + m_packet) / m_blockLength; // the first block past the packet
    const std::int64_t blocks =
        std::min<std::int64_t>(last - firstBlock, static_cast<std::int64_t>(m_held.size() + m_inCount - at));
    if (blocks < kQuarters)
        return false;
    int marks = 0;
    for (int q = 0; q < kQuarters; ++q) {
        double markRe = 0, markIm = 0, spaceRe = 0, spaceIm = 0;
        for (std::int64_t b = q * blocks / kQuarters; b < (q + 1) * blocks / kQuarters; ++b) {
            const TtyBlockSums &sums = block(at + static_cast<std::size_t>(b));
            markRe += sums.markRe;
            markIm += sums.markIm;
            spaceRe += sums.spaceRe;
            spaceIm += sums.spaceIm;
        }
        marks += markRe * markRe + markIm * markIm > spaceRe * spaceRe + spaceIm * spaceIm ? 1 : 0;
    }
    return marks > 0 && marks < kQuarters;
}
