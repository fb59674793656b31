// Any bytes as a language module: loaded as a data file the way the Localizer loads one, then every
// message number the module holds, every number of the message table and the numbers around them
// looked up with buffers both large and too small.
#include "FuzzCheck.h"
#include "MemoryFile.h"

#include "localization/PeStringTable.h"
#include "localization/ResourceLibrary.h"

#include <QString>

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr int kLastMessage = 41;

void CheckLookup(qint32 handle, const PeStringTable &table, int id, int bufferLength)
{
    // A guard unit behind the buffer shows a write past its end even where no sanitizer watches.
    std::vector<char16_t> buffer(static_cast<std::size_t>(bufferLength) + 1, u'\xFFFF');
    const int count = LoadStringFromLibrary(handle, id, buffer.data(), bufferLength);
    FUZZ_CHECK(buffer[static_cast<std::size_t>(bufferLength)] == u'\xFFFF', "id %d wrote past %d units", id,
               bufferLength);
    const auto text = id >= 0 && id <= 0xFFFF ? table.texts.find(static_cast<std::uint16_t>(id)) : table.texts.end();
    const std::size_t expected =
        text == table.texts.end() ? 0 : std::min<std::size_t>(text->second.size(), std::size_t(bufferLength) - 1);
    FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == expected, "id %d gave %d units, expected %zu", id,
               count, expected);
    FUZZ_CHECK(buffer[static_cast<std::size_t>(count)] == u'\0', "id %d: text not ended", id);
    if (text != table.texts.end())
        FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + count, text->second.begin()), "id %d: text differs", id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static MemoryFile file;
    // The wanted language rides in the last two bytes, which the image itself rarely uses.
    const std::uint16_t wanted = size >= 2 ? static_cast<std::uint16_t>(data[size - 2] | (data[size - 1] << 8)) : 1033;

    const std::optional<PeStringTable> table = ParsePeStringTable({data, size}, wanted);
    if (table)
        for (const auto &[id, text] : table->texts)
            FUZZ_CHECK(!text.empty(), "message %u kept empty", id);

    file.assign(data, size);
    const qint32 handle = LoadLibraryAsDataFile(QString::fromStdString(file.path()), wanted);
    FUZZ_CHECK((handle > 0) == table.has_value(), "loading by path and parsing the bytes disagree");
    if (handle == 0)
        return 0;

    std::set<int> ids;
    for (int id = -1; id <= kLastMessage + 1; ++id)
        ids.insert(id);
    for (const auto &[id, text] : table->texts) {
        ids.insert(id - 1);
        ids.insert(id);
        ids.insert(id + 1);
    }
    ids.insert(0xFFFF);
    ids.insert(0x10000);
    for (int id : ids) {
        CheckLookup(handle, *table, id, 256);
        CheckLookup(handle, *table, id, 1);
        CheckLookup(handle, *table, id, 3);
    }
    FUZZ_CHECK(FreeResourceLibrary(handle), "handle %d not released", handle);
    return 0;
}
