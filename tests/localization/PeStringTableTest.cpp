// The language module reader against real modules built by the MinGW resource compiler, and
// against damaged copies of them.
#include "localization/MessageIds.h"
#include "ModuleFiles.h"
#include "localization/PeStringTable.h"
#include "localization/ResourceLibrary.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// Checks the module reader on two levels. The handle tests load a file with a wanted language,
// read messages back through Text, which also checks the terminator, and free the handle. The
// damage tests go below the handles: they read a module's bytes, shorten or alter them, parse them
// with ParseExactly and let ExpectTextsInside confirm that any text still found comes from those
// bytes. For aimed damage LoadLayout first works out the offsets from the intact image.
QString Text(qint32 handle, qint32 id, int bufferLength = 1200)
{
    // Filled with 'x', so the terminator checked below must have been written by the call, also
    // when it returns 0.
    std::vector<char16_t> buffer(bufferLength, u'x');
    const int count = LoadStringFromLibrary(handle, id, buffer.data(), bufferLength);
    EXPECT_EQ(buffer[count], u'\0');
    return QString::fromUtf16(buffer.data(), count);
}

class SampleModule : public ::testing::TestWithParam<const char *> {
protected:
    // A fatal failure here skips the test body, so a missing fixture is not mistaken for a loader
    // error.
    void SetUp() override { ASSERT_TRUE(QFile::exists(FixturePath(QString::fromLatin1(GetParam())))); }
    qint32 Load(qint32 language)
    {
        // Each handle is kept for TearDown, even a 0 from a failed load, which FreeResourceLibrary
        // merely refuses.
        return handles.emplace_back(LoadLibraryAsDataFile(FixturePath(QString::fromLatin1(GetParam())), language));
    }
    void TearDown() override
    {
        for (qint32 handle : handles)
            FreeResourceLibrary(handle);
    }
    std::vector<qint32> handles;
};

TEST_P(SampleModule, YieldsTheTextsOfTheWantedLanguage)
{
    const qint32 handle = Load(1036);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Text(handle, 0), QStringLiteral("Construire"));
    EXPECT_EQ(Text(handle, 4), QStringLiteral(u"Élan, façade, àéîõü, Ærø"));
    EXPECT_EQ(Text(handle, 5), QStringLiteral(u"中文テキスト"));
    // String resources come in blocks of 16, so message 17 is the second entry of the second
    // block.
    EXPECT_EQ(Text(handle, 17), QStringLiteral(u"deuxième bloc"));
}

TEST_P(SampleModule, CutsALongTextToTheBuffer)
{
    const qint32 handle = Load(1036);
    ASSERT_EQ(SampleLongText().size(), 1300);
    // One unit of the buffer is the terminator's: 1200 units give 1199 characters, 1301 give all
    // 1300, and 1 gives none.
    EXPECT_EQ(Text(handle, 1), SampleLongText().left(1199));
    EXPECT_EQ(Text(handle, 1, 1301), SampleLongText());
    EXPECT_EQ(Text(handle, 1, 1), QString());
}

TEST_P(SampleModule, EmptyAndMissingTextsGiveNothing)
{
    const qint32 handle = Load(1036);
    // 65536 cut to 16 bits would be 0, which has a text in this module, so numbers out of range
    // must be refused and not wrapped.
    for (qint32 id : {2, 3, 16, 18, 31, 32, 42, 65535, 65536, -1})
        EXPECT_EQ(LoadStringFromLibrary(handle, id, std::array<char16_t, 8>{}.data(), 8), 0) << id;
}

TEST_P(SampleModule, ChoosesOneLanguageForTheWholeModule)
{
    struct Case {
        qint32 wanted;
        const char16_t *first;
        const char16_t *secondBlock; // null: the chosen language has no second block
    };
    // 2060 is 2 * 1024 + 12 and not in the module; 1036 and 3084 share the 12, and the lower one
    // is taken. A text missing in the chosen language stays missing, even where another language
    // has it.
    const Case cases[] = {
        {1036, u"Construire", u"deuxième bloc"}, {3084, u"Construire (Canada)", u"bloc canadien"},
        {2060, u"Construire", u"deuxième bloc"}, // same primary language: lowest French ID
        {1031, u"Erstellen", nullptr},           // French second block is not mixed in
        {1041, u"Erstellen", nullptr},           // nothing matches, no neutral: lowest ID
    };
    for (const Case &c : cases) {
        const qint32 handle = Load(c.wanted);
        EXPECT_EQ(Text(handle, 0), QString::fromUtf16(c.first)) << c.wanted;
        EXPECT_EQ(Text(handle, 17), c.secondBlock ? QString::fromUtf16(c.secondBlock) : QString()) << c.wanted;
    }
}

