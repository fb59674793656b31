/*
 * Turns the raw bytes of a PE library into a map from message number to text, in one language. The
 * headers yield the section list and the address of the resources; the resource tree is then
 * walked through its three levels, type, block and language, to collect the string blocks. The
 * language is chosen only once all blocks are known, and a last pass decodes the blocks of that
 * language. Addresses found in the file become file offsets by way of the sections.
 */
#include "localization/PeStringTable.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::uint32_t kStringTableType = 6;    // RT_STRING
constexpr std::uint32_t kHighBit = 0x80000000u;  // name entry / subdirectory flag
constexpr std::uint32_t kLastStringBlock = 4096; // block of message 65535
constexpr std::uint16_t kPrimaryLanguageMask = 0x03FF;

// Little-endian reads that fail instead of reading past the end.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data)
        : m_data(data)
    {
    }
    std::uint64_t size() const { return m_data.size(); }
    bool fits(std::uint64_t offset, std::uint64_t length) const
    {
        // Subtracting after the first test cannot wrap, whereas offset + length could for large
        // values.
        return offset <= m_data.size() && length <= m_data.size() - offset;
    }
    bool u16(std::uint64_t offset, std::uint16_t &out) const
    {
        if (!fits(offset, 2))
            return false;
        out = static_cast<std::uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
        return true;
    }
    bool u32(std::uint64_t offset, std::uint32_t &out) const
    {
        if (!fits(offset, 4))
            return false;
        // Each byte is widened to unsigned before its shift; as a plain int, a byte shifted by 24
        // could run into the sign bit.
        out = static_cast<std::uint32_t>(m_data[offset]) | (static_cast<std::uint32_t>(m_data[offset + 1]) << 8)
            | (static_cast<std::uint32_t>(m_data[offset + 2]) << 16)
            | (static_cast<std::uint32_t>(m_data[offset + 3]) << 24);
        return true;
    }
    // Makes no check of its own: the caller must already know that the range fits, since subspan
    // past the end is undefined behaviour.
    Bytes sub(std::uint64_t offset, std::uint64_t length) const { return Bytes(m_data.subspan(offset, length)); }

private:
    std::span<const std::uint8_t> m_data;
};

// Where a section lies in the loaded image and where its bytes are in the file, which is what
// MapRva needs to turn an address into a file offset.
struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t extent = 0; // bytes of the section that are present in the file
    std::uint32_t rawOffset = 0;
};

struct Image {
    std::vector<Section> sections;
    // Stays 0 when the library has no resources, which ParsePeStringTable answers with an empty
    // table.
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
};

// Follows a chain in which each header locates the next: the field at 0x3C leads to the PE
// signature, the 20-byte COFF header behind it gives the size of the optional header, and the
// section table starts where that one ends.
std::optional<Image> ReadHeaders(const Bytes &file)
{
    std::uint16_t mz = 0;
    std::uint32_t peOffset = 0;
    if (!file.u16(0, mz) || mz != 0x5A4D || !file.u32(0x3C, peOffset))
        return std::nullopt;
    std::uint32_t signature = 0;
    if (!file.u32(peOffset, signature) || signature != 0x00004550)
        return std::nullopt;

    // Widened to 64 bits so that offsets built on a peOffset close to 2^32 cannot wrap round to
    // the start of the file.
    const std::uint64_t coff = std::uint64_t(peOffset) + 4;
    std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!file.u16(coff + 2, sectionCount) || !file.u16(coff + 16, optionalSize))
        return std::nullopt;
    const std::uint64_t optional = coff + 20;
    if (!file.fits(optional, optionalSize) || !file.u16(optional, magic))
        return std::nullopt;

    // Both are offsets within the optional header. PE32+ has them 16 bytes further on, because
    // several of its fields are 8 bytes wide.
    std::uint64_t countField = 0, directories = 0;
    if (magic == 0x10B) { // PE32
        countField = 92;
        directories = 96;
    } else if (magic == 0x20B) { // PE32+
        countField = 108;
        directories = 112;
    } else {
        return std::nullopt;
    }

    Image image;
    std::uint32_t directoryCount = 0;
    // Limits the reads to the declared header size, so a header too short for the resource entry
    // counts as having none, instead of section table bytes being taken for an address.
    const Bytes header = file.sub(optional, optionalSize);
    if (header.u32(countField, directoryCount) && directoryCount > 2) {
        // A missing resource directory simply means a library without resources.
        std::uint32_t rva = 0, size = 0;
        // The third data directory, each an address and a size of 4 bytes.
        const std::uint64_t resources = directories + std::uint64_t{2} * 8;
        if (header.u32(resources, rva) && header.u32(resources + 4, size)) {
            image.resourceRva = rva;
            image.resourceSize = size;
        }
    }

    const std::uint64_t table = optional + optionalSize;
    // Checking the whole table once is what allows the results of the reads in the loop to be
    // ignored.
    if (!file.fits(table, std::uint64_t(sectionCount) * 40))
        return std::nullopt;
    image.sections.reserve(sectionCount);
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t entry = table + i * 40;
        std::uint32_t virtualSize = 0, rawSize = 0;
        Section section;
        file.u32(entry + 8, virtualSize);
        file.u32(entry + 12, section.virtualAddress);
        file.u32(entry + 16, rawSize);
        file.u32(entry + 20, section.rawOffset);
        if (rawSize != 0 && !file.fits(section.rawOffset, rawSize))
            return std::nullopt; // a truncated image is no loadable library
        // Bytes beyond the virtual size are padding and bytes beyond the raw size are not in the
        // file, so the smaller one counts: virtual 0x1200 with raw 0x1000 gives 0x1000. As the
        // extent never exceeds the raw size checked above, it also stays within the file.
        section.extent = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        image.sections.push_back(section);
    }
    return image;
}

