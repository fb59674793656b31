// What the line tools share: reading a mono recording, writing the line's result as float WAV, and
// reading numbers from the command line. Failures are said on standard error under the tool's name.
#pragma once

#include <charconv>
#include <string_view>
#include <vector>

namespace linenoise {

// The samples of a mono WAV file, at full scale 1.0, and its rate; false, said, when it cannot be
// read whole or has more than one channel.
bool ReadMonoWav(const char *tool, const char *path, std::vector<double> &sound, int &sampleRate);

// Writes `sound` as 32-bit float WAV, so nothing the line did is clipped; false, said, on failure.
bool WriteFloatWav(const char *tool, const char *path, const std::vector<double> &sound, int sampleRate);

// The whole of `text` as a number.
template <typename Number> bool ParseNumber(std::string_view text, Number &value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

} // namespace linenoise
