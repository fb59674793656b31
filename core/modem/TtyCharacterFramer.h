// Finds TTY characters at one bit rate in the tone windows of a stream of blocks, by how well the
// tones fit a whole frame: the start bit space, five data bits each one tone or the other, the stop
// bit mark, the moment before the start bit mark or silence. Every block is tried as the start of a
// character; where the fit is best within half a bit either side, and the frame as a whole sounds
// like a TTY (most of the band's energy in the tones, each bit clearly one of them), a character
// begins. A damaged character (a bit without carrier, a stop bit that is not mark) is handed out
// as its best guess, marked as damaged. Memory does not grow with the length of the stream.
#pragma once

#include "modem/TtyToneWindows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

struct TtyFrame {
    std::uint8_t code = 0;     // the five data bits, the first one received lowest
    bool framingError = false; // damaged: a bit without carrier, or no mark where the stop bit was
    std::int64_t startSample = 0;
    std::int64_t startBlock = 0;
    // How well the frame fits its bit rate: the margin of the expected tone over the other, summed
    // over its bits, in the windows' energy. At the wrong rate the bits straddle the changes of tone.
    double fit = 0;
};

class TtyCharacterFramer {
public:
    // Blocks of `blockLength` samples, `blocksPerSecond` of them a second; characters sent at
    // `bitsPerSecond`.
    TtyCharacterFramer(int blockLength, double blocksPerSecond, double bitsPerSecond);

    // Judges the start the window just heard completes; characters decided are appended to `frames`.
    void Hear(const TtyToneWindows &windows, std::vector<TtyFrame> &frames);

    double BitsPerSecond() const { return m_bitsPerSecond; }
    // Blocks from a character's start to the block by which it is decided.
    std::int64_t Delay() const { return m_extent + m_search; }
    // The same for a character after a pause whose start bit is faint beside its other bits, or one
    // damaged off the pace of a clean call, which waits to be weighed against the starts it
    // overlaps: by then every character is decided.
    std::int64_t LongestDelay() const { return Delay() + m_next + m_search + 1; }
    std::int64_t BitBlocks() const { return 2 * m_search; } // about one bit

private:
    struct Bits {
        double mark[7], space[7];           // start, five data bits, stop: each bit's windows summed as one
        double markApart[7], spaceApart[7]; // their energies added: whether the carrier is on
        double tonesApart;                  // of all bits, both tones, added
        double before;                      // mark less space just before the start bit
        double band;
        double bitBand[7]; // the band's energy over each bit's windows
        double carried;    // a bit whose windows hold this much of a tone has carrier, whatever the others hold
    };
    void read(const TtyToneWindows &windows, std::int64_t start, Bits &bits) const;
    // The energies added of each bit's windows, for the frames that get that far.
    void readApart(const TtyToneWindows &windows, std::int64_t start, Bits &bits) const;
    // Whether the tones clearly carry a call over the stretch before a frame.
    static bool carrierOn(const TtyToneWindows::Carrier &carrier);
    // Whether the tones are heard to carry a call, both of them, however unevenly.
    static bool carrierHeard(const TtyToneWindows::Carrier &carrier);
    // Whether the line held noise alone over the stretch before a frame.
    static bool noiseOnly(const TtyToneWindows::Carrier &carrier);
    // Bits whose stronger tone holds less than `share` of the frame's mean tone energy per bit.
    static int bitsUnder(const Bits &bits, double share);
    // A frame weighed by each bit's windows summed as one: both tones over all its bits; the margins
    // of the expected tones over the others (start space, stop mark, each data bit the stronger);
    // and the tone each bit is heard as.
    struct Weighed {
        double tones = 0, margin = 0, heard = 0;
    };
    static Weighed weigh(const Bits &bits);
    // Damaged: a bit without carrier, or no mark where the stop bit is.
    static bool framingError(const Bits &bits);
    // Whether more than kMostBitsLost bits are under kLostBit, or more than kMostBitsWeak under kWeakBit.
    static bool tooFewCarried(const Bits &bits);
    // Whether what the band holds beside each bit's tone keeps one level over the frame's bits.
    static bool evenNoise(const Bits &bits);
    // Whether a bit's tone `energy` (its windows' energies added) is under `share`, as bitsUnder counts.
    static bool under(const Bits &bits, double energy, double share);
    double fit(const TtyToneWindows &windows, std::int64_t start) const;
    // Whether the start bit's tone is faint beside the frame's other bits: the start may lie in
    // noise just before a call (or before a character), its bits in the carrier.
    bool faintStart(const TtyToneWindows &windows, std::int64_t start) const;
    // Whether a frame has a bit without carrier, or no mark where the stop bit is.
    bool damaged(const TtyToneWindows &windows, std::int64_t start) const;
    // A frame where the next character sent back to back would start, while the carrier is on: its
    // start bit need only lean to space.
    double fitAtPace(const TtyToneWindows &windows, std::int64_t start) const;
    // The blocks from one character's start to the next's sent back to back, lately; 0 if unknown.
    std::int64_t pace() const;
    void frameAtPace(const TtyToneWindows &windows, std::int64_t expected, std::vector<TtyFrame> &frames);
    // `faint`: the frame waited for its faint start after a pause.
    void decide(const TtyToneWindows &windows, std::int64_t start, std::vector<TtyFrame> &frames, bool faint);

    double m_bitsPerSecond;
    int m_blockLength;
    double m_bitLength;        // blocks per bit, not a whole number
    std::int64_t m_offsets[7]; // where each bit's first window ends, from the start
    std::int64_t m_extent;     // from the start to the block after the stop bit's last window
    std::int64_t m_search;     // half a bit: how far around a start a better one is looked for
    std::int64_t m_next;       // the least number of blocks from one character's start to the next's
    double m_quiet;            // band energy of a frame below which nothing is heard

    static constexpr std::size_t kFits = 256; // a ring of the starts' fits, indexed by block
    double m_fits[kFits];
    // A character with a faint start, or damaged off the call's pace, waiting: a later start that
    // fits better before the next character could begin takes its place.
    bool m_waiting = false;
    bool m_waitingFaint = false; // for its faint start after a pause, rather than off the call's pace
    std::int64_t m_waitingStart = 0;
    int m_characters = 0;         // decided, counted up to the few that give a call its pace
    std::int64_t m_nextStart = 0; // no character starts before this block
    std::int64_t m_lastStart = std::numeric_limits<std::int32_t>::min(); // the last character's start
    std::int64_t m_follows = 0, m_followsUntil = 0; // where the next one sent back to back starts, from it
    struct Gap {
        std::int64_t at = 0, blocks = 0; // a character's start, and its gap after the one before
    };
    static constexpr std::size_t kGapsKept = 6;
    std::array<Gap, kGapsKept> m_gaps{}; // the last gaps between characters back to back, a ring
    std::size_t m_gapAt = 0;
    std::int64_t m_pace = 0; // pace() since the last character
};