// The file bytes of [rva, rva + length), which must lie inside a single section.
std::optional<Bytes> MapRva(const Bytes &file, const Image &image, std::uint32_t rva, std::uint32_t length,
                            bool toSectionEnd = false)
{
    for (const Section &section : image.sections) {
        // The lower bound is tested first so that the unsigned subtraction cannot wrap. With
        // virtualAddress 0x3000 and rawOffset 0x800, address 0x3010 has offset 0x10 and lies at
        // 0x810 in the file.
        if (rva < section.virtualAddress || rva - section.virtualAddress >= section.extent)
            continue;
        const std::uint32_t offset = rva - section.virtualAddress;
        const std::uint32_t available = section.extent - offset;
        // The caller's length is ignored here and replaced by all that is left of the section.
        if (toSectionEnd)
            length = available;
        if (length > available)
            return std::nullopt;
        // Needs no further check, because ReadHeaders accepts only sections whose extent fits the
        // file.
        return file.sub(std::uint64_t(section.rawOffset) + offset, length);
    }
    return std::nullopt;
}

// An 8-byte directory entry. The high bit of `name` marks a text name instead of a number; the
// high bit of `target` marks a subdirectory instead of a data entry, and the other bits are an
// offset into the resource data.
struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

// The entries of the resource directory at `offset`; each directory may be entered only once,
// so a directory that points back into the tree cannot make the walk go round.
std::optional<std::vector<DirectoryEntry>> ReadDirectory(const Bytes &resources, std::uint32_t offset,
                                                         std::unordered_set<std::uint32_t> &visited)
{
    // The set serves the whole walk, so two entries that share one subdirectory are refused just
    // like a loop.
    if (!visited.insert(offset).second)
        return std::nullopt;
    std::uint16_t named = 0, numbered = 0;
    if (!resources.u16(std::uint64_t(offset) + 12, named) || !resources.u16(std::uint64_t(offset) + 14, numbered))
        return std::nullopt;
    const std::uint64_t count = std::uint64_t(named) + numbered;
    const std::uint64_t first = std::uint64_t(offset) + 16;
    // The entries must be present before the vector is sized for them, and the unchecked reads
    // below rely on this.
    if (!resources.fits(first, count * 8))
        return std::nullopt;
    std::vector<DirectoryEntry> entries(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        resources.u32(first + i * 8, entries[i].name);
        resources.u32(first + i * 8 + 4, entries[i].target);
    }
    return entries;
}

bool IsSubdirectory(const DirectoryEntry &entry)
{
    return (entry.target & kHighBit) != 0;
}
std::uint32_t TargetOffset(const DirectoryEntry &entry)
{
    return entry.target & ~kHighBit;
}

// A string block found in the tree but not yet decoded; `dataEntry` is the offset of its data
// entry within the resource data.
struct StringBlock {
    std::uint16_t block = 0;
    std::uint16_t language = 0;
    std::uint32_t dataEntry = 0;
};

// Sixteen length-prefixed UTF-16LE strings; a length that runs past the block ends the block.
void DecodeBlock(const Bytes &block, std::uint16_t blockId, PeStringTable &table)
{
    std::uint64_t position = 0;
    for (std::uint32_t slot = 0; slot < 16; ++slot) {
        std::uint16_t length = 0;
        // Ending early keeps the texts of the slots already decoded.
        if (!block.u16(position, length))
            return;
        position += 2;
        if (!block.fits(position, std::uint64_t(length) * 2))
            return;
        // Blocks count from 1 and hold 16 messages each: block 7, slot 4 is message 6 * 16 + 4 =
        // 100. Block 4096, slot 15 gives 65535, so the cast loses nothing as long as the caller
        // keeps out block 0 and numbers above 4096.
        const auto id = static_cast<std::uint16_t>((blockId - 1u) * 16u + slot);
        // When the same block turns up twice in one language, the first text found for a number
        // stays.
        if (length > 0 && !table.texts.contains(id)) {
            std::u16string text(length, u'\0');
            for (std::uint16_t i = 0; i < length; ++i) {
                std::uint16_t unit = 0;
                block.u16(position + std::uint64_t(i) * 2, unit);
                text[i] = static_cast<char16_t>(unit);
            }
            table.texts.emplace(id, std::move(text));
        }
        position += std::uint64_t(length) * 2;
    }
}

} // namespace

