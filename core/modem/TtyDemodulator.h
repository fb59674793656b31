// Hears TTY/TDD characters in a stream of samples: Baudot FSK, mark 1400 Hz, space 1800 Hz, at
// 45.45 bit/s (the US) or 50 bit/s (the UK, Australia and elsewhere). Samples go in block by block,
// the 5-bit codes of the characters come out; memory does not grow with the length of the recording.
//
// With the rate to be found, a framer of each rate hears the call, and the times between the
// changes of tone are weighed against both bit lengths (TtyToneChangeSpacing); where they say
// clearly which, that rate leads, else the rate whose characters fit better (45.45 unless 50 fits
// clearly better). After kSettleCharacters characters, or when told, the call's rate is settled
// and the other framer let go. Reading a whole recording, the characters wait until then; heard
// live, each one is handed out as soon as it has been weighed (a bit after its frame), at the
// leading rate, and should the lead change later, the call is handed out again, read at the other rate.
#pragma once

#include "modem/TtyCharacterFramer.h"
#include "modem/TtyRepeatedPackets.h"
#include "modem/TtyToneChangeSpacing.h"
#include "modem/TtyToneWindows.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bit rate to hear at: either, found on the opening of the call, or one fixed.
enum class TtyBitRate { Either, Us45, Fifty };

class TtyDemodulator {
public:
    using Frame = TtyFrame;

    // The lowest and highest sample rates the tones can be heard at.
    static constexpr int kLowestRate = 4000;
    static constexpr int kHighestRate = 768000;

    // Characters heard at both rates before the rate of a call is settled.
    static constexpr std::size_t kSettleCharacters = 8;

    // `sampleRate` must lie within kLowestRate..kHighestRate. `atOnce`: characters are handed out
    // as they are heard, at the leading rate, while the rate is being found (listening live).
    // `firstSample`: for a sound heard in parts, where in it the first sample fed lies (a multiple
    // of AlignedStartSamples); positions of what is heard still count from the first sample fed.
    explicit TtyDemodulator(int sampleRate, TtyBitRate bitRate = TtyBitRate::Either, bool atOnce = false,
                            std::int64_t firstSample = 0);

    // For a sound heard in parts, each by a demodulator of its own: one that starts part way, at a
    // multiple of this many samples, mixes the samples that follow exactly as one that heard the
    // sound from its first sample (its blocks and the tones' phases line up there).
    static std::int64_t AlignedStartSamples(int sampleRate);

    // Feeds `count` samples, taking every `stride`-th value from `samples` (the first channel of
    // interleaved frames). Characters decided in these samples are appended to `frames`. Values
    // that are not finite are heard as silence. While the bit rate is being found (a call keeps one
    // rate throughout), the characters wait for it, unless `atOnce`.
    void Feed(const float *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames);
    // The same for 16-bit samples, heard exactly as the floats value / 32768 would be.
    void Feed(const std::int16_t *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames);
    // True once after a Feed, Settle or Finish in which the lead went to the other rate: what was
    // handed out since the start does not stand; the `frames` appended by that call begin with
    // every character since the start, read at the new rate. Only `atOnce`.
    bool TakeReread();

    // Feed in two halves, for a reader that mixes on one thread while another hears what was mixed
    // before: Mix turns the samples into the sums of their blocks, appended to `mixed`; Hear hears
    // sums in the order they were mixed. Mix and then Hear of what it made is Feed of the same
    // samples, exactly: the sums do not depend on what was heard. Mix touches only the mixing and
    // Hear only the hearing, so each may run on its own thread, one call at a time.
    void Mix(const float *samples, std::size_t count, std::size_t stride, std::vector<TtyBlockSums> &mixed);
    void Mix(const std::int16_t *samples, std::size_t count, std::size_t stride, std::vector<TtyBlockSums> &mixed);
    void Hear(const TtyBlockSums *mixed, std::size_t count, std::vector<Frame> &frames);

    // The rate leading now is the call's from here on (the call's carrier ended, say); what
    // waited for the rate is appended to `frames`. With nothing heard yet, nothing is settled.
    void Settle(std::vector<Frame> &frames);
    // The end of the sound: what is still being judged, and what waited for the rate, is appended
    // to `frames`, the rate then settled on what was heard. The mixing half holds its newest
    // blocks back a packet's worth (TtyRepeatedPackets) and Mix hands out only those before;
    // Finish hears what it holds, so it comes after the last Mix.
    void Finish(std::vector<Frame> &frames);

