/*
 * Builds a mono WAV file in memory and then puts it on disk in one go. WriteWavMono has WavBytes
 * lay out the header and the samples, all through the little-endian Put helpers, then writes the
 * result to a neighbouring file and renames it. For the G.711 encodings each sample goes through
 * LinearToMuLaw or LinearToALaw, which search a table of decoded codes. The decoders are thus the
 * sole definition of both encodings, and a change to one changes its encoder with it.
 */
#include "prompts/WavWriter.h"

#include <Mortise/ErrorText.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace prompts {

namespace {

    // Takes 32 bits but stores the low 16, low byte first whatever the machine's own byte order:
    // 0x1234 goes out as 34 12.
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

    // `tag` must have at least four characters; its terminating zero is not copied.
    void PutTag(std::vector<unsigned char> &out, const char *tag)
    {
        out.insert(out.end(), tag, tag + 4);
    }

    // The values of all 256 codes, decoded once.
    struct CodeTable {
        std::array<std::int16_t, 256> value{};
    };

    // The decoder is a template argument, so each one gets a static table of its own, filled on
    // first use.
    template <std::int16_t (*Decode)(std::uint8_t)> const CodeTable &TableOf()
    {
        static const CodeTable table = [] {
            CodeTable t;
            for (int code = 0; code < 256; ++code)
                t.value[static_cast<std::size_t>(code)] = Decode(static_cast<std::uint8_t>(code));
            return t;
        }();
        return table;
    }

    // The nearest value rather than the truncation of the classic encoders: the prompts are written
    // once, and the tones keep their level and shape as closely as eight bits allow. Ties go to the
    // lower code, so every run writes the same bytes.
    std::uint8_t Nearest(const CodeTable &table, std::int16_t sample)
    {
        int best = 0;
        // Larger than any real distance, which stays below 65536, so code 0 is always taken first.
        int bestDistance = 1 << 30;
        for (int code = 0; code < 256; ++code) {
            const int distance = std::abs(table.value[static_cast<std::size_t>(code)] - sample);
            // Strictly less, which is what keeps the lower code on a tie: in mu-law both 0x7F and
            // 0xFF decode to 0, and a zero sample becomes 0x7F.
            if (distance < bestDistance) {
                best = code;
                bestDistance = distance;
            }
        }
        return static_cast<std::uint8_t>(best);
    }

    // WAVE format tags.
    constexpr std::uint16_t kTagPcm = 1;
    constexpr std::uint16_t kTagALaw = 6;
    constexpr std::uint16_t kTagMuLaw = 7;

    std::vector<unsigned char> WavBytes(int sampleRate, WavEncoding encoding, const std::vector<std::int16_t> &samples)
    {
        const bool pcm = encoding == WavEncoding::Pcm16;
        const std::uint32_t bytesPerSample = pcm ? 2 : 1;
        const auto dataBytes = static_cast<std::uint32_t>(samples.size() * bytesPerSample);
        const std::uint32_t pad = dataBytes % 2; // chunks keep to even sizes
        // Encodings other than PCM carry the extension size in their format chunk and a sample count.
        const std::uint32_t formatBytes = pcm ? 16 : 18;
        const std::uint32_t factBytes = pcm ? 0 : 12;

        std::vector<unsigned char> bytes;
        bytes.reserve(44 + 2 + factBytes + dataBytes + pad);
        PutTag(bytes, "RIFF");
        // Counts everything after this field, the pad byte included, while the data chunk's own
        // size leaves the pad out. Three mu-law samples give 4 + 26 + 12 + (8 + 3 + 1) = 54, in a
        // file of 62 bytes.
        PutU32(bytes, 4 + (8 + formatBytes) + factBytes + (8 + dataBytes + pad));
        PutTag(bytes, "WAVE");
        PutTag(bytes, "fmt ");
        PutU32(bytes, formatBytes);
        PutU16(bytes, pcm ? kTagPcm : encoding == WavEncoding::MuLaw ? kTagMuLaw : kTagALaw);
        PutU16(bytes, 1); // mono
        PutU32(bytes, static_cast<std::uint32_t>(sampleRate));
        PutU32(bytes, static_cast<std::uint32_t>(sampleRate) * bytesPerSample); // bytes per second
        PutU16(bytes, bytesPerSample);                                          // block align
        PutU16(bytes, pcm ? 16 : 8);                                            // bits per sample
        if (!pcm) {
            PutU16(bytes, 0); // no further format bytes
            PutTag(bytes, "fact");
            PutU32(bytes, 4);
            PutU32(bytes, static_cast<std::uint32_t>(samples.size()));
        }
        PutTag(bytes, "data");
        PutU32(bytes, dataBytes);
        for (std::int16_t sample : samples) {
            switch (encoding) {
            case WavEncoding::Pcm16:
                PutU16(bytes, static_cast<std::uint16_t>(sample));
                break;
            case WavEncoding::MuLaw:
                bytes.push_back(LinearToMuLaw(sample));
                break;
            case WavEncoding::ALaw:
                bytes.push_back(LinearToALaw(sample));
                break;
            }
        }
        if (pad != 0)
            bytes.push_back(0);
        return bytes;
    }

} // namespace

std::optional<WavEncoding> WavEncodingFromName(std::string_view name)
{
    if (name == "pcm16")
        return WavEncoding::Pcm16;
    if (name == "ulaw")
        return WavEncoding::MuLaw;
    if (name == "alaw")
        return WavEncoding::ALaw;
    return std::nullopt;
}

std::int16_t MuLawToLinear(std::uint8_t code)
{
    // Mu-law codes are stored with all bits inverted. After undoing that, the low four bits are
    // the step, the next three the shift, and the top bit means negative. Code 0x00 gives u =
    // 0xFF, so (120 + 132) << 7 = 32256, less the bias of 132, is 32124, returned as -32124.
    const int u = ~code & 0xFF;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

std::int16_t ALawToLinear(std::uint8_t code)
{
    // A-law inverts every other bit, and here a set top bit means positive, the reverse of mu-law.
    const int a = code ^ 0x55;
    const int segment = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    // The 8 puts the value mid-step. Segment 0 has no implied leading bit; the others add it as
    // 0x100, so segment 2 with step 0 gives 264 << 1 = 528.
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

std::uint8_t LinearToMuLaw(std::int16_t sample)
{
    return Nearest(TableOf<MuLawToLinear>(), sample);
}

std::uint8_t LinearToALaw(std::int16_t sample)
{
    return Nearest(TableOf<ALawToLinear>(), sample);
}

std::string WriteWavMono(const std::filesystem::path &path, int sampleRate, WavEncoding encoding,
                         const std::vector<std::int16_t> &samples)
{
    const std::vector<unsigned char> bytes = WavBytes(sampleRate, encoding, samples);
    std::filesystem::path partial = path;
    // Appended to the whole name, so the partial file lies in the same folder and the rename need
    // not cross file systems.
    partial += ".part";
    std::FILE *file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return partial.string() + ": " + mortise::ErrorText(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Kept because fclose may change errno before the message is made.
    const int savedErrno = errno;
    // fclose comes first in the test so that the file is closed even after a short write; it can
    // also fail itself, when buffered bytes are flushed.
    if (std::fclose(file) != 0 || !written) {
        std::string error = partial.string() + ": " + mortise::ErrorText(written ? errno : savedErrno);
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
