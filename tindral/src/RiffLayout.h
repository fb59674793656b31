// Structural check of a WAV file's chunk sizes against the file's length.
#pragma once

#include <cstddef>

#include "SourceFile.h"

namespace tindral {

// libsndfile quietly reads what it can of a file whose header promises more than is there; a joiner
// must refuse such a file instead of passing part of a sound, or bytes that are not sound, on as good.
// Walks the RIFF/RIFX/RF64 chunks of `file` and gives true when every declared size fits the file
// and both a "fmt " and a "data" chunk exist. Otherwise writes the reason into `reason` and gives false.
bool CheckRiffLayout(SourceFile &file, char *reason, size_t reasonSize);

}  // namespace tindral
