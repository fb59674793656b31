// Finds TTY characters at one bit rate in the tone sums of a stream of short blocks: start bits,
// five data bits and the first stop bit, each judged over the middle of its bit. Memory does not
// grow with the length of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sums over one block of samples: both tones (mark, space) mixed down, and the energy in the
// telephone band.
struct TtyBlockSums {
    float markRe, markIm, spaceRe, spaceIm, energy;
};

struct TtyFrame {
    std::uint8_t code = 0;     // the five data bits, the first one received lowest
    bool framingError = false; // carrier lost inside the character, or no mark where the stop bit was
    std::int64_t startSample = 0;
};

class TtyCharacterFramer {
public:
    // Blocks of `blockLength` samples, `blocksPerSecond` of them a second; characters sent at
    // `bitsPerSecond`.
    TtyCharacterFramer(int blockLength, double blocksPerSecond, double bitsPerSecond);

    // Hears `count` blocks; characters whose first stop bit ends in them are appended to `frames`.
    void Hear(const TtyBlockSums *mixed, std::size_t count, std::vector<TtyFrame> &frames);

    double BitsPerSecond() const { return m_bitsPerSecond; }

    // How well the bits heard fit this bit rate, for telling two rates apart on the opening of a
    // call: while kept, every bit judged is noted with the block it was judged at and its doubt,
    // the weaker tone's share of the two (0 for a clean bit, a half for one that straddles a change
    // of tone); a bit without carrier, or a stop bit that is not mark, counts as 1.
    struct Judged {
        std::int64_t block;
        double doubt;
        bool endsCharacter; // the stop bit of a character handed out
    };
    void KeepJudgements(bool keep)
    {
        m_keepJudgements = keep;
        if (!keep)
            m_judgements = {};
    }
    const std::vector<Judged> &Judgements() const { return m_judgements; }

private:
    // The same in double: a block kept in the ring, or the sums over a quarter bit.
    struct Short {
        double markRe, markIm, spaceRe, spaceIm, energy;
        // As sums: `out` taken out, `in` put in.
        void replace(const Short &out, const Short &in)
        {
            markRe += in.markRe - out.markRe;
            markIm += in.markIm - out.markIm;
            spaceRe += in.spaceRe - out.spaceRe;
            spaceIm += in.spaceIm - out.spaceIm;
            energy += in.energy - out.energy;
        }
    };
    struct Window {
        double mark, space, energy;
        void replace(const Window &out, const Window &in)
        {
            mark += in.mark - out.mark;
            space += in.space - out.space;
            energy += in.energy - out.energy;
        }
    };
    struct Edge {
        double at;           // where the start bit began, in blocks
        std::int64_t judged; // the block at whose end its bit is complete
        double before;       // how clearly the short window just before it was space: (space - mark) / energy
    };

    void recount();
    bool carrier(double mark, double space, double energy) const;
    std::int64_t bitEnd(double start, int bit) const;
    void startFrame(double at);
    void edgeAt(std::int64_t now, const Window &before);
    void judgeEdges(std::int64_t now, double mark, double space, double energy);
    void decide(std::int64_t now, double mark, double space, double energy, std::vector<TtyFrame> &frames);

    double m_bitsPerSecond;
    int m_blockLength;  // samples per block
    double m_bitLength; // blocks per bit, not a whole number
    int m_shortLength;  // the tone detector's window in blocks: a quarter bit, wide enough for tones a few percent off
    int m_margin;       // blocks left out at either end of a bit, for timing error
    int m_bitWindows;   // short windows whose energies add up to one bit's decision
    double m_halfShort; // half the short window, in samples
    // Thresholds that follow from the above, worked out once.
    double m_quietShort, m_quietBit, m_edgeShare, m_carrierShare, m_startShare;

    std::vector<Short> m_mixed; // the last m_shortLength blocks, widened to the sums' precision
    std::size_t m_mixedAt = 0;
    Short m_short{};               // their sums
    std::vector<Window> m_windows; // the last m_bitWindows short-window energies
    std::size_t m_windowsAt = 0;
    Window m_bit{}; // their sums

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
    int m_bitIndex = 0; // the next bit to judge: 1 to 5 data, 6 the first stop bit
    std::int64_t m_nextDecision = 0;
    std::uint8_t m_code = 0;
    int m_lost = 0; // bits judged without carrier

    bool m_keepJudgements = false;
    std::vector<Judged> m_judgements;
};
