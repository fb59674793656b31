#include "sound/CarrierMeter.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double kMarkHz = 1400.0;
constexpr double kSpaceHz = 1800.0;
constexpr int kWindowMs = 10;
constexpr int kReadingMs = 50;
// Below this the line is taken as quiet, whatever its tones.
constexpr double kQuietDb = -50.0;
// The share of the energy at the two tones above which the sound is a carrier. Speech and noise
// spread theirs; a TTY puts nearly all of it there.
constexpr double kCarrierShare = 0.5;

void Table(double hz, int rate, int length, std::vector<float> &cosines, std::vector<float> &sines)
{
    cosines.resize(static_cast<std::size_t>(length));
    sines.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const double angle = 2.0 * std::numbers::pi * hz * i / rate;
        cosines[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(angle));
        sines[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(angle));
    }
}

} // namespace

CarrierMeter::CarrierMeter(int sampleRate)
    : m_windowLength(std::max(1, sampleRate * kWindowMs / 1000))
    , m_windowsPerReading(kReadingMs / kWindowMs)
{
    Table(kMarkHz, sampleRate, m_windowLength, m_markCos, m_markSin);
    Table(kSpaceHz, sampleRate, m_windowLength, m_spaceCos, m_spaceSin);
}

void CarrierMeter::endWindow()
{
    // A tone's energy in a window: |sum|^2 * 2 / length, against the window's whole energy.
    const double scale = 2.0 / m_windowLength;
    m_toneEnergy += (m_markRe * m_markRe + m_markIm * m_markIm + m_spaceRe * m_spaceRe + m_spaceIm * m_spaceIm) * scale;
    m_totalEnergy += m_energy;
    m_markRe = m_markIm = m_spaceRe = m_spaceIm = m_energy = 0;
    m_at = 0;
    ++m_windows;
}

bool CarrierMeter::Feed(const std::int16_t *samples, std::size_t count, Reading &reading)
{
    bool ended = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        const auto at = static_cast<std::size_t>(m_at);
        m_markRe += value * m_markCos[at];
        m_markIm += value * m_markSin[at];
        m_spaceRe += value * m_spaceCos[at];
        m_spaceIm += value * m_spaceSin[at];
        m_energy += value * value;
        m_peak = std::max(m_peak, std::abs(int{samples[i]}));
        if (++m_at < m_windowLength)
            continue;
        endWindow();
        if (m_windows < m_windowsPerReading)
            continue;
        reading.peakDb = m_peak > 0 ? 20.0 * std::log10(m_peak / 32768.0) : -100.0;
        reading.carrier =
            reading.peakDb > kQuietDb && m_totalEnergy > 0 && m_toneEnergy / m_totalEnergy > kCarrierShare;
        ended = true;
        m_windows = 0;
        m_toneEnergy = m_totalEnergy = 0;
        m_peak = 0;
    }
    return ended;
}
