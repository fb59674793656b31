/*
 * Lets eight threads allocate, grow and free blocks at the same time and checks that no block is
 * lost, handed out twice or moved without its bytes. Each thread fills its blocks with a stamp and
 * compares it after growing and again before freeing. The threads only count problems in atomics;
 * the expectations run after the join, when the captured messages are also tallied against the
 * number of calls made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Mortise/MemEx.h"
#include "MortiseTestSupport.h"

using namespace mortise_test;

namespace {

char g_module;

// Each block is filled with its owner's stamp; a block handed out twice, or moved without its bytes,
// shows as a foreign stamp.
void Stamp(void *block, size_t size, unsigned char stamp)
{
    std::memset(block, stamp, size);
}

bool HasStamp(const void *block, size_t size, unsigned char stamp)
{
    const auto *bytes = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != stamp)
            return false;
    return true;
}

TEST(MemExThreads, RegistryStaysConsistentUnderConcurrentUse)
{
    RemoveFile(TraceConfigPath());
    HTRACE trace = TraceInit(TRACE_VERSION, &g_module);
    ASSERT_NE(trace, nullptr);
    Capture capture(9);
    ASSERT_TRUE(capture.Install(trace));

    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    constexpr int kBlocksPerRound = 6;
    std::atomic<int> allocFailures{0};
    std::atomic<int> freeFailures{0};
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // are already running; the shared counters are captured by reference.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                void *blocks[kBlocksPerRound];
                size_t sizes[kBlocksPerRound];
                // Only the low eight bits are kept: thread 7 in round 299 gives 2399, stored as
                // 95. Within the same round the eight threads have different stamps.
                const auto stamp = static_cast<unsigned char>(t * kRounds + round);
                for (int b = 0; b < kBlocksPerRound; ++b) {
                    // The remainder plus one gives sizes from 1 to 700, so no block is empty and a
                    // tripled one has at most 2100 bytes.
                    sizes[b] = static_cast<size_t>(1 + (t * 131 + round * 17 + b * 29) % 700);
                    blocks[b] = MemAllocEx(nullptr, sizes[b], MEM_NOZEROINIT, __FILE__, __LINE__);
                    if (blocks[b] == nullptr) {
                        ++allocFailures;
                        sizes[b] = 0;
                        continue;
                    }
                    Stamp(blocks[b], sizes[b], stamp);
                }
                // Grow half of them, which moves some between other threads' allocations.
                for (int b = 0; b < kBlocksPerRound; b += 2) {
                    if (blocks[b] == nullptr)
                        continue;
                    void *grown = MemReAllocEx(nullptr, blocks[b], sizes[b] * 3, MEM_NOZEROINIT, __FILE__, __LINE__);
                    // A failed resize leaves the old block in the array with its old size, so it
                    // is still checked and freed below.
                    if (grown == nullptr) {
                        ++allocFailures;
                        continue;
                    }
                    // Only the old size is compared, since the added bytes have no defined content
                    // until the new stamp is written.
                    if (!HasStamp(grown, sizes[b], stamp))
                        ++damaged;
                    blocks[b] = grown;
                    sizes[b] *= 3;
                    Stamp(grown, sizes[b], stamp);
                }
                std::this_thread::yield();
                for (int b = 0; b < kBlocksPerRound; ++b) {
                    if (blocks[b] == nullptr)
                        continue;
                    if (!HasStamp(blocks[b], sizes[b], stamp))
                        ++damaged;
                    if (MemFreeEx(nullptr, blocks[b], __FILE__, __LINE__) != nullptr)
                        ++freeFailures;
                }
            }
        });
    }
    // The threads use locals of this function by reference, so all of them must end before the
    // counters are read.
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(allocFailures.load(), 0);
    EXPECT_EQ(freeFailures.load(), 0);
    EXPECT_EQ(damaged.load(), 0);

    // One success report per operation, nothing else.
    int allocs = 0, reallocs = 0, frees = 0, others = 0;
    for (const std::string &text : capture.Texts()) {
        // An iteration message also names MemAllocEx but has no SUCCESS, so it falls through to
        // others.
        if (text.find(": MemAllocEx(") != std::string::npos && text.find(": SUCCESS - ") != std::string::npos)
            ++allocs;
        else if (text.find(": MemReAllocEx(") != std::string::npos && text.find(": SUCCESS - ") != std::string::npos)
            ++reallocs;
        else if (text.find(": MemFreeEx(") != std::string::npos && text.find(": SUCCESS") != std::string::npos)
            ++frees;
        else
            ++others;
    }
    // 8 threads, 300 rounds and 6 blocks make 14400 allocations and as many frees. Blocks 0, 2 and
    // 4 are resized, which is half of that.
    const int total = kThreads * kRounds * kBlocksPerRound;
    EXPECT_EQ(allocs, total);
    EXPECT_EQ(reallocs, total / 2);
    EXPECT_EQ(frees, total);
    EXPECT_LE(others, 1); // at most the creation of the first heap

    // Every block went back: none of them is known any more.
    EXPECT_EQ(TraceTerm(trace), 0);
}

} // namespace
