// quillsong-prompts: writes every prompt recording that the sequencer can ask for.
//   quillsong-prompts [--rate HZ] [--encoding pcm16|ulaw|alaw] [--output FOLDER] [--lead-in BITS]
//   quillsong-prompts --every-format [--output FOLDER]
//   quillsong-prompts --list-formats
// The default is 8000 Hz 16-bit PCM into the current folder; other rates and encodings make prompt
// sets for other systems, each the same signal. --every-format writes the set of every output
// format the conversion offers into its folder below FOLDER (the default set into FOLDER itself),
// as the build does; --list-formats prints those folders, one a line ("." for FOLDER itself).
// --lead-in changes the mark before the shift prompts' frame, for measuring other lengths.
#include "modem/FskSignal.h"
#include "conversion/OutputFormat.h"
#include "modem/PromptTable.h"
#include "prompts/WavWriter.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr int kSilenceMilliseconds = 150;
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;
// Mark before the frame of the shift prompts only: every text opens with the silence and then a
// shift prompt, and this is the carrier a receiver locks on to. Chosen by measurement with both
// decoders (see the README); every other prompt is the bare frame, as a TTY sends it.
constexpr int kShiftLeadInBits = 2;
constexpr int kLongestLeadIn = 50;

void PrintUsage()
{
    std::fputs("usage: quillsong-prompts [--rate HZ] [--encoding pcm16|ulaw|alaw] [--output FOLDER] [--lead-in BITS]\n"
               "       quillsong-prompts --every-format [--output FOLDER]\n"
               "       quillsong-prompts --list-formats\n",
               stderr);
}

bool ParseWhole(std::string_view text, int lowest, int highest, int &value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= lowest && value <= highest;
}

bool Write(const std::filesystem::path &folder, std::string_view name, int rate, prompts::WavEncoding encoding,
           const std::vector<std::int16_t> &samples)
{
    const std::string error = prompts::WriteWavMono(folder / name, rate, encoding, samples);
    if (!error.empty()) {
        std::fprintf(stderr, "quillsong-prompts: cannot write %s\n", error.c_str());
        return false;
    }
    return true;
}

// One prompt set of `format` and `encoding` into `folder`, created where it is missing.
bool WriteSet(const std::filesystem::path &folder, const prompts::FskFormat &format, prompts::WavEncoding encoding,
              int leadInBits)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "quillsong-prompts: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    for (const prompts::PromptRow &row : prompts::kPromptTable) {
        if (!Write(folder, row.file, format.sampleRate, encoding, prompts::RenderCharacter(row.code, 0, format)))
            return false;
    }
    for (const prompts::ControlRecording &control : prompts::kControlRecordings) {
        const auto samples = control.silent ? prompts::RenderSilence(kSilenceMilliseconds, format)
                                            : prompts::RenderCharacter(control.code, leadInBits, format);
        if (!Write(folder, control.file, format.sampleRate, encoding, samples))
            return false;
    }
    return true;
}

// The folder of an output format's set below the program folder: "." for the default set.
std::string SetFolder(const OutputFormat &output)
{
    const QString folder = output.PromptFolder();
    return folder.isEmpty() ? std::string(".") : folder.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    prompts::FskFormat format;
    prompts::WavEncoding encoding = prompts::WavEncoding::Pcm16;
    int leadInBits = kShiftLeadInBits;
    std::filesystem::path folder = ".";
    bool everyFormat = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list-formats" && argc == 2) {
            for (const OutputFormat &output : kOutputFormats)
                std::printf("%s\n", SetFolder(output).c_str());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--every-format") {
            everyFormat = true;
        } else if (arg == "--rate" && i + 1 < argc) {
            if (!ParseWhole(argv[++i], kLowestRate, kHighestRate, format.sampleRate)) {
                std::fprintf(stderr, "quillsong-prompts: the rate must be a whole number of Hz from %d to %d\n",
                             kLowestRate, kHighestRate);
                return 2;
            }
        } else if (arg == "--encoding" && i + 1 < argc) {
            const std::optional<prompts::WavEncoding> named = prompts::WavEncodingFromName(argv[++i]);
            if (!named) {
                std::fputs("quillsong-prompts: the encoding must be pcm16, ulaw or alaw\n", stderr);
                return 2;
            }
            encoding = *named;
        } else if (arg == "--lead-in" && i + 1 < argc) {
            if (!ParseWhole(argv[++i], 0, kLongestLeadIn, leadInBits)) {
                std::fprintf(stderr, "quillsong-prompts: the lead-in must be a whole number of bits from 0 to %d\n",
                             kLongestLeadIn);
                return 2;
            }
        } else if (arg == "--output" && i + 1 < argc) {
            folder = argv[++i];
        } else {
            PrintUsage();
            return 2;
        }
    }

    if (!everyFormat)
        return WriteSet(folder, format, encoding, leadInBits) ? 0 : 1;
    // Every set the conversion offers, each in its own format, from the conversion's own table.
    for (const OutputFormat &output : kOutputFormats) {
        prompts::FskFormat setFormat = format;
        setFormat.sampleRate = output.sampleRate;
        const std::optional<prompts::WavEncoding> setEncoding =
            prompts::WavEncodingFromName(EncodingKeyword(output.encoding).toStdString());
        if (!setEncoding) {
            std::fprintf(stderr, "quillsong-prompts: no writer for the encoding of %s\n", SetFolder(output).c_str());
            return 1;
        }
        if (!WriteSet(folder / SetFolder(output), setFormat, *setEncoding, leadInBits))
            return 1;
    }
    return 0;
}