INSTANTIATE_TEST_SUITE_P(BothWidths, SampleModule, ::testing::Values("Sample32.dll", "Sample64.dll"));

TEST(ModuleLanguage, ChoiceRule)
{
    struct Case {
        std::vector<std::uint16_t> present;
        std::uint16_t wanted;
        std::uint16_t chosen;
    };
    // The order is the exact ID, then the lowest of the same primary language, then the lowest
    // neutral one, then the lowest of all. Wanting 1036 from 3084, 1031 and 4108 gives 3084, as
    // both it and 4108 end in primary 12. 0x0400 and 0x0800 have primary 0 and so are neutral. The
    // list need not be sorted.
    const Case cases[] = {
        {{1031, 1036, 3084}, 3084, 3084},       {{3084, 1031, 4108}, 1036, 3084}, {{1031, 0x0000, 1033}, 1041, 0x0000},
        {{1031, 0x0800, 0x0400}, 1041, 0x0400}, {{3082, 1031, 2052}, 1041, 1031}, {{1033}, 33801, 1033},
        {{33801, 1033}, 33801, 33801},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseModuleLanguage(c.present, c.wanted), c.chosen) << c.wanted;
}

TEST(ResourceLibrary, HandleZeroIsTheBuiltInTable)
{
    EXPECT_EQ(Text(0, 2), QStringLiteral("&Create WAV File"));
    EXPECT_EQ(Text(0, 0, 4), QStringLiteral(" Bu"));
    EXPECT_EQ(Text(0, MessageIds::resLast + 1), QString());
}

TEST(ResourceLibrary, FreedAndUnknownHandlesGiveNothing)
{
    const qint32 handle = LoadLibraryAsDataFile(FixturePath(QStringLiteral("Small32.dll")), 1033);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Text(handle, 0), QStringLiteral("alpha"));
    EXPECT_TRUE(FreeResourceLibrary(handle));
    EXPECT_EQ(Text(handle, 0), QString());
    // A second free is refused, and so is 0, which is the built-in table and not a loaded module.
    EXPECT_FALSE(FreeResourceLibrary(handle));
    EXPECT_FALSE(FreeResourceLibrary(0));
    EXPECT_EQ(Text(987654, 0), QString());
}

TEST(ResourceLibrary, NonModulesAreNotLoadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.dll"));
    const QString text = dir.filePath(QStringLiteral("text.dll"));
    // The temporary QFile creates the file and closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    QFile textFile(text);
    ASSERT_TRUE(textFile.open(QIODevice::WriteOnly));
    textFile.write("MZ this is not a library");
    textFile.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo.dll"));
    // Opening a pipe for reading normally waits for a writer, so a loader that treated it as a
    // plain file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    for (const QString &path : {empty, text, fifo, dir.path(), dir.filePath(QStringLiteral("missing.dll"))})
        EXPECT_EQ(LoadLibraryAsDataFile(path, 1033), 0) << path.toStdString();
}

// The built-in table and the shipped US English module, which windres builds from the same script,
// agree on every text.
TEST(BuiltInTable, MatchesTheResourceCompiler)
{
    using MessageIds::resLast;
    const auto table = ParsePeStringTable(ReadBytes(ShippedModulePath(QStringLiteral("ENU"))), 1033);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->language, 1033);
    // Equal counts, together with finding each built-in number below, mean that neither side has a
    // message the other lacks.
    EXPECT_EQ(table->texts.size(), BuiltinMessageIds().size());
    for (qint32 id : BuiltinMessageIds()) {
        const auto text = table->texts.find(static_cast<std::uint16_t>(id));
        ASSERT_NE(text, table->texts.end()) << id;
        EXPECT_EQ(Text(0, id), QString::fromStdU16String(text->second)) << id;
    }
}

// ---- damaged modules ----