    // The bit rate settled (or fixed): 45.45 or 50; 0 while it is not known.
    double BitsPerSecond() const;
    // The rate leading while it is being found, else the settled one.
    double LeadingBitsPerSecond() const { return m_trials[m_leading].framer.BitsPerSecond(); }
    // Whether the characters weighed so far favour the leading rate clearly: not a near tie.
    bool LeadIsClear() const { return m_trials.size() == 1 || m_leadClear; }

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
        int m_period = 0;              // 0: rebased each block
        std::size_t m_phaseUnit = 1;   // where blocks can start in the period: its multiples
        std::size_t m_periodUnits = 1; // the period in those units
        std::size_t m_step = 0;        // a block's advance within the period, in those units
        std::size_t m_lanesStep = 0;
        std::size_t m_lanesPerStart = 0;
        std::vector<float> m_re, m_im;
        std::vector<float> m_blockRe, m_blockIm; // the rebased block
        std::vector<float> m_lanes;              // for each start in the period, kLanes blocks lane by lane
        std::size_t m_at = 0;                    // where the next block starts in the period, in units
        std::int64_t m_sample = 0;               // where the next block starts, for a rebased tone
    };

    using Mixed = TtyBlockSums;

    // A bit rate being tried, and the characters it heard while the rate is not settled.
    struct Trial {
        TtyCharacterFramer framer;
        std::vector<Frame> heard;
        std::size_t counted = 0; // of them, those that count to its fit so far
    };

    // Mixes the samples' blocks and hands the sums, in order, to `heard(const Mixed *, count)`.
    template <typename Sample, typename Heard>
    void feed(const Sample *samples, std::size_t count, std::size_t stride, const Heard &heard);
    template <typename Sample, typename Heard>
    void mixBlocks(const Sample *samples, std::size_t blocks, const Heard &heard);
    template <typename Sample> Mixed mixOne(const Sample *samples);
    template <typename Sample> void mixLanes(const Sample *samples, Mixed *out);
    void hear(const Mixed *mixed, std::size_t count, std::vector<Frame> &frames);
    void weigh(std::vector<Frame> &frames);
    void compare(std::vector<Frame> &frames, bool settling);
    bool sentBackToBackAtFifty() const;
    void settle(std::vector<Frame> &frames);

    Tone m_mark, m_space;
    Tone m_below, m_above; // beside the tones, where only the noise under them is heard
    int m_blockLength;     // samples per block: the detectors run about 1000 times a second
    // The energy a carrier is judged against is that of the band the tones live in: a block's
    // samples are summed in parts of about an eighth of a millisecond, whose energies leave out
    // what lies above about 4 kHz (noise at high sample rates), and the energy of the block's
    // mean is taken off, which leaves out DC and mains hum.
    std::vector<int> m_partEnds;    // where each part of a block ends
    std::vector<float> m_partScale; // 1 / the length of each part
    float m_blockScale;             // 1 / the block length
    // In the mixing half, with the rest of it (apart from what the hearing half writes): what it
    // mixed goes through it.
    TtyRepeatedPackets m_repeats;
    std::vector<float> m_pending; // the samples of a block not yet complete
    std::vector<float> m_scratch; // samples gathered from a channel, or made finite
    std::vector<Mixed> m_batch;   // blocks mixed, waiting to be heard

    TtyToneWindows m_windows;
    TtyToneChangeSpacing m_spacing; // while the rate is being found
    bool m_atOnce;
    std::vector<Trial> m_trials;  // the one bit rate heard at, or both while it is being found
    std::size_t m_leading = 0;    // the trial whose characters are handed out
    std::vector<double> m_ratios; // for each character heard at both rates: the fit at 50 over that at 45.45
    std::size_t m_feedStart = 0;  // where the frames of the Feed being heard begin
    bool m_reread = false;
    std::size_t m_handedOut = 0; // live: the leading trial's characters handed out
    bool m_weighing = false;
    bool m_leadClear = false; // characters counted and not yet weighed
};
