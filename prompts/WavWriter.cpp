#include "WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace prompts {

namespace {

void PutU16(std::vector<unsigned char> &out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void PutU32(std::vector<unsigned char> &out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void PutTag(std::vector<unsigned char> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

std::string WriteWavMono16(const std::filesystem::path &path, int sampleRate, const std::vector<std::int16_t> &samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<unsigned char> bytes;
    bytes.reserve(44 + dataBytes);
    PutTag(bytes, "RIFF");
    PutU32(bytes, 36 + dataBytes);
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    PutU32(bytes, 16);
    PutU16(bytes, 1); // PCM
    PutU16(bytes, 1); // mono
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate));
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate) * 2); // bytes per second
    PutU16(bytes, 2);                                           // block align
    PutU16(bytes, 16);                                          // bits per sample
    PutTag(bytes, "data");
    PutU32(bytes, dataBytes);
    for (std::int16_t sample : samples)
        PutU16(bytes, static_cast<std::uint16_t>(sample));

    std::filesystem::path partial = path;
    partial += ".part";
    std::FILE *file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return partial.string() + ": " + std::strerror(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        std::string error = partial.string() + ": " + std::strerror(written ? errno : savedErrno);
        std::remove(partial.c_str());
        return error;
    }
    std::error_code renameError;
    std::filesystem::rename(partial, path, renameError);
    if (renameError) {
        std::remove(partial.c_str());
        return path.string() + ": " + renameError.message();
    }
    return {};
}

} // namespace prompts
