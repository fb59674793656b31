#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace v18tool {

std::vector<double> Resample(const std::vector<double> &in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    const double step = static_cast<double>(fromRate) / toRate; // input samples per output sample
    // Cut-off a little below the lower Nyquist frequency, in cycles per input sample.
    const double cutoff = 0.5 * std::min(1.0, 1.0 / step) * 0.92;
    const double halfWidth = 24.0 / (2.0 * cutoff); // 24 zero crossings of the sinc on each side
    const auto outLength = static_cast<std::size_t>(std::floor(static_cast<double>(in.size()) / step));
    std::vector<double> out(outLength);
    for (std::size_t n = 0; n < outLength; ++n) {
        const double t = static_cast<double>(n) * step;
        const auto first = static_cast<std::int64_t>(std::ceil(t - halfWidth));
        const auto last = static_cast<std::int64_t>(std::floor(t + halfWidth));
        double sum = 0.0;
        for (std::int64_t k = std::max<std::int64_t>(first, 0); k <= last && k < static_cast<std::int64_t>(in.size());
             ++k) {
            const double x = static_cast<double>(k) - t;
            const double arg = 2.0 * cutoff * x;
            const double sinc =
                std::abs(arg) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
            // Blackman window over [-halfWidth, halfWidth].
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / halfWidth)
                + 0.08 * std::cos(2.0 * std::numbers::pi * x / halfWidth);
            sum += in[static_cast<std::size_t>(k)] * 2.0 * cutoff * sinc * w;
        }
        out[n] = sum;
    }
    return out;
}

} // namespace v18tool
