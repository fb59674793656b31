// The sample types a copy moves sound in, and their sizes.
#pragma once

#include <cstddef>

namespace tindral {

// libsndfile converts every encoding to and from int and double samples. Int keeps integer encodings
// of up to 32 bits exact; double keeps float ones, and reading float as int would need a peak scan.
// Raw is the file's own bytes, passed on unchanged between two files of one plain PCM encoding,
// where the round trip through int gives exactly those bytes anyway.
enum class SampleType { Int, Double, Raw };

// Bytes of one sample of `type` in a file of libsndfile format `format`.
size_t SampleBytes(SampleType type, int format);

} // namespace tindral
