// Opening, creating and closing WAV files, and resolving file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "DecodedSoundCache.h"
#include "DestinationFile.h"
#include "Mortise/ErrorText.h"
#include "Mortise/Trace.h"
#include "RiffLayout.h"
#include "SourceFile.h"
#include "WavHandles.h"

namespace tindral {
namespace {

    bool IsWavContainer(int format)
    {
        switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return true;
        default:
            return false;
        }
    }

} // namespace

size_t FixedFrameBytes(const SF_INFO &info)
{
    size_t sample = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        sample = 1;
        break;
    case SF_FORMAT_PCM_16:
        sample = 2;
        break;
    case SF_FORMAT_PCM_24:
        sample = 3;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        sample = 4;
        break;
    case SF_FORMAT_DOUBLE:
        sample = 8;
        break;
    default:
        return 0;
    }
    return sample * static_cast<size_t>(info.channels);
}

namespace {

    // libsndfile counts as written what went into the buffer. After a write to the disk failed, the
    // header it writes last must count only the frames that are really there. Block-coded encodings
    // (ADPCM, GSM) have no bytes per frame to count by; they are written unbuffered, so libsndfile's
    // own count stands for them.
    void CountOnlyWrittenFrames(WAV_FILE *file)
    {
        const size_t frameBytes = FixedFrameBytes(file->info);
        if (frameBytes == 0)
            return;
        const uint64_t size = file->destination->size();
        sf_count_t frames =
            size > file->dataOffset ? static_cast<sf_count_t>((size - file->dataOffset) / frameBytes) : 0;
        // Sets libsndfile's frame count; the truncation itself is left undone with a descriptor of our own.
        sf_command(file->sndfile, SFC_FILE_TRUNCATE, &frames, sizeof frames);
    }

    // A created file that could not be completed. A write that failed during a copy was reported by
    // the copy: its consequence here is not reported again.
    void ReportIncomplete(WAV_FILE *file, const char *reason, bool reportedBefore)
    {
        NoteFailure(file, reason);
        if (!reportedBefore)
            TracePrintf(nullptr, 3, "tindral: %s is incomplete: %s\n", file->path, reason);
    }

    WAV_FILE *NewFileRecord(SNDFILE *sndfile, int fd, const SF_INFO &info, bool writable, const char *path)
    {
        auto *file = new (std::nothrow) WAV_FILE{};
        char *pathCopy = strdup(path);
        if (file == nullptr || pathCopy == nullptr) {
            delete file;
            std::free(pathCopy);
            TracePrintf(nullptr, 3, "tindral: out of memory opening %s\n", path);
            return nullptr;
        }
        file->tag = kFileTag;
        file->sndfile = sndfile;
        file->fd = fd;
        file->info = info;
        file->writable = writable;
        file->path = pathCopy;
        return file;
    }

    // What O_TRUNC would do, but only to a regular file that holds something: truncating an empty
    // one (a new temporary file) makes ext4 write the whole file out when it is closed, which the
    // caller's fsync does later anyway, while the file could already be read. False, errno set,
    // when it cannot be emptied.
    bool EmptyRegularFile(int fd)
    {
        struct stat status;
        if (fstat(fd, &status) != 0)
            return false;
        return !S_ISREG(status.st_mode) || status.st_size == 0 || ftruncate(fd, 0) == 0;
    }

    void CloseQuietly(SNDFILE *sndfile, int fd)
    {
        if (sndfile != nullptr)
            sf_close(sndfile);
        if (fd >= 0)
            close(fd);
    }

    // A source whose sound is taken from the cache: `source` holds the file's bytes, for a decoder
    // that is only opened when a copy asks for the sound in another sample type.
    WAV_FILE *RecordOfDecodedSound(const char *path, std::unique_ptr<SourceFile> source, const DecodedSound *sound,
                                   uint64_t contentHash)
    {
        WAV_FILE *file = NewFileRecord(nullptr, -1, sound->info, false, path);
        if (file == nullptr)
            return nullptr;
        file->source = source.release();
        file->cached = sound;
        file->contentHash = contentHash;
        return file;
    }

    // A name taken earlier in the join under way: its bytes come from memory, not from the file.
    HWAVFILE OpenKnownName(const char *path, const DecodedSound *sound)
    {
        std::unique_ptr<SourceFile> source(new (std::nothrow) SourceFile(-1));
        if (source == nullptr || !source->ok()) {
            TracePrintf(nullptr, 3, "tindral: out of memory opening %s\n", path);
            return nullptr;
        }
        // Cache entries live as long as the process: the source serves their bytes where they are.
        source->Hold(sound->bytes.data(), sound->bytes.size());
        return RecordOfDecodedSound(path, std::move(source), sound, sound->hash);
    }

