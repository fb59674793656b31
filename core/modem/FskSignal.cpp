#include "modem/FskSignal.h"

#include <cmath>
#include <numbers>

namespace prompts {

namespace {

    constexpr double kMarkHz = 1400.0;
    constexpr double kSpaceHz = 1800.0;
    constexpr int kDataBits = 5;
    constexpr int kStopBits = 2;

    double Fraction(double cycles)
    {
        return cycles - std::round(cycles);
    }

} // namespace

std::int64_t BitBoundary(int bit, int sampleRate)
{
    // 45.45 bit/s is 909/20: bit k starts at round(k * rate * 20 / 909), in integers so no drift.
    const std::int64_t numerator = std::int64_t{bit} * sampleRate * 20;
    return (2 * numerator + 909) / (std::int64_t{2} * 909);
}

std::vector<std::int16_t> RenderCharacter(std::uint8_t code, int leadInBits, const FskFormat &format)
{
    // Bits as sent: true is mark.
    std::vector<bool> bits(static_cast<std::size_t>(leadInBits), true);
    bits.push_back(false);
    for (int i = 0; i < kDataBits; ++i)
        bits.push_back(((code >> i) & 1) != 0);
    for (int i = 0; i < kStopBits; ++i)
        bits.push_back(true);

    const double markStep = kMarkHz / format.sampleRate; // cycles per sample
    const double spaceStep = kSpaceHz / format.sampleRate;

    std::vector<double> steps;
    for (int bit = 0; bit < static_cast<int>(bits.size()); ++bit) {
        const std::int64_t length = BitBoundary(bit + 1, format.sampleRate) - BitBoundary(bit, format.sampleRate);
        steps.insert(steps.end(), static_cast<std::size_t>(length), bits[bit] ? markStep : spaceStep);
    }

    // The next block starts at phase zero, so this one has to end on a whole number of cycles.
    // Stretch the stop bits by the few samples (less than one mark cycle, well under a tenth of a
    // bit) that come nearest, then absorb the rest (under a tenth of a cycle) by bending the
    // frequency of both stop bits very slightly. The bits inside the frame keep their exact timing;
    // a receiver starts its clock afresh at every start bit, so nothing adds up across characters.
    double cycles = 0.0;
    for (double step : steps)
        cycles += step;
    int bestExtra = 0;
    const int extraLimit = static_cast<int>(std::ceil(1.0 / markStep));
    for (int extra = 1; extra < extraLimit; ++extra) {
        if (std::abs(Fraction(cycles + extra * markStep)) < std::abs(Fraction(cycles + bestExtra * markStep)) - 1e-12)
            bestExtra = extra;
    }
    steps.insert(steps.end(), static_cast<std::size_t>(bestExtra), markStep);
    cycles += bestExtra * markStep;

    const std::int64_t stopStart = BitBoundary(static_cast<int>(bits.size()) - kStopBits, format.sampleRate);
    const double tail = static_cast<double>(steps.size()) - static_cast<double>(stopStart);
    const double correction = -Fraction(cycles) / tail;
    for (std::size_t i = static_cast<std::size_t>(stopStart); i < steps.size(); ++i)
        steps[i] += correction;

    std::vector<std::int16_t> samples;
    samples.reserve(steps.size());
    double phase = 0.0;
    for (double step : steps) {
        samples.push_back(
            static_cast<std::int16_t>(std::lround(format.peak * std::sin(2.0 * std::numbers::pi * phase))));
        phase += step;
        phase -= std::floor(phase);
    }
    return samples;
}

std::vector<std::int16_t> RenderSilence(int milliseconds, const FskFormat &format)
{
    return std::vector<std::int16_t>(static_cast<std::size_t>(std::int64_t{format.sampleRate} * milliseconds / 1000),
                                     0);
}

} // namespace prompts
