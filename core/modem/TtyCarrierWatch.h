// Tells whether a TTY carrier is on the line: how much of the sound lies at the mark and space tones,
// over the last tenth of a second. A live receiver ends a call by it, so it must not be fooled into
// "off" while a call goes on (noise, DC, hum under the tones) nor kept "on" by noise alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TtyCarrierWatch {
public:
    explicit TtyCarrierWatch(int sampleRate);

    // Samples until the window being heard is complete; Hear never takes more than this.
    std::size_t UntilWindowEnd() const { return static_cast<std::size_t>(m_windowLength - m_at); }
    // Hears `count` samples (every `stride`-th value), at most UntilWindowEnd(); true when they
    // completed a window, after which Carrier() is the judgement that includes it.
    bool Hear(const float *samples, std::size_t count, std::size_t stride);
    bool Hear(const std::int16_t *samples, std::size_t count, std::size_t stride);

    // Whether the tones were on over the windows just heard.
    bool Carrier() const { return m_carrier; }
    // Whether the window just heard, alone, held the tones: a gap as short as a lost 20 ms packet
    // holds a window without them, a sender holding its carrier none.
    bool WindowHeldTones() const { return m_windowTones; }

private:
    template <typename Sample> bool hear(const Sample *samples, std::size_t count, std::size_t stride);
    void endWindow();

    struct Window {
        double tones, energy;
    };

    int m_windowLength; // samples in one tone window
    double m_highPass;  // the high-pass filter's coefficient
    double m_lastIn = 0, m_lastOut = 0;
    std::vector<float> m_markCos, m_markSin, m_spaceCos, m_spaceSin;
    int m_at = 0;
    double m_markRe = 0, m_markIm = 0, m_spaceRe = 0, m_spaceIm = 0, m_energy = 0;
    std::vector<Window> m_windows; // the last windows, a ring
    std::size_t m_windowsAt = 0;
    bool m_carrier = false;
    bool m_windowTones = false;
};