// Every text a damaged module yields must be bytes of that module.
void ExpectTextsInside(const std::vector<std::uint8_t> &image, const std::optional<PeStringTable> &table,
                       const std::string &what)
{
    if (!table)
        return;
    for (const auto &[id, text] : table->texts) {
        // Module texts are UTF-16 with the low byte first, so 0x00E9 is searched for as E9 00.
        std::vector<std::uint8_t> encoded;
        for (char16_t unit : text) {
            encoded.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            encoded.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        EXPECT_NE(std::search(image.begin(), image.end(), encoded.begin(), encoded.end()), image.end())
            << what << ": message " << id;
    }
}

std::optional<PeStringTable> ParseExactly(const std::vector<std::uint8_t> &image)
{
    // A heap copy of exactly the image's size, so the sanitizer sees any read past its end.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[image.size() ? image.size() : 1]);
    std::copy(image.begin(), image.end(), copy.get());
    // The copy is gone once this returns, so the table has to own its texts.
    return ParsePeStringTable({copy.get(), image.size()}, 1033);
}

TEST(DamagedModule, EveryTruncation)
{
    for (const char *name : {"Small32.dll", "Small64.dll"}) {
        const std::vector<std::uint8_t> whole = ReadBytes(FixturePath(QString::fromLatin1(name)));
        ASSERT_FALSE(whole.empty());
        const auto intact = ParseExactly(whole);
        ASSERT_TRUE(intact.has_value());
        EXPECT_EQ(intact->texts.size(), 5u);
        // Whether a cut image still parses is left open here; the test asks only that its texts
        // lie inside the cut and that no read goes past it.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const auto table = ParseExactly(cut);
            ExpectTextsInside(cut, table, std::string(name) + " cut to " + std::to_string(length));
        }
    }
}

TEST(DamagedModule, TruncatedFilesLoadAsNotLoadable)
{
    const std::vector<std::uint8_t> whole = ReadBytes(FixturePath(QStringLiteral("Small32.dll")));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Through the loader each of these cuts must fail, even the one that lacks only the last byte.
    // A cut at 0x3C ends just before the field with the header offset.
    for (std::size_t length :
         {std::size_t(0), std::size_t(1), std::size_t(0x3C), std::size_t(0x80), std::size_t(0x200), whole.size() - 1}) {
        const QString path = dir.filePath(QStringLiteral("cut%1.dll").arg(length));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(whole.data()), qint64(length));
        file.close();
        EXPECT_EQ(LoadLibraryAsDataFile(path, 1033), 0) << length;
    }
}

// Offsets into the small module, read the way a PE dump tool would, to aim the damage.
struct Layout {
    std::vector<std::uint8_t> image;
    // These are offsets in the file, except resourceRva, which is the section's address once
    // loaded.
    std::uint32_t pe = 0, optional = 0, sections = 0, resources = 0, resourceRva = 0;
    bool wide = false;

