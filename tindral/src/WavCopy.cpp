// Appending the sound of one open WAV file to a created one, block by block, with progress reports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "DestinationFile.h"
#include "Mortise/ErrorText.h"
#include "Mortise/Trace.h"
#include "DecodedSoundCache.h"
#include "RiffLayout.h"
#include "SampleType.h"
#include "SourceFile.h"
#include "WavHandles.h"

namespace tindral {
namespace {

    // Samples per block: memory stays the same whatever the length of the files.
    constexpr size_t kBlockSamples = 16384;

    bool IsFloatEncoding(int format)
    {
        const int subtype = format & SF_FORMAT_SUBMASK;
        return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    }

    bool IsPlainPcm(int format)
    {
        switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return true;
        default:
            return false;
        }
    }

    bool RawNeedsEndswap(SNDFILE *sndfile)
    {
        return sf_command(sndfile, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    }

    SampleType SampleTypeFor(const WAV_FILE *source, const WAV_FILE *destination)
    {
        const bool sourceSwaps =
            source->sndfile != nullptr ? RawNeedsEndswap(source->sndfile) : source->cached->rawNeedsEndswap;
        if (source->info.format == destination->info.format && IsPlainPcm(source->info.format)
            && sourceSwaps == RawNeedsEndswap(destination->sndfile))
            return SampleType::Raw;
        return IsFloatEncoding(source->info.format) || IsFloatEncoding(destination->info.format) ? SampleType::Double
                                                                                                 : SampleType::Int;
    }

    // The destination keeps one buffer for all the copies into it, so joining many short files costs no
    // allocation per file.
    bool EnsureBuffer(WAV_FILE *destination)
    {
        const size_t bytes =
            std::max<size_t>(kBlockSamples, static_cast<size_t>(destination->info.channels)) * sizeof(double);
        if (destination->bufferBytes >= bytes)
            return true;
        void *buffer = ::operator new(bytes, std::nothrow);
        if (buffer == nullptr)
            return false;
        ::operator delete(destination->buffer);
        destination->buffer = buffer;
        destination->bufferBytes = bytes;
        return true;
    }

    // Samples that are not finite (NaN, infinity) hold no sound: written into an integer encoding they
    // would be clipped to full scale, so they become silence, as a decoder hears them. `data` is left
    // alone when it is decoded sound kept for later copies; the cleaned samples are then in the
    // destination's buffer. Returns where the samples to write are.
    const void *WithoutNonFinite(const void *data, sf_count_t samples, WAV_FILE *destination)
    {
        const auto *in = static_cast<const double *>(data);
        const auto count = static_cast<size_t>(samples);
        size_t i = 0;
        while (i < count && std::isfinite(in[i]))
            ++i;
        if (i == count)
            return data;
        auto *out = static_cast<double *>(destination->buffer);
        if (out != in)
            std::memcpy(out, in, count * sizeof(double));
        for (; i < count; ++i)
            if (!std::isfinite(out[i]))
                out[i] = 0.0;
        return out;
    }

    // Reads up to `frames` frames into `buffer`, or points `*data` at them where they are already
    // decoded; the number of frames, 0 at the end, negative on failure.
    sf_count_t ReadFrames(WAV_FILE *source, SampleType type, void *buffer, sf_count_t frames, const void **data)
    {
        const size_t frameBytes = SampleBytes(type, source->info.format) * static_cast<size_t>(source->info.channels);
        if (source->cached != nullptr && source->cached->type == type) { // the sound decoded before
            const DecodedSound &sound = *source->cached;
            *data = sound.samples.data() + static_cast<size_t>(source->readPosition) * frameBytes;
            return std::min(frames, sound.info.frames - source->readPosition);
        }
        *data = buffer;
        switch (type) {
        case SampleType::Int:
            return sf_readf_int(source->sndfile, static_cast<int *>(buffer), frames);
        case SampleType::Double:
            return sf_readf_double(source->sndfile, static_cast<double *>(buffer), frames);
        case SampleType::Raw:
            break;
        }
        const sf_count_t bytes = sf_read_raw(source->sndfile, buffer, frames * static_cast<sf_count_t>(frameBytes));
        return bytes < 0 ? bytes : bytes / static_cast<sf_count_t>(frameBytes);
    }

    sf_count_t WriteFrames(WAV_FILE *destination, SampleType type, const void *data, sf_count_t frames)
    {
        SNDFILE *sndfile = destination->sndfile;
        switch (type) {
        case SampleType::Int:
            return sf_writef_int(sndfile, static_cast<const int *>(data), frames);
        case SampleType::Double:
            return sf_writef_double(sndfile, static_cast<const double *>(data), frames);
        case SampleType::Raw:
            break;
        }
        const auto frameBytes =
            static_cast<sf_count_t>(SampleBytes(type, destination->info.format)) * destination->info.channels;
        const sf_count_t bytes = sf_write_raw(sndfile, data, frames * frameBytes);
        return bytes < 0 ? bytes : bytes / frameBytes;
    }

    // A whole copy of a short source not seen before also decodes its sound into a new cache entry, so
    // that a later file with the same bytes needs no decoding; null when there is nothing to keep.
    std::unique_ptr<DecodedSound> StartCacheEntry(const WAV_FILE *source, SampleType type, sf_count_t start,
                                                  sf_count_t frames)
    {
        const unsigned char *bytes = source->source->WholeFile();
        if (source->cached != nullptr || bytes == nullptr || start != 0 || frames != source->info.frames)
            return nullptr;
        const size_t soundBytes = static_cast<size_t>(frames) * static_cast<size_t>(source->info.channels)
            * SampleBytes(type, source->info.format);
        if (!DecodedSoundCache::Process().HasRoomFor(source->source->size() + soundBytes))
            return nullptr;
        std::unique_ptr<DecodedSound> sound(new (std::nothrow) DecodedSound{});
        if (sound == nullptr)
            return nullptr;
        try {
            sound->bytes.assign(bytes, bytes + source->source->size());
            sound->samples.reserve(soundBytes);
        } catch (const std::bad_alloc &) {
            return nullptr; // the copy goes on without keeping the sound
        }
        sound->info = source->info;
        sound->type = type;
        sound->rawNeedsEndswap = RawNeedsEndswap(source->sndfile);
        return sound;
    }

    // Hands whole percentages to the caller's callback, each one once and never a lower one.
    class ProgressReporter {
    public:
        ProgressReporter(WAVPROGRESSPROC callback, intptr_t user)
            : m_callback(callback)
            , m_user(user)
        {
        }

        // False when the callback asks to stop.
        bool Report(int percent)
        {
            if (percent <= m_last)
                return true;
            m_last = percent;
            return m_callback == nullptr || m_callback(m_user, percent) == 0;
        }

    private:
        WAVPROGRESSPROC m_callback;
        intptr_t m_user;
        int m_last = -1;
    };

    bool SameLayout(WAV_FILE *source, const WAV_FILE *destination)
    {
        char reason[128];
        if (source->info.samplerate != destination->info.samplerate) {
            std::snprintf(reason, sizeof reason, "%d Hz where the destination has %d Hz (resampling is not done)",
                          source->info.samplerate, destination->info.samplerate);
            NoteFailure(source, reason);
            TracePrintf(nullptr, 3, "tindral: %s has %d Hz but %s has %d Hz; resampling is not done\n", source->path,
                        source->info.samplerate, destination->path, destination->info.samplerate);
            return false;
        }
        if (source->info.channels != destination->info.channels) {
            std::snprintf(reason, sizeof reason, "%d channels where the destination has %d (channels are not remixed)",
                          source->info.channels, destination->info.channels);
            NoteFailure(source, reason);
            TracePrintf(nullptr, 3, "tindral: %s has %d channels but %s has %d; channels are not remixed\n",
                        source->path, source->info.channels, destination->path, destination->info.channels);
            return false;
        }
        return true;
    }

    // Whether `frames` more frames fit into what the destination's header can describe; checked before a
    // single byte of them is written. Block-coded encodings are not counted ahead: the destination
    // refuses the write that would pass the limit.
    bool Fits(WAV_FILE *destination, sf_count_t frames)
    {
        const size_t frameBytes = FixedFrameBytes(destination->info);
        const uint64_t largest = LargestWavFileSize(destination->info.format);
        const uint64_t size = destination->destination->size();
        if (frameBytes == 0 || size > largest)
            return size <= largest;
        const uint64_t room = largest - size;
        if (static_cast<uint64_t>(frames) <= room / frameBytes) {
            // An odd-sized data chunk is followed by a pad byte.
            const uint64_t bytes = static_cast<uint64_t>(frames) * frameBytes;
            if (bytes + ((size - destination->dataOffset + bytes) & 1) <= room)
                return true;
        }
        char reason[128];
        std::snprintf(reason, sizeof reason, "a WAV file holds at most %llu bytes (RF64 holds more)",
                      static_cast<unsigned long long>(largest));
        NoteFailure(destination, reason);
        TracePrintf(nullptr, 3,
                    "tindral: %s cannot take %lld more frames: a WAV file holds at most %llu bytes (RF64 holds more)\n",
                    destination->path, static_cast<long long>(frames), static_cast<unsigned long long>(largest));
        return false;
    }

} // namespace
} // namespace tindral

