#include "modem/TtyCarrierWatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMarkHz = 1400.0;
constexpr double kSpaceHz = 1800.0;
// Tone windows of 10 ms: tones a few percent off still fall in them, and a bit (20 or 22 ms) holds
// one whole.
constexpr int kWindowsPerSecond = 100;
// Windows judged together: a tenth of a second, so that noise alone, which puts about a twentieth
// of its energy at the two tones in one window (less at higher rates), cannot look like a carrier
// by chance, and a carrier in noise as loud as -9 dB still holds twice that.
constexpr std::size_t kWindowsJudged = 10;
constexpr double kCarrierShare = 0.12;
// The sound is heard above this, as a telephone passes it: DC and mains hum, however strong, are
// left out of the energy the tones are judged against.
constexpr double kHighPassHz = 300.0;
// Below this mean square (-90 dB from full scale) there is nothing to hear.
constexpr double kQuietest = 1e-9;

void table(double hz, int rate, int length, std::vector<float> &cosines, std::vector<float> &sines)
{
    cosines.resize(static_cast<std::size_t>(length));
    sines.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const double angle = 2.0 * std::numbers::pi * hz * i / rate;
        cosines[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(angle));
        sines[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(angle));
    }
}

float value(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

float value(std::int16_t sample)
{
    return static_cast<float>(sample) / 32768.0f;
}

} // namespace

TtyCarrierWatch::TtyCarrierWatch(int sampleRate)
    : m_windowLength(std::max(1, sampleRate / kWindowsPerSecond))
    , m_highPass(1.0 / (1.0 + 2.0 * std::numbers::pi * kHighPassHz / sampleRate))
    , m_windows(kWindowsJudged, Window{0, 0})
{
    table(kMarkHz, sampleRate, m_windowLength, m_markCos, m_markSin);
    table(kSpaceHz, sampleRate, m_windowLength, m_spaceCos, m_spaceSin);
}

bool TtyCarrierWatch::Hear(const float *samples, std::size_t count, std::size_t stride)
{
    return hear(samples, count, stride);
}

bool TtyCarrierWatch::Hear(const std::int16_t *samples, std::size_t count, std::size_t stride)
{
    return hear(samples, count, stride);
}

template <typename Sample> bool TtyCarrierWatch::hear(const Sample *samples, std::size_t count, std::size_t stride)
{
    count = std::min(count, UntilWindowEnd());
    for (std::size_t i = 0; i < count; ++i) {
        // A one-pole high-pass.
        const double in = value(samples[i * stride]);
        const double x = m_highPass * (m_lastOut + in - m_lastIn);
        m_lastIn = in;
        m_lastOut = x;
        const auto at = static_cast<std::size_t>(m_at++);
        m_markRe += x * m_markCos[at];
        m_markIm += x * m_markSin[at];
        m_spaceRe += x * m_spaceCos[at];
        m_spaceIm += x * m_spaceSin[at];
        m_energy += x * x;
    }
    if (m_at < m_windowLength)
        return false;
    endWindow();
    return true;
}

void TtyCarrierWatch::endWindow()
{
    // A tone's energy in the window is |sum|^2 * 2 / length.
    const double length = m_windowLength;
    const double tones =
        (m_markRe * m_markRe + m_markIm * m_markIm + m_spaceRe * m_spaceRe + m_spaceIm * m_spaceIm) * 2.0 / length;
    m_windowTones = m_energy > kQuietest * length && tones > kCarrierShare * m_energy;
    m_windows[m_windowsAt] = Window{tones, m_energy};
    m_windowsAt = (m_windowsAt + 1) % m_windows.size();
    double allTones = 0, allEnergy = 0;
    for (const Window &window : m_windows) {
        allTones += window.tones;
        allEnergy += window.energy;
    }
    m_carrier =
        allEnergy > kQuietest * length * static_cast<double>(m_windows.size()) && allTones > kCarrierShare * allEnergy;
    m_markRe = m_markIm = m_spaceRe = m_spaceIm = m_energy = 0;
    m_at = 0;
}