    HWAVFILE OpenForReading(const char *path)
    {
        if (const DecodedSound *known = DecodedSoundCache::Process().FindByName(path))
            return OpenKnownName(path, known);
        // Non-blocking, so that a FIFO named as a source fails instead of waiting for a writer.
        int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const std::string why = mortise::ErrorText(errno);
            NoteFailure(nullptr, why.c_str());
            TracePrintf(nullptr, 3, "tindral: cannot open %s: %s\n", path, why.c_str());
            return nullptr;
        }
        std::unique_ptr<SourceFile> source(new (std::nothrow) SourceFile(fd));
        if (source == nullptr || !source->ok()) {
            if (source == nullptr)
                close(fd);
            TracePrintf(nullptr, 3, "tindral: out of memory opening %s\n", path);
            return nullptr;
        }
        if (const std::string why = source->Start(); !why.empty()) {
            NoteFailure(nullptr, why.c_str());
            TracePrintf(nullptr, 3, "tindral: cannot read %s: %s\n", path, why.c_str());
            return nullptr;
        }
        uint64_t contentHash = 0;
        if (const unsigned char *bytes = source->WholeFile(); bytes != nullptr) {
            // Bytes equal to those of a file decoded before give the same sound: no parsing again.
            contentHash = DecodedSoundCache::Hash(bytes, source->size());
            if (const DecodedSound *cached = DecodedSoundCache::Process().Find(contentHash, bytes, source->size()))
                return RecordOfDecodedSound(path, std::move(source), cached, contentHash);
        }
        char reason[256];
        if (!CheckRiffLayout(*source, reason, sizeof reason)) {
            NoteFailure(nullptr, reason);
            TracePrintf(nullptr, 3, "tindral: %s: %s\n", path, reason);
            return nullptr;
        }
        SF_INFO info{};
        source->Rewind();
        SNDFILE *sndfile = sf_open_virtual(SourceFile::VirtualIo(), SFM_READ, &info, source.get());
        if (sndfile == nullptr) {
            NoteFailure(nullptr, sf_strerror(nullptr));
            TracePrintf(nullptr, 3, "tindral: %s: %s\n", path, sf_strerror(nullptr));
            return nullptr;
        }
        if (!IsWavContainer(info.format)) {
            NoteFailure(nullptr, "not a WAV file");
            TracePrintf(nullptr, 3, "tindral: %s is not a WAV file\n", path);
            sf_close(sndfile);
            return nullptr;
        }
        WAV_FILE *file = NewFileRecord(sndfile, -1, info, false, path);
        if (file == nullptr) {
            sf_close(sndfile);
            return nullptr;
        }
        file->source = source.release();
        file->contentHash = contentHash;
        return file;
    }

    HWAVFILE Create(const char *path, HWAVFORMAT hFormat)
    {
        if (hFormat == nullptr || hFormat->tag != kFormatTag) {
            TracePrintf(nullptr, 3, "tindral: cannot create %s: no valid format given\n", path);
            return nullptr;
        }
        SF_INFO info{};
        info.format = hFormat->format;
        info.samplerate = hFormat->samplerate;
        info.channels = hFormat->channels;
        if (!sf_format_check(&info)) {
            TracePrintf(nullptr, 3,
                        "tindral: cannot create %s: libsndfile cannot write %s WAV files (%d channels, %d Hz)\n", path,
                        EncodingName(info.format), info.channels, info.samplerate);
            return nullptr;
        }
        // Non-blocking, so that a FIFO without a reader fails instead of waiting for one forever; the
        // writes themselves block as usual.
        int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0 || !EmptyRegularFile(fd)) {
            const std::string why = mortise::ErrorText(errno);
            NoteFailure(nullptr, why.c_str());
            TracePrintf(nullptr, 3, "tindral: cannot create %s: %s\n", path, why.c_str());
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // libsndfile cannot write a WAV file into a pipe or socket: its header is written last, in place.
        if (lseek(fd, 0, SEEK_CUR) < 0) {
            const std::string why = mortise::ErrorText(errno);
            NoteFailure(nullptr, why.c_str());
            TracePrintf(nullptr, 3, "tindral: cannot create %s: %s\n", path, why.c_str());
            close(fd);
            return nullptr;
        }
        // Only where the frames on disk can be counted from the length after a failed write.
        const bool buffered = FixedFrameBytes(info) != 0;
        std::unique_ptr<DestinationFile> destination(
            new (std::nothrow) DestinationFile(fd, buffered, LargestWavFileSize(info.format)));
        if (destination == nullptr || !destination->ok()) {
            TracePrintf(nullptr, 3, "tindral: out of memory creating %s\n", path);
            close(fd);
            return nullptr;
        }
        SNDFILE *sndfile = sf_open_virtual(DestinationFile::VirtualIo(), SFM_WRITE, &info, destination.get());
        if (sndfile == nullptr) {
            NoteFailure(nullptr, sf_strerror(nullptr));
            TracePrintf(nullptr, 3, "tindral: cannot create %s: %s\n", path, sf_strerror(nullptr));
            close(fd);
            return nullptr;
        }
        // Float sound written into an integer encoding is clipped at full scale instead of wrapping round.
        sf_command(sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        WAV_FILE *file = NewFileRecord(sndfile, fd, info, true, path);
        if (file == nullptr) {
            CloseQuietly(sndfile, fd);
            return nullptr;
        }
        file->dataOffset = destination->position(); // libsndfile has written the header
        file->destination = destination.release();
        DecodedSoundCache::Process().DestinationOpened();
        return file;
    }

} // namespace

