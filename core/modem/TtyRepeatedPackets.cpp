#include "modem/TtyRepeatedPackets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kPacketsPerSecond = 50; // 20 ms
// A copy is judged by which tone is the stronger in each of its quarters: 5 ms, two cycles of the
// tones' difference, so that each quarter tells them apart.
constexpr int kQuarters = 4;

} // namespace

TtyRepeatedPackets::TtyRepeatedPackets(int sampleRate, int blockLength)
    : m_packet(std::max(1, sampleRate / kPacketsPerSecond))
    , m_blockLength(blockLength)
    , m_hold(static_cast<std::size_t>(m_packet / blockLength + 2))
    , m_recent(static_cast<std::size_t>(m_packet), std::numeric_limits<float>::quiet_NaN())
{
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
    // Before the first packet is heard the ring holds NaN, which equals nothing.
    const std::size_t packet = m_recent.size();
    for (std::size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(samples[i * stride]);
        const bool same = x == m_recent[m_at];
        m_recent[m_at] = x;
        m_at = m_at + 1 == packet ? 0 : m_at + 1;
        if (same) {
            if (++m_same == m_packet)
                m_runs.push_back(Run{m_seen + 1 - m_packet, -1, false, false});
        } else {
            if (m_same >= m_packet)
                m_runs.back().end = m_seen;
            m_same = 0;
        }
        ++m_seen;
    }
}

bool TtyRepeatedPackets::erased(std::int64_t block)
{
    const std::int64_t from = block * m_blockLength, to = from + m_blockLength;
    while (!m_runs.empty() && m_runs.front().end >= 0 && m_runs.front().end < to)
        m_runs.pop_front();
    if (m_runs.empty())
        return false;
    Run &run = m_runs.front();
    if (run.first > from)
        return false;
    if (!run.judged) {
        // The first block wholly inside the run is the oldest held: the packet's blocks are all held.
        run.judged = true;
        run.copy = changes(run.first, block);
    }
    return run.copy;
}

bool TtyRepeatedPackets::changes(std::int64_t first, std::int64_t block) const
{
    const std::int64_t last = (first + m_packet) / m_blockLength; // the first block past the packet
    const std::int64_t blocks = std::min<std::int64_t>(last - block, static_cast<std::int64_t>(m_held.size()));
    if (blocks < kQuarters)
        return false;
    int marks = 0;
    for (int q = 0; q < kQuarters; ++q) {
        double markRe = 0, markIm = 0, spaceRe = 0, spaceIm = 0;
        for (std::int64_t b = q * blocks / kQuarters; b < (q + 1) * blocks / kQuarters; ++b) {
            const TtyBlockSums &sums = m_held[static_cast<std::size_t>(b)];
            markRe += sums.markRe;
            markIm += sums.markIm;
            spaceRe += sums.spaceRe;
            spaceIm += sums.spaceIm;
        }
        marks += markRe * markRe + markIm * markIm > spaceRe * spaceRe + spaceIm * spaceIm ? 1 : 0;
    }
    return marks > 0 && marks < kQuarters;
}
