/*
 * Compares the sizes a WAV file declares with the bytes it has, reading headers but not the sound.
 * CheckRiffLayout first settles where the RIFF ends, from the header, the ds64 chunk or the file
 * length, then hops from chunk to chunk and notes whether format and data turned up. Each refusal
 * writes its reason before returning false. LargestWavFileSize stands apart and gives the size
 * limit of a format.
 */
#include "RiffLayout.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tindral {
namespace {

    uint32_t Get32(const unsigned char *p, bool bigEndian)
    {
        // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted
        // by 24 would overflow a signed int. Little-endian 24 08 00 00 gives 0x0824, or 2084.
        if (bigEndian)
            return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    uint64_t GetLe64(const unsigned char *p)
    {
        // The low half comes first, and RF64 sizes are little-endian.
        return uint64_t{Get32(p + 4, false)} << 32 | Get32(p, false);
    }

    bool IdIs(const unsigned char *p, const char *id)
    {
        return std::memcmp(p, id, 4) == 0;
    }

    // A chunk id as text for a reason, with anything unprintable shown as '?'.
    void IdText(const unsigned char *p, char out[5])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
        out[4] = '\0';
    }

} // namespace

bool CheckRiffLayout(SourceFile &reader, char *reason, size_t reasonSize)
{
    const uint64_t fileSize = reader.size();
    unsigned char header[12];
    if (!reader.ReadAt(0, header, sizeof header)) {
        std::snprintf(reason, reasonSize, "file too short for a WAV header (%llu bytes)",
                      static_cast<unsigned long long>(fileSize));
        return false;
    }
    const bool bigEndian = IdIs(header, "RIFX");
    const bool rf64 = IdIs(header, "RF64") || IdIs(header, "BW64");
    if (!(IdIs(header, "RIFF") || bigEndian || rf64) || !IdIs(header + 8, "WAVE")) {
        std::snprintf(reason, reasonSize, "not a RIFF WAVE file");
        return false;
    }

    // Sizes a stream writer puts in the header because it cannot come back to fill them in.
    constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
    const uint32_t riffSize = Get32(header + 4, bigEndian);
    const bool streamed = riffSize == kUnknownSize || riffSize == 0;
    // The RIFF size leaves out its own 8-byte chunk header: a 16044-byte file declares 16036.
    uint64_t riffEnd = streamed ? fileSize : 8 + uint64_t{riffSize};
    uint64_t rf64DataSize = 0;
    if (rf64) {
        // RF64 keeps the real sizes in a "ds64" chunk right behind the header.
        unsigned char ds64[8 + 16];
        if (!reader.ReadAt(12, ds64, sizeof ds64) || !IdIs(ds64, "ds64") || Get32(ds64 + 4, false) < 16) {
            std::snprintf(reason, reasonSize, "RF64 file without a valid ds64 chunk");
            return false;
        }
        // Behind the 8 bytes of id and length, ds64 holds the 64-bit RIFF size and then the data
        // size. This replaces the end taken from the 32-bit field.
        riffEnd = 8 + GetLe64(ds64 + 8);
        rf64DataSize = GetLe64(ds64 + 16);
    }
    // One byte of slack: some writers count a final pad byte that they never wrote.
    if (riffEnd > fileSize + 1) {
        std::snprintf(reason, reasonSize, "header declares %llu bytes but the file holds %llu (truncated?)",
                      static_cast<unsigned long long>(riffEnd), static_cast<unsigned long long>(fileSize));
        return false;
    }

    // The slack above lets riffEnd lie one byte past the file, so the walk is capped at the real
    // length. This also keeps the subtractions of offset + 8 from fileSize in the loop from
    // wrapping below zero.
    const uint64_t end = std::min(riffEnd, fileSize);
    bool haveFormat = false;
    bool haveData = false;
    // Chunks start behind the 12-byte header; fewer than 8 bytes left at the end cannot hold a
    // chunk header and are ignored.
    for (uint64_t offset = 12; offset + 8 <= end;) {
        unsigned char chunk[8];
        if (!reader.ReadAt(offset, chunk, sizeof chunk)) {
            std::snprintf(reason, reasonSize, "cannot read the chunk header at byte %llu",
                          static_cast<unsigned long long>(offset));
            return false;
        }
        uint64_t size = Get32(chunk + 4, bigEndian);
        if (rf64 && IdIs(chunk, "data") && size == kUnknownSize)
            size = rf64DataSize;
        else if (IdIs(chunk, "data") && size == kUnknownSize)
            size = fileSize - offset - 8; // to the end
        if (size > fileSize - offset - 8) {
            char id[5];
            IdText(chunk, id);
            std::snprintf(reason, reasonSize,
                          "chunk \"%s\" at byte %llu declares %llu bytes but only %llu follow (truncated?)", id,
                          static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                          static_cast<unsigned long long>(fileSize - offset - 8));
            return false;
        }
        haveFormat = haveFormat || IdIs(chunk, "fmt ");
        haveData = haveData || IdIs(chunk, "data");
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a 5-byte chunk
        // at 12 puts the next at 12 + 8 + 5 + 1 = 26.
        offset += 8 + size + (size & 1);
    }
    if (!haveFormat || !haveData) {
        // When both are missing, the reason names "fmt ".
        std::snprintf(reason, reasonSize, "no \"%s\" chunk", haveFormat ? "data" : "fmt ");
        return false;
    }
    return true;
}

uint64_t LargestWavFileSize(int format)
{
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        return std::numeric_limits<uint64_t>::max();
    // The largest 32-bit size plus the 8 bytes it does not count: 4294967303.
    return uint64_t{0xFFFFFFFFu} + 8;
}

} // namespace tindral
