// Writes mono WAV files in the encodings phone systems take: 16-bit PCM, or G.711 mu-law or A-law
// (8 bits a sample). The file appears under its name only once it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prompts {

enum class WavEncoding { Pcm16, MuLaw, ALaw };

// "pcm16", "ulaw" or "alaw", as the command lines name them.
std::optional<WavEncoding> WavEncodingFromName(std::string_view name);

// G.711: the 16-bit value a code stands for, and the code whose value is nearest to `sample`.
std::int16_t MuLawToLinear(std::uint8_t code);
std::int16_t ALawToLinear(std::uint8_t code);
std::uint8_t LinearToMuLaw(std::int16_t sample);
std::uint8_t LinearToALaw(std::int16_t sample);

// Returns an empty string on success, else what went wrong.
std::string WriteWavMono(const std::filesystem::path &path, int sampleRate, WavEncoding encoding,
                         const std::vector<std::int16_t> &samples);

} // namespace prompts
