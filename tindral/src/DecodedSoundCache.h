// Sound of short source files already decoded in this process, found again by their bytes.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SampleType.h"

namespace tindral {

// A joined text names the same few prompt files thousands of times. A file whose bytes equal those
// of one decoded before is not parsed and decoded again: its sound is taken from here. A join (the
// time a destination is open) is one snapshot of its sources: a name whose sound was taken earlier
// in it is served from here again, without opening or reading the file and holding no descriptor.
// Between two joins every file is read again, so a file that vanished or changed is seen.
struct DecodedSound {
    std::vector<unsigned char> bytes; // the whole file: the key, compared in full
    uint64_t hash;                    // DecodedSoundCache::Hash of `bytes`, its bucket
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

    // The sound a source of this name gave earlier in the join under way, or null (also when no
    // destination is open).
    const DecodedSound *FindByName(std::string_view name);

    // A source of this name, done with, gave `sound`: kept for the rest of the join under way, and
    // ignored when no destination is open.
    void NoteName(std::string_view name, const DecodedSound *sound);

    // A join lasts while a destination is open; when the last one closes its names are forgotten.
    void DestinationOpened();
    void DestinationClosed();

    static DecodedSoundCache &Process();

private:
    // Memory stays bounded however many different names a join has, however long: a prompt set
    // fits many times over, and names beyond this are read again at every naming. Each name counts
    // with what its table entry takes besides.
    static constexpr size_t kMostNameBytes = 64u << 10;
    static constexpr size_t kNameEntryBytes = 64;

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    std::mutex m_mutex;
    std::unordered_multimap<uint64_t, std::unique_ptr<DecodedSound>> m_entries;
    size_t m_usedBytes = 0;
    std::unordered_map<std::string, const DecodedSound *, NameHash, std::equal_to<>> m_byName;
    size_t m_nameBytes = 0;
    int m_openDestinations = 0;
};

} // namespace tindral
