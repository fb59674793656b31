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
    // `firstSample`: where in the sound the first sample watched lies.
    TtyRepeatedPackets(int sampleRate, int blockLength, std::int64_t firstSample = 0);

    // Watches `count` samples, every `stride`-th value, before their blocks are mixed.
    void Watch(const float *samples, std::size_t count, std::size_t stride);
    void Watch(const std::int16_t *samples, std::size_t count, std::size_t stride);

    // Takes mixed blocks in order and hands the ones held long enough to `heard(const
    // TtyBlockSums *, count)`, those of a packet played again erased: the older of `mixed` straight
    // from there (erased in place), the newest kept.
    template <typename Heard> void Pass(TtyBlockSums *mixed, std::size_t count, const Heard &heard)
    {
        const std::size_t held = m_held.size();
        if (held + count <= m_hold) {
            m_held.insert(m_held.end(), mixed, mixed + count);
            return;
        }
        const std::size_t out = held + count - m_hold;
        m_in = mixed;
        m_inCount = count;
        erase(out);
        if (held > 0)
            heard(m_held.data(), std::min(held, out));
        if (out > held) {
            heard(mixed, out - held);
            m_held.assign(mixed + (out - held), mixed + count);
        } else {
            m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(out));
            m_held.insert(m_held.end(), mixed, mixed + count);
        }
        m_in = nullptr;
        m_inCount = 0;
        m_nextBlock += static_cast<std::int64_t>(out);
    }
    // The blocks still held: at the end of the sound.
    template <typename Heard> void Flush(const Heard &heard)
    {
        if (m_held.empty())
            return;
        erase(m_held.size());
        heard(m_held.data(), m_held.size());
        m_nextBlock += static_cast<std::int64_t>(m_held.size());
        m_held.clear();
    }

private:
    // Samples compared, each equal to the one a packet before; counted in samples compared.
    struct Run {
        std::int64_t first = 0;
        std::int64_t end = -1; // -1: still going
        bool judged = false, copy = false;
    };
    template <typename Sample> void watch(const Sample *samples, std::size_t count, std::size_t stride);
    // The `at`-th block from the oldest held: those held, then those being passed.
    TtyBlockSums &block(std::size_t at) { return at < m_held.size() ? m_held[at] : m_in[at - m_held.size()]; }
    const TtyBlockSums &block(std::size_t at) const
    {
        return at < m_held.size() ? m_held[at] : m_in[at - m_held.size()];
    }
    // Erases the blocks of copies among the oldest `count`.
    void erase(std::size_t count);
    // Whether the tone changes over the packet from sample `first`, whose first block wholly
    // inside it is held at `at`.
    bool changes(std::int64_t first, std::size_t at) const;

    // Where, from the first sample watched, the sample compared `compared`-th lies.
    std::int64_t sampleOf(std::int64_t compared) const;

    std::int64_t m_packet; // samples
    std::int64_t m_blockLength;
    std::size_t m_hold;          // blocks held back
    std::int64_t m_step = 1;     // one sample in this many is compared
    std::int64_t m_offset = 0;   // the first compared
    std::size_t m_skip = 0;      // samples before the next one compared
    std::vector<float> m_recent; // the last packet's samples compared, a ring
    std::size_t m_at = 0;
    std::int64_t m_compared = 0; // samples compared
    std::int64_t m_same = 0;     // the newest of them each equal to the one a packet before
    std::deque<Run> m_runs;      // those a packet long at least, not yet behind the blocks held
    std::vector<TtyBlockSums> m_held;
    TtyBlockSums *m_in = nullptr; // the blocks being passed
    std::size_t m_inCount = 0;
    std::int64_t m_nextBlock = 0; // the oldest block held
};