std::uint16_t ChooseModuleLanguage(std::span<const std::uint16_t> present, std::uint16_t wanted)
{
    // Gives the smallest language the predicate accepts, whatever the order of `present`, or
    // nothing when it accepts none.
    auto lowestWhere = [&](auto predicate) -> std::optional<std::uint16_t> {
        std::optional<std::uint16_t> best;
        for (std::uint16_t language : present)
            if (predicate(language) && (!best || language < *best))
                best = language;
        return best;
    };
    if (std::find(present.begin(), present.end(), wanted) != present.end())
        return wanted;
    // With 1036 and 3084 present, a wanted 2060 gives 1036: all three have primary language 12.
    if (auto same =
            lowestWhere([&](std::uint16_t l) { return (l & kPrimaryLanguageMask) == (wanted & kPrimaryLanguageMask); }))
        return *same;
    if (auto neutral = lowestWhere([](std::uint16_t l) { return (l & kPrimaryLanguageMask) == 0; }))
        return *neutral;
    // Dereferenced untested because the predicate accepts every language; the result is empty only
    // for an empty `present`, which the caller must rule out.
    return *lowestWhere([](std::uint16_t) { return true; });
}

std::optional<PeStringTable> ParsePeStringTable(std::span<const std::uint8_t> bytes, std::uint16_t wantedLanguage)
{
    const Bytes file(bytes);
    const std::optional<Image> image = ReadHeaders(file);
    if (!image)
        return std::nullopt;

    PeStringTable table;
    // An empty table means a readable module without texts, while nullopt means one that could not
    // be read.
    if (image->resourceRva == 0)
        return table;

    // Directory offsets are relative to the start of the resource data and may reach to the end
    // of its section.
    const std::optional<Bytes> resources = MapRva(file, *image, image->resourceRva, 0, true);
    if (!resources)
        return std::nullopt;

    std::unordered_set<std::uint32_t> visited;
    const auto types = ReadDirectory(*resources, 0, visited);
    if (!types)
        return std::nullopt;

    std::vector<StringBlock> blocks;
    for (const DirectoryEntry &type : *types) {
        if ((type.name & kHighBit) || type.name != kStringTableType)
            continue;
        // A string type that leads straight to data is a malformed tree, and the whole module is
        // given up.
        if (!IsSubdirectory(type))
            return std::nullopt;
        const auto blockEntries = ReadDirectory(*resources, TargetOffset(type), visited);
        if (!blockEntries)
            return std::nullopt;
        for (const DirectoryEntry &block : *blockEntries) {
            if (!IsSubdirectory(block))
                return std::nullopt;
            // Read before the block's number is judged, so a malformed directory under a skipped
            // block still rejects the module.
            const auto languages = ReadDirectory(*resources, TargetOffset(block), visited);
            if (!languages)
                return std::nullopt;
            if ((block.name & kHighBit) || block.name == 0 || block.name > kLastStringBlock)
                continue; // named blocks and numbers beyond 16 bits name no message
            for (const DirectoryEntry &language : *languages) {
                if (IsSubdirectory(language))
                    return std::nullopt;
                // Such an entry holds no 16-bit language ID; without this test the cast below
                // would turn 0x10409 into 0x0409.
                if ((language.name & kHighBit) || language.name > 0xFFFF)
                    continue;
                blocks.push_back({static_cast<std::uint16_t>(block.name), static_cast<std::uint16_t>(language.name),
                                  TargetOffset(language)});
            }
        }
    }
    // ChooseModuleLanguage requires at least one language, so a module without usable blocks must
    // leave here.
    if (blocks.empty())
        return table;

    // One language for the whole module, so a text never mixes with another language's block.
    std::vector<std::uint16_t> present;
    present.reserve(blocks.size());
    for (const StringBlock &block : blocks)
        present.push_back(block.language);
    table.language = ChooseModuleLanguage(present, wantedLanguage);

    for (const StringBlock &block : blocks) {
        // A message that exists only in another language is therefore absent from the table.
        if (block.language != table.language)
            continue;
        std::uint32_t dataRva = 0, dataSize = 0;
        // The data entry starts with address and size. Unlike the directory offsets, this address
        // is relative to the image, so it has to go through MapRva.
        if (!resources->u32(block.dataEntry, dataRva) || !resources->u32(std::uint64_t(block.dataEntry) + 4, dataSize))
            return std::nullopt;
        const std::optional<Bytes> data = MapRva(file, *image, dataRva, dataSize);
        // One block that cannot be located discards the texts decoded so far as well.
        if (!data)
            return std::nullopt;
        DecodeBlock(*data, block.block, table);
    }
    return table;
}
