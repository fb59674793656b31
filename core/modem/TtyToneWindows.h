// The energies of the two TTY tones, and of the telephone band, over windows of ten blocks (10 ms),
// one window ending at every block: what the character framers of both bit rates judge bits by.
// Ten milliseconds are four cycles of the tones' 400 Hz difference and whole cycles of each tone,
// so a window of one tone is blind to the other tone and to DC, at either bit rate: two windows
// side by side make a bit of 50 bit/s, and the middle 20 ms of a bit of 45.45. Two short windows
// rather than one over the whole bit keep a tone a few percent off its frequency within reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sums over one block of samples: both tones (mark, space) mixed down, and the energy in the
// telephone band.
struct TtyBlockSums {
    float markRe, markIm, spaceRe, spaceIm, energy;
};

class TtyToneWindows {
public:
    static constexpr int kWindowBlocks = 10;
    // Windows kept: longer than a character and the search around its start.
    static constexpr std::size_t kHistory = 512;
    // Blocks over which the tones' share of the band is followed: a few characters' worth.
    static constexpr std::int64_t kContextBlocks = 250;

    // In the units of the band energy: a steady tone's window energy equals the band energy of
    // the same window, so their ratio is the share of the band that lies in the tone.
    struct Energies {
        float mark = 0, space = 0, band = 0;
    };

    explicit TtyToneWindows(int blockLength);

    void Hear(const TtyBlockSums &block);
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

private:
    struct Sums {
        double markRe = 0, markIm = 0, spaceRe = 0, spaceIm = 0, energy = 0;
    };
    void recount();

    double m_scale;                       // 1 / (half the samples of a window)
    std::vector<TtyBlockSums> m_blocks10; // the last kWindowBlocks blocks, a ring
    std::size_t m_blockAt = 0;
    Sums m_sums;
    std::vector<Energies> m_windows; // a ring of kHistory
    Energies m_silence;
    std::int64_t m_blocks = 0;
    std::int64_t m_untilRecount;
    double m_contextTone = 0, m_contextBand = 0;
};
