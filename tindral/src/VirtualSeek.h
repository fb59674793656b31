// The seek rule both virtual files give libsndfile: a new position within or past the known size,
// never before the start.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>

namespace tindral {

inline sf_count_t VirtualSeek(uint64_t &position, uint64_t size, sf_count_t offset, int whence)
{
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<sf_count_t>(position);
        break;
    case SEEK_END:
        base = static_cast<sf_count_t>(size);
        break;
    default:
        return -1;
    }
    if (base + offset < 0)
        return -1;
    position = static_cast<uint64_t>(base + offset);
    return base + offset;
}

} // namespace tindral
