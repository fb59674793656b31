/*
 * Measures the level of the sounding part of a recording and mixes noise in proportion to it.
 * AddWhiteNoise calls ActiveRms before it changes a sample, then scales and adds noise in one
 * pass. The noise depends on the target level and ratio, not on the recording's own level.
 */
#include "LineNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace linenoise {

double ActiveRms(const std::vector<double> &sound, int sampleRate)
{
    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate / 100));
    std::vector<double> power;
    for (std::size_t at = 0; at < sound.size(); at += block) {
        const std::size_t end = std::min(sound.size(), at + block);
        double sum = 0.0;
        for (std::size_t i = at; i < end; ++i)
            sum += sound[i] * sound[i];
        power.push_back(sum / static_cast<double>(end - at));
    }
    if (power.empty())
        return 0.0;
    const double loudest = *std::max_element(power.begin(), power.end());
    double sum = 0.0;
    std::size_t count = 0;
    for (double p : power) {
        // 20 dB is a factor of 100 in power: with a loudest block of 0.25, blocks from 0.0025 up
        // count.
        if (p >= loudest / 100.0) {
            sum += p;
            ++count;
        }
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

void AddWhiteNoise(std::vector<double> &sound, int sampleRate, double level, double snrDb, std::uint64_t seed)
{
    const double rms = ActiveRms(sound, sampleRate);
    const double gain = rms > 0.0 ? level / rms : 1.0;
    // A level of 0.1 at 20 dB gives 0.01.
    const double sigma = level / std::pow(10.0, snrDb / 20.0);
    // The generator's output is fixed by the standard; Box-Muller keeps the noise itself fixed too,
    // where std::normal_distribution may differ between libraries.
    std::mt19937_64 generator(seed);
    // The added half keeps the draw above 0, where the logarithm below would be infinite.
    auto uniform = [&generator] { return (static_cast<double>(generator() >> 11) + 0.5) * 0x1.0p-53; };
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        const double radius = sigma * std::sqrt(-2.0 * std::log(uniform()));
        const double angle = 2.0 * std::numbers::pi * uniform();
        sound[i] = sound[i] * gain + radius * std::cos(angle);
        if (i + 1 < sound.size())
            sound[i + 1] = sound[i + 1] * gain + radius * std::sin(angle);
    }
}

} // namespace linenoise
