// Format objects: what a file's sound is made of, handed from a source to a new destination.
#include <cstdio>
#include <new>

#include "Mortise/Trace.h"
#include "WavHandles.h"

namespace tindral {

const char *EncodingName(int format)
{
    SF_FORMAT_INFO info{};
    // Masking off the container matters, because libsndfile names the major type when one is
    // present: 0x010002 (WAV, 16-bit PCM) becomes 0x0002, which yields the encoding's name.
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
        return info.name;
    return "unknown encoding";
}

} // namespace tindral

using namespace tindral;

extern "C" HWAVFORMAT WavGetFormat(HWAVFILE hFile, int nSelector)
{
    WAV_FILE *file = FileFromHandle(hFile, "WavGetFormat");
    if (file == nullptr)
        return nullptr;
    if (nSelector != WAV_FORMAT_SOUND) {
        TracePrintf(nullptr, 3, "tindral: WavGetFormat: selector %d is not supported\n", nSelector);
        return nullptr;
    }
    // The values are copied, so the format object doesn't depend on the file staying open; the
    // caller owns it until WavFormatFree.
    auto *format =
        new (std::nothrow) WAV_FORMAT{kFormatTag, file->info.format, file->info.samplerate, file->info.channels};
    if (format == nullptr)
        TracePrintf(nullptr, 3, "tindral: WavGetFormat: out of memory\n");
    return format;
}

extern "C" int WavFormatFree(HWAVFORMAT hFormat)
{
    // Both record types begin with their tag, so a live file record passed here by mistake is
    // refused rather than deleted. Null also counts as a failure.
    if (hFormat == nullptr || hFormat->tag != kFormatTag) {
        TracePrintf(nullptr, 3, "tindral: WavFormatFree: not a format object\n");
        return -1;
    }
    hFormat->tag = 0;
    delete hFormat;
    return 0;
}