    // Copies the bytes because the offset may be unaligned. Like put16 and put32 it checks no
    // bounds, so the caller must stay inside the image.
    std::uint32_t u32(std::size_t at) const
    {
        std::uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    }
    void put16(std::size_t at, std::uint16_t v) { std::memcpy(image.data() + at, &v, 2); }
    void put32(std::size_t at, std::uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

    // The data directories start 96 bytes into a 32-bit optional header and 112 into a 64-bit one.
    // Each takes 8 bytes, and resources are number 2.
    std::uint32_t resourceDirectoryEntry() const { return optional + (wide ? 112 : 96) + 2 * 8; }
    // Resource directory offsets are relative to the section start.
    std::uint32_t typeDirectory() const { return resources + (u32(resources + 16 + 4) & 0x7FFFFFFF); }
    // A directory has a 16-byte header, then 8-byte entries with the child's offset in the second
    // half; the mask removes the bit that marks a subdirectory. Each step follows the first entry
    // and reads the image anew, so it sees damage already done.
    std::uint32_t blockDirectory() const { return resources + (u32(typeDirectory() + 16 + 4) & 0x7FFFFFFF); }
    std::uint32_t dataEntry() const { return resources + u32(blockDirectory() + 16 + 4); }
    // The data entry starts with an address; taking off the section's address and adding its file
    // offset gives the place in the image.
    std::uint32_t blockData() const { return u32(dataEntry()) - resourceRva + resources; }
};

Layout LoadLayout(const char *name)
{
    Layout l;
    l.image = ReadBytes(FixturePath(QString::fromLatin1(name)));
    l.pe = l.u32(0x3C);
    // Skips the 4-byte signature and the 20-byte file header.
    l.optional = l.pe + 24;
    // The magic number 0x020B, low byte first, marks the 64-bit format.
    l.wide = l.image[l.optional] == 0x0B && l.image[l.optional + 1] == 0x02;
    std::uint16_t optionalSize;
    std::memcpy(&optionalSize, l.image.data() + l.pe + 20, 2);
    l.sections = l.optional + optionalSize;
    // Needs wide, which decides where the entry lies.
    l.resourceRva = l.u32(l.resourceDirectoryEntry());
    l.resources = l.u32(l.sections + 20); // the only section is the resource section
    return l;
}

TEST(DamagedModule, TargetedCorruptions)
{
    struct Case {
        const char *what;
        std::function<void(Layout &)> damage;
        bool loadable;
    };
    // Damage to the structure makes the whole module unreadable. The last two rows stay loadable,
    // as they cost only texts. 0x80000000 is the subdirectory bit with offset 0, the root itself,
    // so following it would go in a circle.
    const Case cases[] = {
        {"header offset past the end", [](Layout &l) { l.put32(0x3C, 0xFFFFFFF0u); }, false},
        {"0xFFFF sections", [](Layout &l) { l.put16(l.pe + 6, 0xFFFF); }, false},
        {"optional header past the end", [](Layout &l) { l.put16(l.pe + 20, 0xFFFF); }, false},
        {"section data past the end", [](Layout &l) { l.put32(l.sections + 20, 0x7FFFFFF0u); }, false},
        {"section size past the end", [](Layout &l) { l.put32(l.sections + 16, 0xFFFFFFFFu); }, false},
        {"resource RVA outside every section", [](Layout &l) { l.put32(l.resourceDirectoryEntry(), 0x00F00000u); },
         false},
        {"0xFFFF root entries",
         [](Layout &l) {
             // The two counts of a directory: named entries at 12, numbered ones at 14.
             l.put16(l.resources + 12, 0xFFFF);
             l.put16(l.resources + 14, 0xFFFF);
         },
         false},
        {"0xFFFF block entries", [](Layout &l) { l.put16(l.typeDirectory() + 14, 0xFFFF); }, false},
        {"root points to itself", [](Layout &l) { l.put32(l.resources + 16 + 4, 0x80000000u); }, false},
        {"language directory points to the root", [](Layout &l) { l.put32(l.blockDirectory() + 16 + 4, 0x80000000u); },
         false},
        {"subdirectory past the end", [](Layout &l) { l.put32(l.resources + 16 + 4, 0xFFFFFFF0u); }, false},
        {"data entry past the end", [](Layout &l) { l.put32(l.blockDirectory() + 16 + 4, 0x7FFFFFF0u); }, false},
        {"data RVA past the end", [](Layout &l) { l.put32(l.dataEntry(), 0xFFFFFF00u); }, false},
        {"data size past the section", [](Layout &l) { l.put32(l.dataEntry() + 4, 0x7FFFFFFFu); }, false},
        {"string length past the block", [](Layout &l) { l.put16(l.blockData(), 0xFFFF); }, true},
        {"no resource directory", [](Layout &l) { l.put32(l.resourceDirectoryEntry(), 0); }, true},
    };
    for (const char *name : {"Small32.dll", "Small64.dll"}) {
        for (const Case &c : cases) {
            // A new copy for each case, so that damage does not add up.
            Layout layout = LoadLayout(name);
            ASSERT_GT(layout.image.size(), layout.resources) << name;
            c.damage(layout);
            const auto table = ParseExactly(layout.image);
            const std::string what = std::string(name) + ": " + c.what;
            EXPECT_EQ(table.has_value(), c.loadable) << what;
            ExpectTextsInside(layout.image, table, what);
        }
    }
    // A string length past the block ends that block: the first block yields nothing, the second stays.
    Layout layout = LoadLayout("Small32.dll");
    // Each string is stored after its length, so a bad first length hides where the other 15
    // begin. Messages 0 to 15 are lost, while 16 opens the next block and is still found.
    layout.put16(layout.blockData(), 0xFFFF);
    const auto table = ParseExactly(layout.image);
    ASSERT_TRUE(table.has_value());
    EXPECT_FALSE(table->texts.contains(0));
    EXPECT_FALSE(table->texts.contains(15));
    EXPECT_EQ(table->texts.at(16), u"delta");
}

} // namespace
