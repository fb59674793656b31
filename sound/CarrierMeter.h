// What a level meter shows of the input: how loud it is, and whether the sound is a TTY carrier
// (most of its energy at the mark and space tones). Reported once per stretch of about 50 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CarrierMeter {
public:
    struct Reading {
        double peakDb = -100.0; // the loudest sample, dB below full scale
        bool carrier = false;
    };

    explicit CarrierMeter(int sampleRate);

    // Hears the samples; true when a stretch ended among them, its reading in `reading`.
    bool Feed(const std::int16_t *samples, std::size_t count, Reading &reading);

private:
    void endWindow();

    int m_windowLength; // samples in one tone window: 10 ms, tones a few percent off still count
    int m_windowsPerReading;
    std::vector<float> m_markCos, m_markSin, m_spaceCos, m_spaceSin;
    int m_at = 0;
    double m_markRe = 0, m_markIm = 0, m_spaceRe = 0, m_spaceIm = 0, m_energy = 0;
    int m_windows = 0;
    double m_toneEnergy = 0, m_totalEnergy = 0;
    int m_peak = 0;
};
