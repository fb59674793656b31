// Structural check of a WAV file's chunk sizes against the file's length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SourceFile.h"

namespace tindral {

// libsndfile quietly reads what it can of a file whose header promises more than is there; a joiner
// must refuse such a file instead of passing part of a sound, or bytes that are not sound, on as good.
// Walks the RIFF/RIFX/RF64 chunks of `file` and gives true when every declared size fits the file
// and both a "fmt " and a "data" chunk exist. Otherwise writes the reason into `reason` and gives false.
// A file written as a stream, whose writer could not go back to fill in the sizes, gives 0xFFFFFFFF
// or 0 as its RIFF size and 0xFFFFFFFF as its data size: its sound runs to the end of the file, as
// libsndfile reads it.
bool CheckRiffLayout(SourceFile &file, char *reason, size_t reasonSize);

// The largest file, in bytes, whose sizes a WAV header of this libsndfile major format can hold:
// a RIFF size counts everything behind its first 8 bytes in 32 bits; RF64 has no such limit.
uint64_t LargestWavFileSize(int format);

} // namespace tindral
