#include "DecodedSoundCache.h"

#include <cstring>
#include <new>

namespace tindral {

uint64_t DecodedSoundCache::Hash(const unsigned char *bytes, size_t size)
{
    // Only picks a bucket: entries are told apart by comparing all their bytes. Hashing every byte of
    // every source would cost as much as the rest of a cached copy, so a word every 64 bytes is taken;
    // prompt files of one length differ in stretches far longer than that.
    uint64_t hash = 0xCBF29CE484222325u ^ size;
    auto mix = [&hash](uint64_t word) {
        hash = (hash ^ word) * 0x100000001B3u;
        hash ^= hash >> 29;
    };
    constexpr size_t kStride = 64;
    size_t offset = 0;
    for (; offset + sizeof(uint64_t) <= size; offset += kStride) {
        uint64_t word;
        std::memcpy(&word, bytes + offset, sizeof word);
        mix(word);
    }
    for (size_t i = size >= sizeof(uint64_t) ? size - sizeof(uint64_t) : 0; i < size; ++i)
        mix(bytes[i]);
    return hash;
}

const DecodedSound *DecodedSoundCache::Find(uint64_t hash, const unsigned char *bytes, size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [first, last] = m_entries.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const std::vector<unsigned char> &key = it->second->bytes;
        if (key.size() == size && std::memcmp(key.data(), bytes, size) == 0)
            return it->second.get();
    }
    return nullptr;
}

bool DecodedSoundCache::HasRoomFor(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return bytes <= kCapacityBytes - m_usedBytes;
}

const DecodedSound *DecodedSoundCache::Add(uint64_t hash, std::unique_ptr<DecodedSound> sound)
{
    const size_t bytes = sound->bytes.size() + sound->samples.size();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [first, last] = m_entries.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (it->second->bytes == sound->bytes)
            return it->second.get();
    if (bytes > kCapacityBytes - m_usedBytes)
        return nullptr;
    const DecodedSound *kept = sound.get();
    m_entries.emplace(hash, std::move(sound));
    m_usedBytes += bytes;
    return kept;
}

const DecodedSound *DecodedSoundCache::FindByName(std::string_view name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_byName.find(name);
    return it != m_byName.end() ? it->second : nullptr;
}

void DecodedSoundCache::NoteName(std::string_view name, const DecodedSound *sound)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t bytes = name.size() + kNameEntryBytes;
    if (m_openDestinations == 0 || sound == nullptr || bytes > kMostNameBytes - m_nameBytes)
        return;
    // Most names come again: looked up first, they cost no key made and thrown away.
    if (m_byName.find(name) != m_byName.end())
        return;
    try {
        if (m_byName.emplace(name, sound).second)
            m_nameBytes += bytes;
    } catch (const std::bad_alloc &) {
        // The name is simply read again at its next naming.
    }
}

void DecodedSoundCache::DestinationOpened()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_openDestinations;
}

void DecodedSoundCache::DestinationClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_openDestinations > 0 && --m_openDestinations == 0) {
        m_byName.clear();
        m_nameBytes = 0;
    }
}

DecodedSoundCache &DecodedSoundCache::Process()
{
    static DecodedSoundCache cache;
    return cache;
}

} // namespace tindral
