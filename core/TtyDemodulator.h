// Hears US TTY/TDD characters in a stream of samples: 45.45 bit/s FSK, mark 1400 Hz, space
// 1800 Hz. Samples go in block by block, the 5-bit codes of the characters come out; memory does
// not grow with the length of the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TtyDemodulator {
public:
    struct Frame {
        std::uint8_t code = 0;      // the five data bits, the first one received lowest
        bool framingError = false;  // carrier lost inside the character, or no mark where the stop bit was
        std::int64_t startSample = 0;
    };

    // The lowest and highest sample rates the tones can be heard at.
    static constexpr int kLowestRate = 4000;
    static constexpr int kHighestRate = 768000;

    // `sampleRate` must lie within kLowestRate..kHighestRate.
    explicit TtyDemodulator(int sampleRate);

    // Feeds `count` samples, taking every `stride`-th value from `samples` (the first channel of
    // interleaved frames). Characters whose last bit lies in these samples are appended to `frames`.
    // Values that are not finite are heard as silence.
    void Feed(const float *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames);
    // The same for 16-bit samples, heard exactly as the floats value / 32768 would be.
    void Feed(const std::int16_t *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames);

private:
    // Blocks mixed at once, lane by lane, where the tones' tables allow it.
    static constexpr int kLanes = 4;

    // A tone's phasors for one block of samples after another, exact at every sample: from a table
    // of one whole period (repeated, so a block never wraps) where the period is short, else from a
    // table of turns applied to a phasor set exactly at the start of each block. Where the period
    // is short, kLanes blocks at a time also come from a table laid out lane by lane.
    class Tone {
    public:
        Tone(int hz, int rate, int blockLength);
        // The phasors of the next block: blockLength values each.
        void next(const float *&re, const float *&im);
        bool hasLanes() const { return !m_lanes.empty(); }
        // The phasors of the next kLanes blocks: for each sample of a block, kLanes real parts,
        // then kLanes imaginary parts. Only where hasLanes().
        const float *nextLanes();

    private:
        void advance(std::size_t step);

        int m_hz, m_rate, m_blockLength;
        int m_period = 0;          // 0: rebased each block
        std::size_t m_phaseUnit = 1; // where blocks can start in the period: its multiples
        std::size_t m_periodUnits = 1; // the period in those units
        std::size_t m_step = 0;    // a block's advance within the period, in those units
        std::size_t m_lanesStep = 0;
        std::size_t m_lanesPerStart = 0;
        std::vector<float> m_re, m_im;
        std::vector<float> m_blockRe, m_blockIm; // the rebased block
        std::vector<float> m_lanes;              // for each start in the period, kLanes blocks lane by lane
        std::size_t m_at = 0;       // where the next block starts in the period, in units
        std::int64_t m_sample = 0;  // where the next block starts, for a rebased tone
    };

    // Sums over one block of samples: both tones mixed down, and the energy in the telephone band
    // (see m_partEnds).
    struct Mixed {
        float markRe, markIm, spaceRe, spaceIm, energy;
    };
    // The same in double: a block kept in the ring, or the sums over a quarter bit.
    struct Short {
        double markRe, markIm, spaceRe, spaceIm, energy;
    };
    struct Window {
        double mark, space, energy;
    };
    struct Edge {
        double at;            // where the start bit began, in blocks
        std::int64_t judged;  // the block at whose end its bit is complete
        double before;        // how clearly the short window just before it was space: (space - mark) / energy
    };

    template <typename Sample>
    void feed(const Sample *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames);
    template <typename Sample>
    void mixBlocks(const Sample *samples, std::size_t blocks, std::vector<Frame> &frames);
    template <typename Sample>
    Mixed mixOne(const Sample *samples);
    template <typename Sample>
    void mixLanes(const Sample *samples, Mixed *out);
    void hear(const Mixed *mixed, std::size_t count, std::vector<Frame> &frames);
    void recount();
    bool carrier(double mark, double space, double energy) const;
    std::int64_t bitEnd(double start, int bit) const;
    void startFrame(double at);
    void edgeAt(std::int64_t now, const Window &before);
    void judgeEdges(std::int64_t now, double mark, double space, double energy);
    void decide(double mark, double space, double energy, std::vector<Frame> &frames);

    Tone m_mark, m_space;
    int m_blockLength;    // samples per block: the detectors run about 2000 times a second
    double m_bitLength;   // blocks per bit, not a whole number
    int m_shortLength;    // the tone detector's window in blocks: a quarter bit, wide enough for tones a few percent off
    int m_margin;         // blocks left out at either end of a bit, for timing error
    int m_bitWindows;     // short windows whose energies add up to one bit's decision
    double m_halfShort;   // half the short window, in samples
    // The energy a carrier is judged against is that of the band the tones live in: a block's
    // samples are summed in parts of about an eighth of a millisecond, whose energies leave out
    // what lies above about 4 kHz (noise at high sample rates), and the energy of the block's
    // mean is taken off, which leaves out DC and mains hum.
    std::vector<int> m_partEnds;    // where each part of a block ends
    std::vector<float> m_partScale; // 1 / the length of each part
    float m_blockScale;             // 1 / the block length
    // Thresholds that follow from the above, worked out once.
    double m_quietShort, m_quietBit, m_edgeShare, m_carrierShare, m_startShare;

    std::vector<float> m_pending; // the samples of a block not yet complete
    std::vector<float> m_scratch; // samples gathered from a channel, or made finite
    std::vector<Mixed> m_batch;   // blocks mixed, waiting to be heard

    std::vector<Short> m_mixed; // the last m_shortLength blocks, widened to the sums' precision
    std::size_t m_mixedAt = 0;
    Short m_short{};            // their sums
    std::vector<Window> m_windows; // the last m_bitWindows short-window energies
    std::size_t m_windowsAt = 0;
    Window m_bit{};              // their sums

    std::int64_t m_blocks = 0;
    std::int64_t m_untilRecount = 1 << 14;
    bool m_wasSpace = false;

    // Falls to space that may be start bits, oldest first.
    std::vector<Edge> m_edges; // a small ring
    std::size_t m_edgeHead = 0, m_edgeCount = 0;
    std::int64_t m_nextRunEdge = 0; // while space lasts, when the next possible start is taken
    // Start bits that passed, close together, until the deadline by which one of them is chosen.
    struct Start {
        double at;
        double clearness; // (space - mark) / energy over the start bit, less that just before it
    };
    static constexpr std::size_t kStartCapacity = 16;
    Start m_starts[kStartCapacity]{};
    std::size_t m_startCount = 0;
    std::int64_t m_startDeadline = 0;

    // The character being received.
    bool m_receiving = false;
    double m_frameStart = 0;
    int m_bitIndex = 0;         // the next bit to judge: 1 to 5 data, 6 the first stop bit
    std::int64_t m_nextDecision = 0;
    std::uint8_t m_code = 0;
    bool m_lost = false;
};
