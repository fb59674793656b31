// Sound of short source files already decoded in this process, found again by their bytes.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "SampleType.h"

namespace tindral {

// A joined text names the same few prompt files thousands of times. Each is still opened and read
// (so a file that vanished or changed is seen, and no descriptor is held between two namings), but
// a file whose bytes equal those of one decoded before is not parsed and decoded again: its sound
// is taken from here.
struct DecodedSound {
    std::vector<unsigned char> bytes; // the whole file: the key, compared in full
    SF_INFO info;
    SampleType type;
    bool rawNeedsEndswap;               // libsndfile's SFC_RAW_DATA_NEEDS_ENDSWAP for the file
    std::vector<unsigned char> samples; // info.frames * channels samples of `type`
};

class DecodedSoundCache {
public:
    // Only files read whole by one read are kept, and memory stays bounded whatever is joined.
    static constexpr size_t kCapacityBytes = 16u << 20;

    static uint64_t Hash(const unsigned char *bytes, size_t size);

    // The sound of a file with exactly these bytes, or null. Entries live as long as the process.
    const DecodedSound *Find(uint64_t hash, const unsigned char *bytes, size_t size);

    // Keeps `sound` unless the cache is full or holds those bytes already; the entry kept for those
    // bytes, or null when the cache is full.
    const DecodedSound *Add(uint64_t hash, std::unique_ptr<DecodedSound> sound);

    // Whether an entry of about this size would still fit; saves decoding into a copy for nothing.
    bool HasRoomFor(size_t bytes);

    static DecodedSoundCache &Process();

private:
    std::mutex m_mutex;
    std::unordered_multimap<uint64_t, std::unique_ptr<DecodedSound>> m_entries;
    size_t m_usedBytes = 0;
};

} // namespace tindral
