// The records behind Tindral's opaque handles, shared by the files that implement the operations.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>

#include "tindral/Wav.h"

namespace tindral {
class SourceFile;
class DestinationFile;
struct DecodedSound;

// Tags that tell a live file record from a format record (or anything else handed in by mistake).
constexpr uint32_t kFileTag = 0x57415646;   // "WAVF"
constexpr uint32_t kFormatTag = 0x5741464D; // "WAFM"

} // namespace tindral

struct WAV_FILE {
    uint32_t tag;
    SNDFILE *sndfile;                      // null for a source whose sound comes from the cache, until needed
    int fd;                                // a destination's descriptor; libsndfile never closes it
    tindral::SourceFile *source;           // a source's file, read by libsndfile through it
    tindral::DestinationFile *destination; // a destination's file, written by libsndfile through it
    const tindral::DecodedSound *cached;   // a source's sound decoded before, or null
    uint64_t contentHash;                  // of a source read whole, else 0
    uint64_t dataOffset;                   // where a destination's sound begins
    SF_INFO info;
    bool writable;
    sf_count_t readPosition; // frames read so far from a source
    char *path;
    // Copy buffer of a destination, allocated on its first copy and reused for every later one.
    void *buffer;
    size_t bufferBytes;
};

struct WAV_FORMAT {
    uint32_t tag;
    int format; // libsndfile major type | subtype
    int samplerate;
    int channels;
};

namespace tindral {

// Resolves a handle, or reports why it is unusable and gives null.
WAV_FILE *FileFromHandle(HWAVFILE hFile, const char *lpszOperation);

// Opens libsndfile's decoder on a source whose sound came from the cache, at frame readPosition.
// False, with the reason reported, when that fails.
bool OpenDecoder(WAV_FILE *file);

// Bytes per frame of an encoding that has a fixed number, else 0 (block-coded encodings).
size_t FixedFrameBytes(const SF_INFO &info);

// Human-readable name of a libsndfile subtype, for reasons in reports.
const char *EncodingName(int format);

// What WavLastFailure tells: every operation forgets the last failure when it begins, and notes
// why it fails (the file it concerns, null for one not open) as it does.
void ForgetFailure();
void NoteFailure(WAV_FILE *file, const char *reason);

} // namespace tindral
