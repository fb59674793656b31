// Writes 16-bit PCM mono WAV files. The file appears under its name only once it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace prompts {

// Returns an empty string on success, else what went wrong.
std::string WriteWavMono16(const std::filesystem::path &path, int sampleRate, const std::vector<std::int16_t> &samples);

} // namespace prompts
