// The energies of the two TTY tones, and of the telephone band, over windows of ten blocks (10 ms),
// one window ending at every block: what the character framers of both bit rates judge bits by.
// Ten milliseconds are four cycles of the tones' 400 Hz difference and whole cycles of each tone,
// so a window of one tone is blind to the other tone and to DC, at either bit rate: two windows
// side by side make a bit of 50 bit/s, and the middle 20 ms of a bit of 45.45. The phasors are
// referenced to the sample count, so a steady tone has the same phasor in every window, and two
// windows side by side are summed as one (half the noise of their energies added); a tone a few
// percent off its frequency turns from one window to the next, by a turn that is found on the call
// itself and taken out first. Until that turn is known, the two windows' energies are added.
// Beside the tones, windows at two frequencies where a TTY puts next to nothing measure the noise
// under the tones, which says whether the tones carry a call however faint it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Sums over one block of samples: both tones (mark, space) mixed down, the energy in the telephone
// band, and two frequencies beside the tones mixed down (below the mark, above the space), where
// only the noise under the tones is heard.
struct TtyBlockSums {
    float markRe = 0, markIm = 0, spaceRe = 0, spaceIm = 0, energy = 0;
    float belowRe = 0, belowIm = 0, aboveRe = 0, aboveIm = 0;
};

class TtyToneWindows {
public:
    static constexpr int kWindowBlocks = 10;
    // Windows kept: longer than a character and the search around its start.
    static constexpr std::size_t kHistory = 512;
    // Blocks over which the tones' share of the band is followed: a few characters' worth.
    static constexpr std::int64_t kContextBlocks = 250;
    // Windows over which a tone's turn is followed (one every four blocks).
    static constexpr std::size_t kTurnProducts = 256;

    // In the units of the band energy: a steady tone's window energy equals the band energy of
    // the same window, so their ratio is the share of the band that lies in the tone.
    struct Energies {
        float mark = 0, space = 0, band = 0;
    };

    // `firstBlock`: where in the sound the first block heard lies. What the windows keep follows a
    // schedule counted in the sound's blocks, so that windows that begin part way through a sound
    // keep what windows from its start keep, once they have heard a few seconds.
    explicit TtyToneWindows(int blockLength, std::int64_t firstBlock = 0);

    void Hear(const TtyBlockSums &block);
    // Both windows of a bit together, the one that ends with block `first` and the next one after
    // it, summed as one window, which tells the tones apart best in noise; in the units of one
    // window (a steady tone's energy is that of both windows, the band's their sum). One of the
    // last kHistory, the one after it heard already. (Where a packet lost on the line makes the
    // phase jump in the middle of a bit, the two windows' energies added, At(), still hold its tone.)
    const Energies &Pair(std::int64_t first) const
    {
        return first < 0 ? m_silence : m_pairs[static_cast<std::size_t>(first) & (kHistory - 1)];
    }
    // Blocks heard; the newest window ends with block Blocks() - 1.
    std::int64_t Blocks() const { return m_blocks; }
    // The window that ends with block `last`: one of the last kHistory; before the first block, silence.
    const Energies &At(std::int64_t last) const
    {
        return last < 0 ? m_silence : m_windows[static_cast<std::size_t>(last) & (kHistory - 1)];
    }
    // The share of the band's energy that lay in the stronger tone of each window over the last
    // kContextBlocks: about a fortieth for noise alone, near 1 for a clean TTY; silence counts to
    // neither side, so a call after silence is judged on itself.
    double ToneShare() const { return m_contextBand > 0 ? m_contextTone / m_contextBand : 0.0; }

    // Whether the tones carry a call, from the energy of both tones' windows against that of the
    // same windows beside the tones, over a stretch of the last moments: noise of any smooth
    // spectrum, white or limited to the telephone band, puts about as much beside the tones as on
    // them, a TTY more on them, however faint. Unlike the share of the band, this does not depend on
    // how the noise spreads over the band.
    struct Carrier {
        // How far the tones stand above the noise over the last kCarrierSteps steps, in the spread
        // noise alone gives over as many windows: about normal for noise alone (mean 0, deviation
        // 1), growing with the root of the stretch for a TTY; 0 for silence, which says nothing
        // either way. And the same over the last kRecentSteps: whether it is still on.
        double lasting = 0, recent = 0;
        // Over the lasting stretch's windows with sound: the tone's energy above the noise in a
        // window, and the noise's in a window of one tone.
        double tone = 0, noise = 0;
        // Of that tone's energy, the share of the weaker tone: a TTY sends both (start bits and
        // data bits), a steady tone near one of them (a DTMF key, a note) raises only that one.
        double weakerShare = 0;
        int windows = 0; // windows side by side with sound in the lasting stretch
    };
    static constexpr std::int64_t kCarrierStepBlocks = 80;
    static constexpr std::size_t kCarrierSteps = 16; // 1.28 s
    static constexpr std::size_t kRecentSteps = 4;
    // The stretches that end before block `block` (one of the last few hundred), within a step.
    const Carrier &CarrierBefore(std::int64_t block) const;

private:
    struct Phasors {
        float markRe = 0, markIm = 0, spaceRe = 0, spaceIm = 0;
    };
    // How a tone turns from one window to the next: the sum, over the last kTurnProducts windows
    // looked at, of each one's phasor times the conjugate of the one a window before; and of their
    // energies, which says how steady.
    struct Turn {
        struct Product {
            double re = 0, im = 0, size = 0;
        };
        std::array<Product, kTurnProducts> ring{};
        std::size_t at = 0;           // where the next product goes: the oldest
        float unitRe = 1, unitIm = 0; // the turn as a phasor of length one
        bool known = false;           // steady enough to sum two windows as one
        void add(double aRe, double aIm, double bRe, double bIm);
        void settle(bool noisy); // unit and known, from the sums
    };
    void pairUp(std::int64_t first, const Phasors &x, const Phasors &y);
    struct Sums {
        double markRe = 0, markIm = 0, spaceRe = 0, spaceIm = 0, energy = 0;
        double belowRe = 0, belowIm = 0, aboveRe = 0, aboveIm = 0;
    };
    void weighCarrier(std::int64_t step);
    struct Step {
        double mark = 0, space = 0, beside = 0;
        bool heard = false; // any sound beside the tones
    };
    void recount();

    std::int64_t m_firstBlock;
    double m_scale;                       // 1 / (half the samples of a window)
    std::vector<TtyBlockSums> m_blocks10; // the last kWindowBlocks blocks, a ring
    std::size_t m_blockAt = 0;
    Sums m_sums;
    std::vector<Energies> m_windows; // a ring of kHistory
    std::vector<Phasors> m_phasors;  // of the same windows
    std::vector<Energies> m_pairs;   // of each window and the one after it, once that is heard
    Turn m_markTurn, m_spaceTurn;
    Energies m_silence;
    std::int64_t m_blocks = 0;
    std::int64_t m_untilRecount;
    double m_contextTone = 0, m_contextBand = 0;
    // Steps of kCarrierStepBlocks blocks, counted in the sound's blocks: the windows that end in
    // each step summed, in a ring of the last kCarrierSteps; and for each of them the carrier over
    // the stretches that ended with it.
    Step m_step;
    std::vector<Step> m_steps;
    std::vector<Carrier> m_carriers;
    Carrier m_noCarrier;
};
