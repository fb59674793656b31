/*
 * Drives the MemEx heap calls and checks two things each time: the returned pointer or size, and
 * the exact trace messages with their levels. MemExTest first opens the shared trace through its
 * base class, then makes a new unlimited heap, so blocks land in m_heap until a test calls MemInit
 * again or the heap refuses a request. HeaderOf and StoredHeap look at the header in front of a
 * block, which names the heap that owns it. The current heap and its capacity limit outlive a
 * single test, so the fixture resets both while the trace is still open.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "Mortise/MemEx.h"
#include "Mortise/MemExTesting.h"
#include "CapturedTraceTest.h"
#include "MortiseTestSupport.h"

using namespace mortise_test;

namespace {

char g_module;

// Gives a pointer the form it has in the messages: upper-case hex, zero padded to at least eight
// digits. Null becomes 00000000 and 0x1234 becomes 00001234; a larger value takes more digits.
std::string Hex(const void *p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Steps back from the address a caller holds to the start of the header. The heap knows a block by
// this address, so MemSize needs it and the MemFreeEx success report prints it.
void *HeaderOf(void *block)
{
    return static_cast<char *>(block) - MEM_BLOCK_HEADER_SIZE;
}

// Copies the owner's handle out of the first bytes of the header. A test can thus tell which heap
// a block came from, even after another heap has become current.
HMEM StoredHeap(void *block)
{
    HMEM heap;
    std::memcpy(&heap, HeaderOf(block), sizeof heap); // NOLINT(bugprone-sizeof-expression): the handle itself
    return heap;
}

// "<MemEx source>(<line>) : Exception caught in Method <method> | Data <data>", any source path and line.
::testing::AssertionResult IsFaultReport(const Message &m, const std::string &method, const std::string &data)
{
    // The heap's own source file, named from the project's top as every position is.
    static const std::regex shape(R"(^Mortise/MemEx\.cpp\((\d+)\) : Exception caught in Method (\w+) \| Data (.*)$)");
    std::smatch match;
    if (m.level != 1)
        return ::testing::AssertionFailure() << "level " << m.level << ": " << m.text;
    // The pattern must cover the whole text, and a dot does not match a line break, so a report
    // that ends in a newline is rejected.
    if (!std::regex_match(m.text, match, shape))
        return ::testing::AssertionFailure() << "not a fault report: " << m.text;
    // Group 1, the source line, is deliberately not compared, so moving code within the heap's
    // source does not break the tests.
    if (match[2] != method || match[3] != data)
        return ::testing::AssertionFailure() << "got " << m.text << "\nwanted method " << method << " data " << data;
    return ::testing::AssertionSuccess();
}

class MemExTest : public CapturedTraceTest {
protected:
    void SetUp() override
    {
        CapturedTraceTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // tested for here before the heap is used.
        if (HasFatalFailure())
            return;
        // The limit is lifted before MemInit, in the order the limiting tests use as well:
        // capacity first, then the heap.
        MemTestSetHeapCapacity(SIZE_MAX);
        m_heap = MemInit(0, &g_module);
        ASSERT_NE(m_heap, nullptr);
        // MemInit reports the new heap at level 9. Dropping that message lets each test count its
        // own reports from zero.
        m_capture.Clear();
    }

    void TearDown() override
    {
        m_capture.Install(m_trace); // a test's own capture is gone by now
        // Both heap steps come before the base TearDown, because the report of MemInit needs the
        // trace instance that the base closes.
        MemTestSetHeapCapacity(SIZE_MAX);
        MemInit(0, &g_module); // later tests must not inherit a limited heap
        CapturedTraceTest::TearDown();
    }

    // The heap that is current when the test body starts. A later MemInit changes where new blocks
    // go, not where the blocks of this heap belong.
    HMEM m_heap = nullptr;
};

// A second MemInit gives a new handle while the first heap still exists, and exactly one message.
// Unlike the block reports, that message has no source position and ends in a line break.
TEST_F(MemExTest, InitReportsTheNewHeap)
{
    HMEM second = MemInit(0, &g_module);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, m_heap);
    ASSERT_EQ(m_capture.Messages().size(), 1u);
    EXPECT_EQ(m_capture.Messages()[0].level, 9);
    EXPECT_EQ(m_capture.Messages()[0].text, "MemInit : HeapCreate() - " + Hex(second) + "\n");
    EXPECT_EQ(MemTerm(nullptr), 0);
}

// A request for zero bytes succeeds: each call returns its own non-null address, which has to be
// freed like any other. The heap then holds 0 + MEM_BLOCK_HEADER_SIZE bytes for it.
TEST_F(MemExTest, ZeroSizeBlockIsDistinctAndHoldsOnlyTheHeader)
{
    void *a = MemAllocEx(nullptr, 0, 0, "zero.c", 11);
    void *b = MemAllocEx(nullptr, 0, 0, "zero.c", 12);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(StoredHeap(a), m_heap);
    EXPECT_EQ(MemSize(m_heap, HeaderOf(a)), MEM_BLOCK_HEADER_SIZE);

    // Two reports, one for each allocation: the successful MemSize call above adds none.
    const std::vector<Message> reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].level, 9);
    EXPECT_EQ(reports[0].text, "zero.c(11) : MemAllocEx(00000000) : SUCCESS - " + Hex(a));
    EXPECT_TRUE(std::regex_match(reports[0].text, std::regex(R"(.* - [0-9A-F]{8,16})")));

    m_capture.Clear();
    // MemFreeEx answers null for success. Its report names the header address, while the
    // allocation report named the caller's address.
    EXPECT_EQ(MemFreeEx(nullptr, a, "zero.c", 20), nullptr);
    EXPECT_EQ(MemFreeEx(nullptr, b, "zero.c", 21), nullptr);
    ASSERT_EQ(m_capture.Messages().size(), 2u);
    EXPECT_EQ(m_capture.Messages()[0].text, "zero.c(20) : MemFreeEx(" + Hex(HeaderOf(a)) + ") : SUCCESS");
    EXPECT_EQ(m_capture.Messages()[0].level, 9);
}

// The block is allocated with the first size and resized to the second; flags go to both calls.
struct ZeroFillCase {
    size_t first;
    size_t second;
    uint32_t flags;
};

class MemZeroFillTest : public MemExTest, public ::testing::WithParamInterface<ZeroFillCase> { };

TEST_P(MemZeroFillTest, NewBytesAreZeroUnlessAskedOtherwise)
{
    const ZeroFillCase &c = GetParam();
    // With flags 0xFFFFFFFE the mask leaves 0, so zero is true and cleared bytes are still
    // expected.
    const bool zero = (c.flags & MEM_NOZEROINIT) == 0;
    auto *block = static_cast<unsigned char *>(MemAllocEx(nullptr, c.first, c.flags, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    if (zero) {
        for (size_t i = 0; i < c.first; ++i)
            ASSERT_EQ(block[i], 0) << "byte " << i;
    }
    // A non-zero fill lets the checks after the resize tell kept bytes from cleared ones.
    std::memset(block, 0xAB, c.first);

    auto *grown = static_cast<unsigned char *>(MemReAllocEx(nullptr, block, c.second, c.flags, "grow.c", 7));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(MemSize(StoredHeap(grown), HeaderOf(grown)), c.second + MEM_BLOCK_HEADER_SIZE);
    // The smaller size bounds the comparison in both directions: from 100 to 5000 and from 5000 to
    // 100, it is the first 100 bytes that must survive.
    for (size_t i = 0; i < std::min(c.first, c.second); ++i) {
        ASSERT_EQ(grown[i], 0xAB) << "kept byte " << i;
    }
    // Only the bytes past the old size are expected to be cleared. When the block shrinks there
    // are none and the loop does not run; with MEM_NOZEROINIT their content is not checked.
    if (zero) {
        for (size_t i = c.first; i < c.second; ++i)
            ASSERT_EQ(grown[i], 0) << "added byte " << i;
    }
    const std::vector<Message> reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 2u);
    // The report shows the size the caller asked for, without the header: 5000 appears as
    // 00001388.
    char size[32];
    std::snprintf(size, sizeof size, "%08zX", c.second);
    EXPECT_EQ(reports[1].text, std::string("grow.c(7) : MemReAllocEx(") + size + ") : SUCCESS - lpBlock " + Hex(grown));
    EXPECT_EQ(MemFreeEx(nullptr, grown, __FILE__, __LINE__), nullptr);
}

// The sizes cover growth by one byte, growth from an empty block, large blocks and one shrink. The
// last three rows repeat 100 to 5000 and vary only the flags.
INSTANTIATE_TEST_SUITE_P(Cases, MemZeroFillTest,
                         ::testing::Values(ZeroFillCase{100, 5000, 0}, ZeroFillCase{1, 2, 0}, ZeroFillCase{0, 64, 0},
                                           ZeroFillCase{70000, 300000, 0}, ZeroFillCase{5000, 100, 0},
                                           // Bits other than bit 0 are ignored.
                                           ZeroFillCase{100, 5000, 0x2}, ZeroFillCase{100, 5000, 0xFFFFFFFE},
                                           ZeroFillCase{100, 5000, MEM_NOZEROINIT}));

// Resizing and freeing follow the handle in the block's header, not the current heap. The old
// block stays in m_heap even when it grows from 32 to 4096 bytes after MemInit, so a heap must
// live as long as its blocks do.
TEST_F(MemExTest, BlocksOfAnOlderHeapAreResizedAndFreedInTheirOwnHeap)
{
    void *old = MemAllocEx(nullptr, 32, 0, __FILE__, __LINE__);
    ASSERT_NE(old, nullptr);
    HMEM newer = MemInit(0, &g_module);
    ASSERT_NE(newer, m_heap);
    void *fresh = MemAllocEx(nullptr, 32, 0, __FILE__, __LINE__);
    EXPECT_EQ(StoredHeap(fresh), newer);

    old = MemReAllocEx(nullptr, old, 4096, 0, __FILE__, __LINE__);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(StoredHeap(old), m_heap);
    EXPECT_EQ(MemFreeEx(nullptr, old, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemFreeEx(nullptr, fresh, __FILE__, __LINE__), nullptr);
}

enum class Foreign { Null, Stack, OtherAllocator, FreedBlock, InsideBlock };

struct ForeignCase {
    const char *name;
    Foreign kind;
};

class MemForeignPointerTest : public MemExTest, public ::testing::WithParamInterface<ForeignCase> {
protected:
    // Builds the pointer on demand, since two of the kinds need a real allocation first. Call it
    // once per test: a second call for InsideBlock would overwrite m_live and leave the first
    // block unfreed.
    void *Pointer()
    {
        switch (GetParam().kind) {
        case Foreign::Null:
            return nullptr;
        case Foreign::Stack:
            // The offset puts the place where a header would be at the start of the array. The
            // array is a member, so it stays valid after this function returns.
            return m_stack + MEM_BLOCK_HEADER_SIZE;
        case Foreign::OtherAllocator:
            m_other.assign(64, 'o');
            return m_other.data() + MEM_BLOCK_HEADER_SIZE;
        case Foreign::FreedBlock: {
            void *block = MemAllocEx(nullptr, 16, 0, __FILE__, __LINE__);
            EXPECT_EQ(MemFreeEx(nullptr, block, __FILE__, __LINE__), nullptr);
            // The test makes no MemAllocEx call after this one, so the address has not become a
            // live block again when it is used.
            return block;
        }
        case Foreign::InsideBlock:
            m_live = static_cast<char *>(MemAllocEx(nullptr, 64, 0, __FILE__, __LINE__));
            // The memory is readable and belongs to a live block, but this is not an address that
            // MemAllocEx returned.
            return m_live + 16;
        }
        return nullptr;
    }
    void TearDown() override
    {
        m_capture.Install(m_trace); // the test's own capture is gone by now
        // The block is freed only now because the test still checks its size after the refused
        // calls. The base TearDown runs last, since it closes the trace.
        if (m_live != nullptr) {
            EXPECT_EQ(MemFreeEx(nullptr, m_live, __FILE__, __LINE__), nullptr);
        }
        MemExTest::TearDown();
    }

    char m_stack[64] = {};
    std::string m_other;
    // Set for InsideBlock only; null tells the test and TearDown that there is no live block to
    // look after.
    char *m_live = nullptr;
};

// A pointer the heap does not know is refused with a level 1 report: MemFreeEx hands it back and
// MemReAllocEx returns null. For the Null case the result of MemFreeEx equals its success value,
// so only the report shows the refusal.
TEST_P(MemForeignPointerTest, FreeAndResizeAnswerAsForACaughtFault)
{
    Capture atLevelOne(1); // the fault report is shown at any level from 1
    ASSERT_TRUE(atLevelOne.Install(m_trace));
    // Pointer may allocate and free here. Those successes are reported at level 9 and do not reach
    // this capture, so the count below stays at two.
    void *p = Pointer();
    const HMEM hMem = reinterpret_cast<HMEM>(0x1234);

    EXPECT_EQ(MemFreeEx(hMem, p, "caller.c", 3), p);
    EXPECT_EQ(MemReAllocEx(hMem, p, 100, 5, "caller.c", 4), nullptr);

    const std::vector<Message> reports = atLevelOne.Messages();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(IsFaultReport(reports[0], "MemFreeEx", "hMem 00001234 lpBlock " + Hex(p)));
    // The fault report prints the size in decimal, 100, unlike the hex sizes in the other reports;
    // the flags value 5 is padded to eight hex digits.
    EXPECT_TRUE(IsFaultReport(reports[1], "MemReAllocEx",
                              "hMem 00001234 lpBlock " + Hex(p) + " sizBlock 100 dwFlags 00000005"));
    if (m_live != nullptr) {
        EXPECT_EQ(MemSize(StoredHeap(m_live), HeaderOf(m_live)), 64 + MEM_BLOCK_HEADER_SIZE); // untouched
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemForeignPointerTest,
                         ::testing::Values(ForeignCase{"Null", Foreign::Null}, ForeignCase{"Stack", Foreign::Stack},
                                           ForeignCase{"OtherAllocator", Foreign::OtherAllocator},
                                           ForeignCase{"FreedBlock", Foreign::FreedBlock},
                                           ForeignCase{"InsideBlock", Foreign::InsideBlock}),
                         [](const ::testing::TestParamInfo<ForeignCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(MemExTest, ADamagedHeaderIsRefusedByTheHeap)
{
    void *block = MemAllocEx(nullptr, 40, 0, "d.c", 1);
    HMEM other = MemInit(0, &g_module);
    void *header = HeaderOf(block);
    m_capture.Clear();

    // The header names another heap: that heap does not know the block.
    std::memcpy(header, &other, sizeof other); // NOLINT(bugprone-sizeof-expression): the handle itself
    // MemSize runs first and gets 0 from the wrong heap, so one refused call leaves two reports.
    // The result is the header address here, whereas a caught fault in MemFreeEx returns the
    // caller's own pointer.
    EXPECT_EQ(MemFreeEx(nullptr, block, "d.c", 2), header);
    EXPECT_EQ(MemReAllocEx(nullptr, block, 80, 0, "d.c", 3), nullptr);
    std::vector<Message> reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].text, "MemSize(" + Hex(header) + ") : FAILURE");
    EXPECT_EQ(reports[1].text, "d.c(2) : MemFreeEx(" + Hex(header) + ") : FAILURE - sizBlock 0");
    EXPECT_EQ(reports[2].text, "MemSize(" + Hex(header) + ") : FAILURE");
    EXPECT_EQ(reports[3].text, "d.c(3) : MemReAllocEx(00000050) : FAILURE - sizBlockOld 0");
    for (const Message &m : reports)
        EXPECT_EQ(m.level, 3);

    // The header names no heap at all.
    m_capture.Clear();
    // This value is no heap handle, so MemSize itself catches a fault and reports it at level 1.
    // It still answers 0, and MemFreeEx goes on to fail as it did above.
    const uintptr_t garbage = 0xDEAD0;
    std::memcpy(header, &garbage, sizeof garbage);
    EXPECT_EQ(MemFreeEx(nullptr, block, "d.c", 4), header);
    reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(IsFaultReport(reports[0], "MemSize", "hMemLocal 000DEAD0 lpBlock " + Hex(header)));
    EXPECT_EQ(reports[1].text, "d.c(4) : MemFreeEx(" + Hex(header) + ") : FAILURE - sizBlock 0");

    // With the right handle back in place the free succeeds, which shows that the refused calls
    // left the block allocated.
    std::memcpy(header, &m_heap, sizeof m_heap); // NOLINT(bugprone-sizeof-expression): the handle itself
    EXPECT_EQ(MemFreeEx(nullptr, block, "d.c", 5), nullptr);
}

// Zero is the failure answer of MemSize; a real block gives at least the header size. An unknown
// block in a valid heap is a level 3 failure, but a null heap is a caught fault at level 1.
TEST_F(MemExTest, SizeOfUnknownBlocksAndHeaps)
{
    char notABlock[16] = {};
    EXPECT_EQ(MemSize(m_heap, notABlock), 0u);
    EXPECT_EQ(MemSize(nullptr, notABlock), 0u);
    const std::vector<Message> reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "MemSize(" + Hex(notABlock) + ") : FAILURE");
    EXPECT_EQ(reports[0].level, 3);
    EXPECT_TRUE(IsFaultReport(reports[1], "MemSize", "hMemLocal 00000000 lpBlock " + Hex(notABlock)));
}

TEST_F(MemExTest, RefusingHeapsGiveTwentyOneIterationsThenFailure)
{
    MemTestSetHeapCapacity(256);
    MemInit(0, &g_module);
    m_capture.Clear();

    // Neither the current heap nor a fresh one of 256 bytes can hold 1000 bytes. MemAllocEx makes
    // one new heap per iteration, 0 to 20, then gives up: 21 messages plus the failure make 22.
    EXPECT_EQ(MemAllocEx(nullptr, 1000, 0, "cap.c", 5), nullptr);
    const std::vector<Message> reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 22u);
    const std::regex iteration(
        R"(cap\.c\(5\) : MemAllocEx\(000003E8\) : Iteration (\d+) - NEW HeapCreate\(\) - [0-9A-F]{8,}\n)");
    for (unsigned i = 0; i < 21; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(reports[i].text, match, iteration)) << reports[i].text;
        EXPECT_EQ(match[1], std::to_string(i));
        EXPECT_EQ(reports[i].level, 9);
    }
    EXPECT_EQ(reports[21].text, "cap.c(5) : MemAllocEx(000003E8) : FAILURE");
    EXPECT_EQ(reports[21].level, 3);

    // The last fresh heap still serves what fits.
    void *small = MemAllocEx(nullptr, 100, 0, __FILE__, __LINE__);
    ASSERT_NE(small, nullptr);
    std::memset(small, 0x5A, 100);
    m_capture.Clear();
    // A resize that does not fit fails in the block's own heap and leaves the block as it was.
    EXPECT_EQ(MemReAllocEx(nullptr, small, 400, 0, "cap.c", 9), nullptr);
    // One report only: a resize does not try fresh heaps as an allocation does. The 400 bytes
    // appear as 00000190, and the old block is named by its header address.
    ASSERT_EQ(m_capture.Messages().size(), 1u);
    EXPECT_EQ(m_capture.Messages()[0].text,
              "cap.c(9) : MemReAllocEx(00000190) : FAILURE - lpBlock 00000000 | lpBlockOld " + Hex(HeaderOf(small))
                  + " | GetLastError 0000000C");
    EXPECT_EQ(m_capture.Messages()[0].level, 3);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<unsigned char *>(small)[i], 0x5A);
    EXPECT_EQ(MemFreeEx(nullptr, small, __FILE__, __LINE__), nullptr);
}

TEST_F(MemExTest, AFullHeapIsReplacedByAFreshOne)
{
    // A capacity of 1000 takes one block of 600 bytes but not a second, so the allocation of b has
    // to leave the current heap.
    MemTestSetHeapCapacity(1000);
    HMEM limited = MemInit(0, &g_module);
    void *a = MemAllocEx(nullptr, 600, 0, __FILE__, __LINE__);
    m_capture.Clear();
    void *b = MemAllocEx(nullptr, 600, 0, "full.c", 8);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(StoredHeap(b), limited);
    const std::vector<Message> reports = m_capture.Messages();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text,
              "full.c(8) : MemAllocEx(00000258) : Iteration 0 - NEW HeapCreate() - " + Hex(StoredHeap(b)) + "\n");
    EXPECT_EQ(reports[1].text, "full.c(8) : MemAllocEx(00000258) : SUCCESS - " + Hex(b));
    // Each block goes back to the heap its header names: a to the limited one, although it is no
    // longer current, and b to the fresh one.
    EXPECT_EQ(MemFreeEx(nullptr, a, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemFreeEx(nullptr, b, __FILE__, __LINE__), nullptr);
}

TEST_F(MemExTest, ImpossibleSizesFailWithoutAllocating)
{
    MemTestSetHeapCapacity(SIZE_MAX);
    // Adding the header to SIZE_MAX would wrap round to a small number, so the size has to be
    // refused instead of being served as a tiny block.
    EXPECT_EQ(MemAllocEx(nullptr, SIZE_MAX, 0, "huge.c", 1), nullptr);
    EXPECT_EQ(m_capture.Messages().back().text, "huge.c(1) : MemAllocEx(FFFFFFFFFFFFFFFF) : FAILURE");
    void *block = MemAllocEx(nullptr, 8, 0, __FILE__, __LINE__);
    // SIZE_MAX - 4 wraps too once the header is added. The failed resize leaves the block valid,
    // and it is freed as usual.
    EXPECT_EQ(MemReAllocEx(nullptr, block, SIZE_MAX - 4, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemFreeEx(nullptr, block, __FILE__, __LINE__), nullptr);
}

// Which reports a trace level lets through: success at 9, failure from 3, faults from 1.
class MemReportLevelTest : public MemExTest, public ::testing::WithParamInterface<int> { };

TEST_P(MemReportLevelTest, ReportsAppearByTheirLevel)
{
    const int level = GetParam();
    // This capture takes its level from the shared instance, so TraceSetLevel decides what it
    // receives; m_capture has a fixed level of 9.
    Capture following(Capture::kFollowShared);
    ASSERT_TRUE(following.Install(m_trace));
    ASSERT_EQ(TraceSetLevel(m_trace, level), 0);
    following.Clear();

    void *block = MemAllocEx(nullptr, 10, 0, __FILE__, __LINE__);        // success
    EXPECT_EQ(MemSize(m_heap, block), 0u);                               // failure: a caller's address, not a header
    EXPECT_EQ(MemFreeEx(nullptr, nullptr, __FILE__, __LINE__), nullptr); // fault
    EXPECT_EQ(MemFreeEx(nullptr, block, __FILE__, __LINE__), nullptr);   // success

    std::vector<int> levels;
    for (const Message &m : following.Messages())
        levels.push_back(m.level);
    std::vector<int> expected;
    // The list follows the order of the four calls above. Level 3 keeps 3 and 1, level 0 keeps
    // nothing, and level 9 keeps all four.
    for (int reportLevel : {9, 3, 1, 9})
        if (reportLevel <= level)
            expected.push_back(reportLevel);
    EXPECT_EQ(levels, expected);
}

// The values lie on and beside the thresholds: 2 must give the same reports as 1, and 8 the same
// as 3.
INSTANTIATE_TEST_SUITE_P(Levels, MemReportLevelTest, ::testing::Values(0, 1, 2, 3, 8, 9));

TEST_F(MemExTest, WithoutATraceInstanceReportsAreLostAndResultsStay)
{
    // The file has to be in place before the instance is closed, because the next report tries to
    // open a new one and reads this setting.
    WriteFile(TraceConfigPath(), "[TRACE]\nOutputTo=COM\n");
    ASSERT_EQ(TraceTerm(m_trace), 0);
    StderrCapture err;
    void *block = MemAllocEx(nullptr, 10, 0, __FILE__, __LINE__);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(MemFreeEx(nullptr, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemFreeEx(nullptr, block, __FILE__, __LINE__), nullptr);
    // Every report attempt retried the instance and failed.
    EXPECT_EQ(err.Take(),
              std::string("Unknown trace OutputTo (COM)\n") + "Unknown trace OutputTo (COM)\n"
                  + "Unknown trace OutputTo (COM)\n");
    // The file must go before TraceInit, or opening would fail again. TearDown needs a valid
    // m_trace, since it installs m_capture on it and closes it.
    RemoveFile(TraceConfigPath());
    m_trace = TraceInit(TRACE_VERSION, &g_module);
}

} // namespace
