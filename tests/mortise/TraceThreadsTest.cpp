#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Mortise/Trace.h"
#include "MortiseTestSupport.h"

using namespace mortise_test;

namespace {

char g_module;
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_broken{0};
std::atomic<int> g_calls{0};
constexpr int kMessageLength = 900;

// Every message is one letter repeated, then the letter's thread number and sequence: any mixing of
// two messages shows as a foreign letter or a wrong length.
int CheckingOutput(TRACEUSER, int, const char *lpszText, intptr_t, intptr_t)
{
    if (g_inside.fetch_add(1) != 0)
        ++g_overlaps;
    const std::string text(lpszText);
    const char letter = text.empty() ? '?' : text[0];
    const size_t body = text.find_first_not_of(letter);
    if (body != kMessageLength || text.size() < kMessageLength + 2 || text[kMessageLength] != ':')
        ++g_broken;
    std::this_thread::yield(); // widen the window in which an unlocked writer would intrude
    if (text != std::string(lpszText))
        ++g_broken;
    ++g_calls;
    g_inside.fetch_sub(1);
    return 0;
}

int AcceptAll(TRACEUSER, int nLevel, intptr_t, intptr_t)
{
    return nLevel > 0;
}

TEST(TraceThreads, MessagesNeverInterleave)
{
    RemoveFile(TraceConfigPath());
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TraceSetCallback(h, 0, AcceptAll, CheckingOutput, 0, 0), 0);

    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, h, &failures] {
            const std::string body(kMessageLength, static_cast<char>('a' + t));
            // Half go through the shared (null) handle, half through the instance's own.
            for (int i = 0; i < kMessages; ++i)
                if (TracePrintf(i % 2 ? nullptr : h, 1, "%s:%d:%d\n", body.c_str(), t, i) != 0)
                    ++failures;
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(g_calls.load(), kThreads * kMessages);
    EXPECT_EQ(g_overlaps.load(), 0);
    EXPECT_EQ(g_broken.load(), 0);
    EXPECT_EQ(TraceTerm(h), 0);
    EXPECT_EQ(TraceGetLevel(h), -1);
}

} // namespace