bool OpenDecoder(WAV_FILE *file)
{
    if (file->sndfile != nullptr)
        return true;
    SF_INFO info{};
    file->source->Rewind();
    file->sndfile = sf_open_virtual(SourceFile::VirtualIo(), SFM_READ, &info, file->source);
    if (file->sndfile == nullptr) {
        TracePrintf(nullptr, 3, "tindral: %s: %s\n", file->path, sf_strerror(nullptr));
        return false;
    }
    if (file->readPosition != 0 && sf_seek(file->sndfile, file->readPosition, SEEK_SET) < 0) {
        TracePrintf(nullptr, 3, "tindral: cannot seek in %s: %s\n", file->path, sf_strerror(file->sndfile));
        return false;
    }
    return true;
}

WAV_FILE *FileFromHandle(HWAVFILE hFile, const char *lpszOperation)
{
    if (hFile == nullptr || hFile->tag != kFileTag) {
        TracePrintf(nullptr, 3, "tindral: %s: not an open WAV file handle\n", lpszOperation);
        return nullptr;
    }
    return hFile;
}

} // namespace tindral

using namespace tindral;

extern "C" HWAVFILE WavOpen(uint32_t dwVersion, void * /*hInst*/, const char *lpszFileName, HWAVFORMAT hFormat,
                            intptr_t /*reserved1*/, intptr_t /*reserved2*/, int nMode)
{
    ForgetFailure();
    if (dwVersion != WAV_VERSION) {
        TracePrintf(nullptr, 3, "tindral: WavOpen: interface version %u is not %u\n", dwVersion, WAV_VERSION);
        return nullptr;
    }
    if (lpszFileName == nullptr) {
        TracePrintf(nullptr, 3, "tindral: WavOpen: no file name\n");
        return nullptr;
    }
    switch (nMode) {
    case WAV_MODE_READ:
        return OpenForReading(lpszFileName);
    case WAV_MODE_CREATE:
        return Create(lpszFileName, hFormat);
    default:
        TracePrintf(nullptr, 3, "tindral: WavOpen: mode %d is not supported\n", nMode);
        return nullptr;
    }
}

extern "C" int WavClose(HWAVFILE hFile)
{
    ForgetFailure();
    WAV_FILE *file = FileFromHandle(hFile, "WavClose");
    if (file == nullptr)
        return -1;
    int result = 0;
    const bool failedBefore = file->writable && file->destination->error() != 0;
    if (file->writable) {
        if (!file->destination->Flush() || file->destination->error() != 0)
            CountOnlyWrittenFrames(file);
        // Write the final header now, so a failure to do so (disk full) is seen and reported.
        sf_command(file->sndfile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        if (sf_error(file->sndfile) != SF_ERR_NO_ERROR) {
            ReportIncomplete(file, sf_strerror(file->sndfile), failedBefore);
            result = -1;
        } else if (!file->destination->Flush() || file->destination->error() != 0) {
            ReportIncomplete(file, mortise::ErrorText(file->destination->error()).c_str(), failedBefore);
            result = -1;
        }
    }
    if (file->sndfile != nullptr) {
        if (int error = sf_close(file->sndfile); error != 0) {
            TracePrintf(nullptr, 3, "tindral: closing %s: %s\n", file->path, sf_error_number(error));
            result = -1;
        }
    }
    // Closing may have written the header once more into the buffer.
    if (file->destination != nullptr && (!file->destination->Flush() || file->destination->error() != 0)
        && result == 0) {
        ReportIncomplete(file, mortise::ErrorText(file->destination->error()).c_str(), failedBefore);
        result = -1;
    }
    const bool closed = file->source != nullptr ? file->source->Close() : close(file->fd) == 0;
    if (!closed) {
        const std::string why = mortise::ErrorText(errno);
        NoteFailure(file, why.c_str());
        TracePrintf(nullptr, 3, "tindral: closing %s: %s\n", file->path, why.c_str());
        result = -1;
    }
    // A source named again later in this join is then served from memory.
    if (!file->writable)
        DecodedSoundCache::Process().NoteName(file->path, file->cached);
    else
        DecodedSoundCache::Process().DestinationClosed();
    delete file->source;
    delete file->destination;
    file->tag = 0;
    std::free(file->path);
    ::operator delete(file->buffer);
    delete file;
    return result;
}

extern "C" int WavSetName(HWAVFILE hFile, const char *lpszName)
{
    ForgetFailure();
    WAV_FILE *file = FileFromHandle(hFile, "WavSetName");
    if (file == nullptr || lpszName == nullptr)
        return -1;
    char *name = strdup(lpszName);
    if (name == nullptr) {
        NoteFailure(file, mortise::ErrorText(ENOMEM).c_str());
        return -1;
    }
    std::free(file->path);
    file->path = name;
    return 0;
}
