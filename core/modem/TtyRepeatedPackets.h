// Finds packets a line played again in place of ones it lost (the simplest concealment a gateway
// does: the last 20 ms repeated), and erases them before they are heard. A copy of a stretch in
// which the tone changes puts the wrong tone where the lost bit was, as loud as the right one; a
// hole leaves the rest of the bit to tell its tone. A packet played again is the 20 ms before it,
// sample for sample; a TTY's tones repeat themselves after 20 ms only while they hold one tone,
// so a copy is known by a change of tone inside it. The mixed blocks are held back a packet's
// worth, so that a copy found is erased before any of it is heard. Memory is fixed.
#pragma once

#include "modem/TtyToneWindows.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class TtyRepeatedPackets {
public:
    TtyRepeatedPackets(int sampleRate, int blockLength);

    // Watches `count` samples, every `stride`-th value, before their blocks are mixed.
    void Watch(const float *samples, std::size_t count, std::size_t stride);
    void Watch(const std::int16_t *samples, std::size_t count, std::size_t stride);

    // Takes mixed blocks in order and hands the ones held long enough to `heard(const
    // TtyBlockSums *, count)`, those of a packet played again erased.
    template <typename Heard> void Pass(const TtyBlockSums *mixed, std::size_t count, const Heard &heard)
    {
        m_held.insert(m_held.end(), mixed, mixed + count);
        if (m_held.size() <= m_hold)
            return;
        m_out.clear();
        while (m_held.size() > m_hold) {
            m_out.push_back(erased(m_nextBlock) ? TtyBlockSums{0, 0, 0, 0, 0} : m_held.front());
            m_held.pop_front();
            ++m_nextBlock;
        }
        heard(m_out.data(), m_out.size());
    }
    // The blocks still held: at the end of the sound.
    template <typename Heard> void Flush(const Heard &heard)
    {
        m_out.clear();
        for (; !m_held.empty(); m_held.pop_front(), ++m_nextBlock)
            m_out.push_back(erased(m_nextBlock) ? TtyBlockSums{0, 0, 0, 0, 0} : m_held.front());
        if (!m_out.empty())
            heard(m_out.data(), m_out.size());
    }

private:
    // Samples each equal to the one a packet before.
    struct Run {
        std::int64_t first = 0;
        std::int64_t end = -1; // -1: still going
        bool judged = false, copy = false;
    };
    template <typename Sample> void watch(const Sample *samples, std::size_t count, std::size_t stride);
    // Whether block `block`, the oldest held, lies inside a copy.
    bool erased(std::int64_t block);
    // Whether the tone changes over the packet from `first`, whose blocks from `block` on are held.
    bool changes(std::int64_t first, std::int64_t block) const;

    std::int64_t m_packet; // samples
    std::int64_t m_blockLength;
    std::size_t m_hold;          // blocks held back
    std::vector<float> m_recent; // the last packet's samples, a ring
    std::size_t m_at = 0;
    std::int64_t m_seen = 0; // samples watched
    std::int64_t m_same = 0; // the newest samples each equal to the one a packet before
    std::deque<Run> m_runs;  // those a packet long at least, not yet behind the blocks held
    std::deque<TtyBlockSums> m_held;
    std::vector<TtyBlockSums> m_out;
    std::int64_t m_nextBlock = 0; // the oldest block held
};