using namespace tindral;

extern "C" int WavCopy(HWAVFILE hSrc, HWAVFILE hDst, int64_t llStart, int64_t llFrames, WAVPROGRESSPROC pfnProgress,
                       intptr_t lpUser, uint32_t dwFlags)
{
    ForgetFailure();
    WAV_FILE *source = FileFromHandle(hSrc, "WavCopy");
    WAV_FILE *destination = FileFromHandle(hDst, "WavCopy");
    if (source == nullptr || destination == nullptr)
        return -1;
    if (source->writable || !destination->writable) {
        TracePrintf(nullptr, 3, "tindral: WavCopy: %s must be open for reading and %s created for writing\n",
                    source->path, destination->path);
        return -1;
    }
    if (dwFlags != 0) {
        TracePrintf(nullptr, 3, "tindral: WavCopy: flags 0x%08X are not supported\n", dwFlags);
        return -1;
    }
    if (!SameLayout(source, destination))
        return -1;

    const sf_count_t available = source->info.frames;
    if (llStart < 0 || llStart > available || llFrames < -1) {
        TracePrintf(nullptr, 3, "tindral: WavCopy: frames %lld+%lld are outside %s (%lld frames)\n",
                    static_cast<long long>(llStart), static_cast<long long>(llFrames), source->path,
                    static_cast<long long>(available));
        return -1;
    }
    const sf_count_t total = llFrames == -1 ? available - llStart : std::min<sf_count_t>(llFrames, available - llStart);
    if (!Fits(destination, total))
        return -1;
    const SampleType type = SampleTypeFor(source, destination);
    // A cached sound in the other sample type is decoded afresh.
    if (source->sndfile == nullptr && source->cached->type != type && !OpenDecoder(source))
        return -1;
    if (source->readPosition != llStart) {
        if (source->sndfile != nullptr && sf_seek(source->sndfile, llStart, SEEK_SET) < 0) {
            TracePrintf(nullptr, 3, "tindral: cannot seek in %s: %s\n", source->path, sf_strerror(source->sndfile));
            return -1;
        }
        source->readPosition = llStart;
    }
    if (!EnsureBuffer(destination)) {
        TracePrintf(nullptr, 3, "tindral: WavCopy: out of memory\n");
        return -1;
    }

    const sf_count_t blockFrames =
        static_cast<sf_count_t>(destination->bufferBytes / sizeof(double)) / destination->info.channels;
    std::unique_ptr<DecodedSound> entry = StartCacheEntry(source, type, llStart, total);
    const size_t frameBytes = SampleBytes(type, source->info.format) * static_cast<size_t>(source->info.channels);
    ProgressReporter progress(pfnProgress, lpUser);
    sf_count_t done = 0;
    while (done < total) {
        const void *data = nullptr;
        const sf_count_t got =
            ReadFrames(source, type, destination->buffer, std::min(blockFrames, total - done), &data);
        if (got <= 0)
            break;
        source->readPosition += got;
        if (entry != nullptr) {
            const auto *block = static_cast<const unsigned char *>(data);
            entry->samples.insert(entry->samples.end(), block, block + static_cast<size_t>(got) * frameBytes);
        }
        if (type == SampleType::Double && !IsFloatEncoding(destination->info.format))
            data = WithoutNonFinite(data, got * destination->info.channels, destination);
        // Block-coded encodings (ADPCM, GSM) count a block as written whether or not it reached the
        // file: the file's own error says it.
        if (WriteFrames(destination, type, data, got) != got || destination->destination->error() != 0) {
            const int error = destination->destination->error();
            const std::string why = error != 0 ? mortise::ErrorText(error) : sf_strerror(destination->sndfile);
            NoteFailure(destination, why.c_str());
            TracePrintf(nullptr, 3, "tindral: writing %s failed: %s\n", destination->path, why.c_str());
            return -1;
        }
        done += got;
        if (!progress.Report(static_cast<int>(done * 100 / total))) {
            TracePrintf(nullptr, 3, "tindral: copying %s was stopped by its progress callback\n", source->path);
            return -1;
        }
    }
    if (done < total) {
        NoteFailure(source, sf_strerror(source->sndfile));
        TracePrintf(nullptr, 3, "tindral: %s ended after %lld of %lld frames: %s\n", source->path,
                    static_cast<long long>(done), static_cast<long long>(total), sf_strerror(source->sndfile));
        return -1;
    }
    // A source copied again (a name that comes again in one run) takes its sound from the entry.
    if (entry != nullptr) {
        entry->hash = source->contentHash;
        source->cached = DecodedSoundCache::Process().Add(source->contentHash, std::move(entry));
    }
    if (!progress.Report(100)) {
        TracePrintf(nullptr, 3, "tindral: copying %s was stopped by its progress callback\n", source->path);
        return -1;
    }
    return 0;
}
