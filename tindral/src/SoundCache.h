// Sound of short source files already decoded in this process, found again by their bytes.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tindral {

// libsndfile converts every encoding to and from int and double samples. Int keeps integer encodings
// of up to 32 bits exact; double keeps float ones, and reading float as int would need a peak scan.
// Raw is the file's own bytes, passed on unchanged between two files of one plain PCM encoding,
// where the round trip through int gives exactly those bytes anyway.
enum class SampleType { Int, Double, Raw };

// Bytes of one sample of `type` in a file of libsndfile format `format`.
size_t SampleBytes(SampleType type, int format);

// A joined text names the same few prompt files thousands of times. Each is still opened and read
// (so a file that vanished or changed is seen), but a file whose bytes equal those of one decoded
// before is not parsed and decoded again: its sound is taken from here.
struct CachedSound {
    std::vector<unsigned char> bytes; // the whole file: the key, compared in full
    SF_INFO info;
    SampleType type;
    bool rawNeedsEndswap;               // libsndfile's SFC_RAW_DATA_NEEDS_ENDSWAP for the file
    std::vector<unsigned char> samples; // info.frames * channels samples of `type`
};

class SoundCache {
public:
    // Only files read whole by one read are kept, and memory stays bounded whatever is joined.
    static constexpr size_t kCapacityBytes = 16u << 20;

    static uint64_t Hash(const unsigned char *bytes, size_t size);

    // The sound of a file with exactly these bytes, or null. Entries live as long as the process.
    const CachedSound *Find(uint64_t hash, const unsigned char *bytes, size_t size);

    // Keeps `sound` unless the cache is full or holds those bytes already; the entry kept for those
    // bytes, or null when the cache is full.
    const CachedSound *Add(uint64_t hash, std::unique_ptr<CachedSound> sound);

    // Whether an entry of about this size would still fit; saves decoding into a copy for nothing.
    bool HasRoomFor(size_t bytes);

    static SoundCache &Process();

private:
    std::mutex m_mutex;
    std::unordered_multimap<uint64_t, std::unique_ptr<CachedSound>> m_entries;
    size_t m_usedBytes = 0;
};

} // namespace tindral
