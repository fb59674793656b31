/*
 * Checks C string helpers for their exact results: the text left in a buffer, the pointer returned
 * and the byte at the buffer's end. The editing functions share one table; each row's call runs on
 * two freshly filled buffers and both are compared afterwards, so a write to the wrong one is
 * noticed. The query functions are called directly, with starting values that reveal whether an
 * output was written. The duplicate tests read the trace messages sent by the heap, so they need
 * the capture fixture and clear it before a step whose messages they count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Mortise/MemEx.h"
#include "Mortise/STR.h"
#include "CapturedTraceTest.h"
#include "MortiseTestSupport.h"

using namespace mortise_test;

namespace {

// Names the buffer from which a returned pointer is measured. The buffers exist only while a test
// runs, so a table row cannot hold the expected address itself.
enum Returned { Text, Dest };

// One call on two buffers, `text` and `dest`, each 64 bytes of 'Z' with a string copied in.
struct StrCase {
    const char *name;
    // Has to be shorter than 63 characters, so that the string and its terminator leave the last
    // byte of the buffer alone. The same goes for dest and for the edited results.
    std::string text;
    std::string dest;
    std::function<char *(char *text, char *dest)> call;
    std::string textAfter;
    std::string destAfter;
    Returned returned;
    ptrdiff_t offset; // of the result inside the returned buffer
};

class StrEditTest : public ::testing::TestWithParam<StrCase> { };

TEST_P(StrEditTest, EditsInPlace)
{
    const StrCase &c = GetParam();
    char text[64];
    char dest[64];
    // With 'Z' as the filling, a call that leaves out its terminator runs on into Z characters and
    // fails the comparison; zeros would end the string by luck.
    std::memset(text, 'Z', sizeof text);
    std::memset(dest, 'Z', sizeof dest);
    // The extra byte is the terminator.
    std::memcpy(text, c.text.c_str(), c.text.size() + 1);
    std::memcpy(dest, c.dest.c_str(), c.dest.size() + 1);

    char *result = c.call(text, dest);
    // The comparison ends at the first zero byte, so what a shortening call leaves behind its new
    // terminator does not matter.
    EXPECT_EQ(std::string(text), c.textAfter);
    EXPECT_EQ(std::string(dest), c.destAfter);
    // StrCpyXChr copying "a-b-c" without '-' must return dest + 3, the terminator of "abc". The
    // rows for the other functions expect the start of the buffer.
    EXPECT_EQ(result, (c.returned == Text ? text : dest) + c.offset);
    // Nothing written beyond what the result needs.
    EXPECT_EQ(text[sizeof text - 1], 'Z');
    EXPECT_EQ(dest[sizeof dest - 1], 'Z');
}

// Wraps one expression in a lambda without captures, so a table row can use the buffer names as if
// they were in scope. The cast avoids a warning about dest, which these rows do not use.
#define ON_TEXT(expr)                                                                                                  \
    ([](char *text, char *dest) -> char * {                                                                            \
        (void)dest;                                                                                                    \
        return expr;                                                                                                   \
    })
// The cast only marks text as used; it can still be read, as the StrGetRow rows do while writing
// to dest. Those rows turn the int result into a pointer, dest for 0 and nullptr otherwise, to fit
// the common signature.
#define ON_DEST(expr)                                                                                                  \
    ([](char *text, char *dest) -> char * {                                                                            \
        (void)text;                                                                                                    \
        return expr;                                                                                                   \
    })

// StrClean with length 12 takes "  hi there  " from the longer source and trims it to "hi there";
// the overlapping row reads six characters from text + 2 and puts "ab" at text itself. StrSetN
// ends the string at the count, so "abcdef" becomes "qqq", and uses the low byte of its argument,
// so 0x141 gives 'A'. The trimming functions do not count the byte 0xA0 as white space. For a
// missing row StrGetRow still returns 0, so the result does not tell a caller that dest was left
// as it was.
const std::vector<StrCase> kCases = {
    {"TrimQuotesBothEnds", "\"\"a b\"\"", "d", ON_TEXT(StrTrimQuotes(text)), "a b", "d", Text, 0},
    {"TrimQuotesOnlyQuotes", "\"\"\"\"", "d", ON_TEXT(StrTrimQuotes(text)), "", "d", Text, 0},
    {"TrimQuotesInnerKept", "\"a\"b\"", "d", ON_TEXT(StrTrimQuotes(text)), "a\"b", "d", Text, 0},
    {"TrimWhiteKeepsHighByte", "x\xA0 ", "d", ON_TEXT(StrTrimWhite(text)), "x\xA0", "d", Text, 0},
    {"TrimWhiteAllKinds", "ab \t\r\n\v\f", "d", ON_TEXT(StrTrimWhite(text)), "ab", "d", Text, 0},
    {"TrimWhiteAllBlank", "   ", "d", ON_TEXT(StrTrimWhite(text)), "", "d", Text, 0},
    {"TrimWhiteLeadingHighByteFirst", "\xA0  x", "d", ON_TEXT(StrTrimWhiteLeading(text)), "\xA0  x", "d", Text, 0},
    {"TrimWhiteLeadingStopsAtHighByte", " \t\xA0 x", "d", ON_TEXT(StrTrimWhiteLeading(text)), "\xA0 x", "d", Text, 0},
    {"TrimWhiteLeadingAllKinds", " \t\r\n\v\fab ", "d", ON_TEXT(StrTrimWhiteLeading(text)), "ab ", "d", Text, 0},
    {"CleanLengthZero", "  hi  ", "dest", ON_DEST(StrClean(dest, "  hi  ", 0)), "  hi  ", "", Dest, 0},
    {"CleanCutsAndTrims", "", "dest", ON_DEST(StrClean(dest, "  hi there  xyz", 12)), "", "hi there", Dest, 0},
    {"CleanOverlapping", "--  ab  cd", "d", ON_TEXT(StrClean(text, text + 2, 6)), "ab", "d", Text, 0},
    {"TrimChrTrailingRun", "abxxx", "d", ON_TEXT(StrTrimChr(text, 'x')), "ab", "d", Text, 0},
    {"TrimChrAll", "xxx", "d", ON_TEXT(StrTrimChr(text, 'x')), "", "d", Text, 0},
    {"TrimChrLeadingOnesKept", "xab", "d", ON_TEXT(StrTrimChr(text, 'x')), "xab", "d", Text, 0},
    {"TrimChrZero", "ab", "d", ON_TEXT(StrTrimChr(text, '\0')), "ab", "d", Text, 0},
    {"TrimChrLeadingRun", "xxab", "d", ON_TEXT(StrTrimChrLeading(text, 'x')), "ab", "d", Text, 0},
    {"TrimChrLeadingNotFirst", "abx", "d", ON_TEXT(StrTrimChrLeading(text, 'x')), "abx", "d", Text, 0},
    {"TrimChrLeadingAll", "xxx", "d", ON_TEXT(StrTrimChrLeading(text, 'x')), "", "d", Text, 0},
    {"TrimChrLeadingZero", "ab", "d", ON_TEXT(StrTrimChrLeading(text, '\0')), "ab", "d", Text, 0},
    {"ChrCat", "ab", "d", ON_TEXT(StrChrCat(text, 'c')), "abc", "d", Text, 0},
    {"ChrCatEmpty", "", "d", ON_TEXT(StrChrCat(text, 'c')), "c", "d", Text, 0},
    {"ChrCatLeft", "bc", "d", ON_TEXT(StrChrCatLeft(text, 'a')), "abc", "d", Text, 0},
    {"ChrCatLeftEmpty", "", "d", ON_TEXT(StrChrCatLeft(text, 'a')), "a", "d", Text, 0},
    {"Insert", "world", "d", ON_TEXT(StrInsert(text, "hello ")), "hello world", "d", Text, 0},
    {"InsertEmptyPrefix", "x", "d", ON_TEXT(StrInsert(text, "")), "x", "d", Text, 0},
    {"InsertIntoEmpty", "", "d", ON_TEXT(StrInsert(text, "ab")), "ab", "d", Text, 0},
    {"SetN", "abcdef", "d", ON_TEXT(StrSetN(text, 'q', 3)), "qqq", "d", Text, 0},
    {"SetNLowByte", "abcdef", "d", ON_TEXT(StrSetN(text, 0x141, 2)), "AA", "d", Text, 0},
    {"SetNZero", "abc", "d", ON_TEXT(StrSetN(text, 'q', 0)), "", "d", Text, 0},
    {"SetLastChr", "abc", "d", ON_TEXT(StrSetLastChr(text, 'Q')), "abQ", "d", Text, 0},
    {"SetLastChrEmpty", "", "d", ON_TEXT(StrSetLastChr(text, 'Q')), "", "d", Text, 0},
    // StrCpyXChr returns the end of the copy, except for its two special cases.
    {"CpyXChr", "", "dest", ON_DEST(StrCpyXChr(dest, "a-b-c", '-')), "", "abc", Dest, 3},
    {"CpyXChrAllLeftOut", "", "dest", ON_DEST(StrCpyXChr(dest, "---", '-')), "", "", Dest, 0},
    {"CpyXChrTrailing", "", "dest", ON_DEST(StrCpyXChr(dest, "a--", '-')), "", "a", Dest, 1},
    {"CpyXChrNothingLeftOut", "", "dest", ON_DEST(StrCpyXChr(dest, "a b", '-')), "", "a b", Dest, 3},
    {"CpyXChrZeroCopiesWithoutTerminator", "", "123456", ON_DEST(StrCpyXChr(dest, "ab", '\0')), "", "ab3456", Dest, 0},
    {"CpyXChrEmptySource", "", "123456", ON_DEST(StrCpyXChr(dest, "", '-')), "", "", Dest, 0},
    // StrGetRow copies at most size - 2 characters; a missing row leaves the destination alone.
    {"GetRowSizeFive", "abcdef", "dest", ON_DEST(StrGetRow(text, 0, dest, 5) == 0 ? dest : nullptr), "abcdef", "abc",
     Dest, 0},
    {"GetRowSizeOne", "abc", "dest", ON_DEST(StrGetRow(text, 0, dest, 1) == 0 ? dest : nullptr), "abc", "", Dest, 0},
    {"GetRowSizeTwo", "abc", "dest", ON_DEST(StrGetRow(text, 0, dest, 2) == 0 ? dest : nullptr), "abc", "", Dest, 0},
    {"GetRowMissing", "a\nb", "dest", ON_DEST(StrGetRow(text, 3, dest, 10) == 0 ? dest : nullptr), "a\nb", "dest", Dest,
     0},
    {"GetRowAfterFinalLineFeed", "a\n", "dest", ON_DEST(StrGetRow(text, 1, dest, 10) == 0 ? dest : nullptr), "a\n",
     "dest", Dest, 0},
    {"GetRowEmptyText", "", "dest", ON_DEST(StrGetRow(text, 0, dest, 10) == 0 ? dest : nullptr), "", "dest", Dest, 0},
    {"GetRowEmptyRow", "a\n\nbc", "dest", ON_DEST(StrGetRow(text, 1, dest, 10) == 0 ? dest : nullptr), "a\n\nbc", "",
     Dest, 0},
    {"GetRowLast", "a\n\nbc", "dest", ON_DEST(StrGetRow(text, 2, dest, 10) == 0 ? dest : nullptr), "a\n\nbc", "bc",
     Dest, 0},
    {"GetRowKeepsCarriageReturn", "ab\r\ncd", "dest", ON_DEST(StrGetRow(text, 0, dest, 10) == 0 ? dest : nullptr),
     "ab\r\ncd", "ab\r", Dest, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StrEditTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StrCase> &caseInfo) {
                             // Each name has to be unique within the table, because googletest
                             // refuses two tests with the same name.
                             return std::string(caseInfo.param.name);
                         });

TEST(StrQuery, LastChr)
{
    EXPECT_EQ(StrGetLastChr("abc"), 'c');
    // Both sides are plain char, so this holds whether char is signed or not; a comparison with
    // the int 0xA0 would fail where it is signed.
    EXPECT_EQ(StrGetLastChr("\xA0"), '\xA0');
    EXPECT_EQ(StrGetLastChr(""), '\0');
}

TEST(StrQuery, RowColumnCount)
{
    // A line feed ends a row and starts another only if something follows: "abc\n" is one row,
    // "\n\n" is two empty ones and "" is none. Columns are those of the longest row wherever it
    // stands, so "abcd\nx" gives 4.
    const struct {
        const char *text;
        int rows;
        int columns;
    } cases[] = {{"", 0, 0},     {"a\n\nbc", 3, 2},  {"abc\n", 1, 3},  {"\n", 1, 0},
                 {"\n\n", 2, 0}, {"a\r\nbcd", 2, 3}, {"abcd\nx", 2, 4}};
    for (const auto &c : cases) {
        // No count can be -5, so an output that was not set shows up even where 0 is expected.
        int rows = -5;
        int columns = -5;
        EXPECT_EQ(StrGetRowColumnCount(c.text, &rows, &columns), 0);
        EXPECT_EQ(rows, c.rows) << '"' << c.text << '"';
        EXPECT_EQ(columns, c.columns) << '"' << c.text << '"';
    }
}

TEST(StrQuery, NullArgumentsAreRefusedWithoutWriting)
{
    // In two of the calls one output pointer is valid and the other argument null. The valid one
    // must not be filled in, so both variables keep their values.
    int rows = 7;
    int columns = 8;
    EXPECT_EQ(StrGetRowColumnCount(nullptr, &rows, &columns), -1);
    EXPECT_EQ(StrGetRowColumnCount("a", nullptr, &columns), -1);
    EXPECT_EQ(StrGetRowColumnCount("a", &rows, nullptr), -1);
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(columns, 8);

    char dest[8] = "keep";
    EXPECT_EQ(StrGetRow(nullptr, 0, dest, 8), -1);
    // A negative row is an error, unlike a row past the end, which returns 0.
    EXPECT_EQ(StrGetRow("abc", -1, dest, 8), -1);
    EXPECT_EQ(StrGetRow("abc", 0, nullptr, 8), -1);
    EXPECT_EQ(StrGetRow("abc", 0, dest, 0), -1); // no room even for the terminator
    EXPECT_STREQ(dest, "keep");
}

using StrDupTest = CapturedTraceTest;

TEST_F(StrDupTest, DuplicatesLiveOnTheTrackedHeap)
{
    // A null source gives null without an allocation, so no message appears.
    EXPECT_EQ(StrDup(nullptr), nullptr);
    EXPECT_TRUE(m_capture.Messages().empty());

    const char original[] = "copy \xA0 me";
    char *copy = StrDup(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_STREQ(copy, original);
    HMEM heap;
    // The heap handle stands at the start of the header in front of the text. Copying its bytes
    // avoids reading a handle through a cast char pointer.
    std::memcpy(&heap, copy - MEM_BLOCK_HEADER_SIZE, sizeof heap); // NOLINT(bugprone-sizeof-expression): the handle
    // MemSize is given the start of the block, not of the text, and its answer includes the
    // header. The text has nine characters and a terminator, ten bytes, which is the 0000000A in
    // the report below: that size is without the header.
    EXPECT_EQ(MemSize(heap, copy - MEM_BLOCK_HEADER_SIZE), sizeof original + MEM_BLOCK_HEADER_SIZE);
    // The first allocation of the process also creates the heap, and says so first.
    ASSERT_FALSE(m_capture.Messages().empty());
    const std::string report = m_capture.Messages().back().text;
    // A backward search from position 0 can match only at the very start, so this asks whether the
    // report begins with the path.
    EXPECT_EQ(report.rfind("Mortise/STR.cpp(", 0), 0u) << "named from the project's top: " << report;
    EXPECT_NE(report.find(") : MemAllocEx(0000000A) : SUCCESS - "), std::string::npos) << report;

    // Emptied so that the count of 1 below covers the free alone.
    m_capture.Clear();
    EXPECT_EQ(StrDupFree(copy), 0);
    ASSERT_EQ(m_capture.Messages().size(), 1u);
    EXPECT_NE(m_capture.Messages()[0].text.find(") : MemFreeEx("), std::string::npos);

    char empty[] = "";
    // An empty string gets a block of its own for the terminator, not null, so this copy has to be
    // freed like any other.
    char *emptyCopy = StrDup(empty);
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_STREQ(emptyCopy, "");
    EXPECT_EQ(StrDupFree(emptyCopy), 0);
}

TEST_F(StrDupTest, FreeingNullOrForeignTextFails)
{
    EXPECT_EQ(StrDupFree(nullptr), -1);
    EXPECT_TRUE(m_capture.Messages().empty()); // the heap was not called
    char notACopy[] = "stack text";
    // Unlike null, this pointer is passed on to the heap. MemFreeEx reports the caught exception
    // in a single message, StrDupFree returns -1 and the text stays unchanged.
    EXPECT_EQ(StrDupFree(notACopy + 8), -1);
    ASSERT_EQ(m_capture.Messages().size(), 1u);
    EXPECT_NE(m_capture.Messages()[0].text.find("Exception caught in Method MemFreeEx"), std::string::npos);
    EXPECT_STREQ(notACopy, "stack text");
}

} // namespace
