// Reads the string table out of a Windows library file (PE32 or PE32+) held as bytes.
// Nothing in the file is executed or mapped as code; every offset, count and size is checked
// against the bytes at hand, so a damaged or hostile file yields "nothing to read", never a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

struct PeStringTable {
    std::uint16_t language = 0;                              // the one language the texts were taken from
    std::unordered_map<std::uint16_t, std::u16string> texts; // by message number; empty texts are left out
};

// Picks the language whose texts a module yields: the wanted ID, else the lowest ID of the same
// primary language, else the lowest language-neutral ID, else the lowest ID present.
// `present` must not be empty.
std::uint16_t ChooseModuleLanguage(std::span<const std::uint16_t> present, std::uint16_t wanted);

// Parses the file image. Returns nothing when the bytes are not a well-formed PE image with a
// resource section; a module without string tables parses to an empty table.
std::optional<PeStringTable> ParsePeStringTable(std::span<const std::uint8_t> image, std::uint16_t wantedLanguage);
