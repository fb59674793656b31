// Finding a block's heap must not grow with the number of heaps ever made. Every refused request
// makes 21 new heaps; after 5,000 of them (105,000 heaps) 1,000 allocate/free pairs are timed
// against the same pairs on a fresh start and against plain malloc/free, in one run, as medians.
// Target: after the refusals at most twice the fresh time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Mortise/MemEx.h"
#include "Mortise/MemExTesting.h"

namespace {

constexpr int kPairs = 1000;
constexpr int kRefused = 5000;
constexpr int kRuns = 15;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Pairs> double MedianMicroseconds(Pairs pairs)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pairs();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(times);
}

bool TrackedPairs()
{
    for (int i = 0; i < kPairs; ++i) {
        void *block = MemAllocEx(nullptr, 64, 0, __FILE__, __LINE__);
        if (block == nullptr || MemFreeEx(nullptr, block, __FILE__, __LINE__) != nullptr)
            return false;
    }
    return true;
}

} // namespace

int main()
{
    // No trace.ini: the heap reports nothing, so only the heap itself is timed.
    setenv("XDG_CONFIG_HOME", "/nonexistent/quillsong-bench-heap", 1); // NOLINT(concurrency-mt-unsafe): no thread yet
    bool ok = true;
    const double plain = MedianMicroseconds([] {
        for (int i = 0; i < kPairs; ++i) {
            void *volatile block = std::malloc(72);
            std::free(block);
        }
    });
    const double fresh = MedianMicroseconds([&] { ok = TrackedPairs() && ok; });

    MemTestSetHeapCapacity(256);
    MemInit(0, nullptr);
    for (int i = 0; i < kRefused; ++i)
        ok = MemAllocEx(nullptr, 1000, 0, __FILE__, __LINE__) == nullptr && ok;
    MemTestSetHeapCapacity(SIZE_MAX);
    MemInit(0, nullptr);
    const double after = MedianMicroseconds([&] { ok = TrackedPairs() && ok; });

    std::printf("heap: %d allocate/free pairs, median of %d runs\n", kPairs, kRuns);
    std::printf("heap:   malloc/free                        %10.1f us\n", plain);
    std::printf("heap:   tracked, fresh                     %10.1f us  (%.2fx malloc)\n", fresh, fresh / plain);
    std::printf("heap:   tracked, after %d refusals (%d heaps)\n                                           %10.1f us  "
                "(%.2fx fresh; target at most 2x)\n",
                kRefused, kRefused * 21, after, after / fresh);
    if (!ok) {
        std::fprintf(stderr, "heap: an allocation or free went wrong\n");
        return 1;
    }
    return after / fresh <= 2.0 ? 0 : 1;
}
