// Changes the sample rate of a block of sound, band-limited to the lower of the two rates, so the
// V.18 modem (which works only at 8000 Hz) can read and write recordings of any rate.
#pragma once

#include <vector>

namespace v18tool {

// Windowed-sinc interpolation; the whole signal at once, which suits recordings of a few minutes.
std::vector<double> Resample(const std::vector<double> &in, int fromRate, int toRate);

} // namespace v18tool
