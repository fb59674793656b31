#include "FskSignal.h"

#include <cmath>
#include <numbers>

namespace prompts {

namespace {

constexpr double kMarkHz = 1400.0;
constexpr double kSpaceHz = 1800.0;
constexpr int kDataBits = 5;
constexpr int kStopBits = 2;

double Fraction(double cycles) { return cycles - std::round(cycles); }

} // namespace

std::int64_t BitBoundary(int bit, int sampleRate)
{
    // 45.45 bit/s is 909/20: bit k starts at round(k * rate * 20 / 909), in integers so no drift.
    const std::int64_t numerator = std::int64_t{bit} * sampleRate * 20;
    return (2 * numerator + 909) / (2 * 909);
}

std::vector<std::int16_t> RenderCharacter(std::uint8_t code, const FskFormat &format)
{
    // Bits as sent: true is mark.
    std::vector<bool> bits(format.leadInBits, true);
    bits.push_back(false);
    for (int i = 0; i < kDataBits; ++i)
        bits.push_back(((code >> i) & 1) != 0);
    for (int i = 0; i < kStopBits; ++i)
        bits.push_back(true);

    const double markStep = kMarkHz / format.sampleRate;   // cycles per sample
    const double spaceStep = kSpaceHz / format.sampleRate;

    std::vector<double> steps;
    for (int bit = 0; bit < static_cast<int>(bits.size()); ++bit) {
        const std::int64_t length = BitBoundary(bit + 1, format.sampleRate) - BitBoundary(bit, format.sampleRate);
        steps.insert(steps.end(), static_cast<std::size_t>(length), bits[bit] ? markStep : spaceStep);
    }

    // The next block starts at phase zero, so this one has to end on a whole number of cycles.
    // Extend the closing mark by the few samples that come nearest, then absorb the rest (a few
    // hundredths of a cycle at most) by bending the frequency of the last stop bit very slightly.
    double cycles = 0.0;
    for (double step : steps)
        cycles += step;
    int bestExtra = 0;
    const int extraLimit = format.sampleRate / 100;
    for (int extra = 1; extra < extraLimit; ++extra) {
        if (std::abs(Fraction(cycles + extra * markStep)) < std::abs(Fraction(cycles + bestExtra * markStep)) - 1e-12)
            bestExtra = extra;
    }
    steps.insert(steps.end(), static_cast<std::size_t>(bestExtra), markStep);
    cycles += bestExtra * markStep;

    const std::int64_t lastStopStart = BitBoundary(static_cast<int>(bits.size()) - 1, format.sampleRate);
    const double tail = static_cast<double>(steps.size()) - static_cast<double>(lastStopStart);
    const double correction = -Fraction(cycles) / tail;
    for (std::size_t i = static_cast<std::size_t>(lastStopStart); i < steps.size(); ++i)
        steps[i] += correction;

    std::vector<std::int16_t> samples;
    samples.reserve(steps.size());
    double phase = 0.0;
    for (double step : steps) {
        samples.push_back(static_cast<std::int16_t>(std::lround(format.peak * std::sin(2.0 * std::numbers::pi * phase))));
        phase += step;
        phase -= std::floor(phase);
    }
    return samples;
}

std::vector<std::int16_t> RenderSilence(int milliseconds, const FskFormat &format)
{
    return std::vector<std::int16_t>(static_cast<std::size_t>(std::int64_t{format.sampleRate} * milliseconds / 1000), 0);
}

} // namespace prompts
