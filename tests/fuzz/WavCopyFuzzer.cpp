// Any bytes as a WAV source, copied into a new destination in the source's format the way knotwell
// joins. Whatever the bytes, the destination that was created is a valid WAV file afterwards, in
// the source's layout, holding at most the source's sound (all of it when the copy succeeded), and
// the progress reports only ever go up, ending at 100 on success.
#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "ScratchFolder.h"

#include <tindral/Wav.h>

#include <sndfile.h>

#include <string>
#include <unistd.h>

namespace {

struct Progress {
    int last = -1;
};

int OnProgress(intptr_t user, int percent)
{
    auto *progress = reinterpret_cast<Progress *>(user);
    FUZZ_CHECK(percent > progress->last && percent >= 0 && percent <= 100, "progress %d after %d", percent,
               progress->last);
    progress->last = percent;
    return 0;
}

// libsndfile counts the frames of these encodings in whole blocks and ignores the "fact" chunk, so
// it does not read back the count it wrote (a 320-sample GSM file reads as 640): no frame count of
// theirs can be held against another.
bool CountsWholeBlocks(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_GSM610:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static MemoryFile source;
    static int module;
    source.assign(data, size);
    const std::string destination = ScratchFolder() + "/destination.wav";
    unlink(destination.c_str());

    HWAVFILE src = WavOpen(WAV_VERSION, &module, source.path().c_str(), nullptr, 0, 0, WAV_MODE_READ);
    if (src == nullptr)
        return 0;
    // What libsndfile itself makes of the same bytes: the reference for the copy.
    SF_INFO reference{};
    SNDFILE *direct = sf_open(source.path().c_str(), SFM_READ, &reference);
    FUZZ_CHECK(direct != nullptr, "the WAV layer opened a source libsndfile refuses: %s", sf_strerror(nullptr));
    sf_close(direct);

    HWAVFORMAT format = WavGetFormat(src, WAV_FORMAT_SOUND);
    FUZZ_CHECK(format != nullptr, "no format for an open source");
    HWAVFILE dst = WavOpen(WAV_VERSION, &module, destination.c_str(), format, 0, 0, WAV_MODE_CREATE);
    FUZZ_CHECK(WavFormatFree(format) == 0, "format not released");
    if (dst == nullptr) {
        FUZZ_CHECK(WavClose(src) == 0, "closing the source failed");
        FUZZ_CHECK(access(destination.c_str(), F_OK) != 0, "a refused destination was left behind");
        return 0;
    }

    Progress progress;
    const int copied = WavCopy(src, dst, 0, -1, OnProgress, reinterpret_cast<intptr_t>(&progress), 0);
    FUZZ_CHECK(WavClose(src) == 0, "closing the source failed");
    FUZZ_CHECK(WavClose(dst) == 0, "closing the destination failed");
    if (copied == 0)
        FUZZ_CHECK(progress.last == 100, "a finished copy last reported %d%%", progress.last);

    SF_INFO written{};
    SNDFILE *check = sf_open(destination.c_str(), SFM_READ, &written);
    FUZZ_CHECK(check != nullptr, "the destination is no readable WAV file: %s", sf_strerror(nullptr));
    sf_close(check);
    FUZZ_CHECK((written.format & SF_FORMAT_TYPEMASK) == (reference.format & SF_FORMAT_TYPEMASK)
                   && (written.format & SF_FORMAT_SUBMASK) == (reference.format & SF_FORMAT_SUBMASK),
               "destination format %#x, source %#x", written.format, reference.format);
    FUZZ_CHECK(written.channels == reference.channels && written.samplerate == reference.samplerate,
               "destination %d ch %d Hz, source %d ch %d Hz", written.channels, written.samplerate, reference.channels,
               reference.samplerate);
    if (CountsWholeBlocks(written.format))
        return 0;
    FUZZ_CHECK(written.frames <= reference.frames, "destination %lld frames, source %lld",
               static_cast<long long>(written.frames), static_cast<long long>(reference.frames));
    if (copied == 0)
        FUZZ_CHECK(written.frames == reference.frames, "a finished copy wrote %lld of %lld frames",
                   static_cast<long long>(written.frames), static_cast<long long>(reference.frames));
    return 0;
}
