// A noisy telephone line in miniature: a recording brought to a fixed level and white noise added
// at a chosen signal-to-noise ratio, the same noise for the same seed on every machine.
#pragma once

#include <cstdint>
#include <vector>

namespace linenoise {

// RMS of the part of `sound` where a signal is on: the 10 ms blocks within 20 dB of the loudest
// one. Silence before, between and after the characters does not lower it.
double ActiveRms(const std::vector<double> &sound, int sampleRate);

// Scales `sound` so its active RMS is `level`, then adds white Gaussian noise whose RMS is `level`
// lowered by `snrDb`, over the whole length, silences included.
void AddWhiteNoise(std::vector<double> &sound, int sampleRate, double level, double snrDb, std::uint64_t seed);

} // namespace linenoise
