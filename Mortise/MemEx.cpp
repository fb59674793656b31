// The tracked heap's operations: each runs under the one process-wide heap lock and reports through
// the shared trace instance. A pointer that is not one of the heaps' blocks is caught by looking it up
// in their registries, never by reading through it, and answered as a caught fault.
#include "Mortise/MemEx.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Lock.h"
#include "Mortise/MemExTesting.h"
#include "TrackedHeap.h"

namespace {

// Constructed before main runs and destroyed at exit; re-entrant, since MemSize runs inside the others.
mortise::CriticalSectionLock g_heapLock;
MEM_HEAP *g_current = nullptr;

constexpr size_t kHeader = MEM_BLOCK_HEADER_SIZE;
constexpr unsigned kLastAttempt = 20;
constexpr size_t kDataSize = 256;

// Raised where the platform would fault: a block address no heap knows, a handle that is no heap.
struct Fault { };

// Addresses and sizes print whole, in at least eight upper-case hexadecimal digits.
unsigned long Hex(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

unsigned long Hex(size_t n)
{
    return static_cast<unsigned long>(n);
}

long Dec(size_t n)
{
    return static_cast<long>(n);
}

const char *Text(const char *lpsz)
{
    return lpsz != nullptr ? lpsz : "";
}

unsigned LastError()
{
    return static_cast<unsigned>(errno);
}

void ReportFault(unsigned nHandlerLine, const char *lpszMethod, const char *lpszData)
{
    TracePrintf(nullptr, 1, "%s(%u) : Exception caught in Method %s | Data %s", __FILE__, nHandlerLine, lpszMethod,
                lpszData);
}

// The block header's address, computed without forming a pointer from an address that may be null.
void *HeaderOf(const void *lpBlock)
{
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(lpBlock) - kHeader);
}

// The heap handle stored in a registered block's header.
MEM_HEAP *StoredHeap(const void *lpHeapBlock)
{
    if (MEM_HEAP::OwnerOf(lpHeapBlock) == nullptr)
        throw Fault{};
    MEM_HEAP *heap = nullptr;
    std::memcpy(&heap, lpHeapBlock,
                sizeof heap); // NOLINT(bugprone-sizeof-expression): the header holds the pointer itself
    return heap;
}

void *CallerAddress(void *lpHeapBlock)
{
    return static_cast<char *>(lpHeapBlock) + kHeader;
}

bool SizeFits(size_t sizBlock)
{
    return sizBlock <= SIZE_MAX - kHeader;
}

} // namespace

extern "C" {

HMEM MemInit(uint32_t, void *hInst)
{
    mortise::LockGuard guard(g_heapLock, true);
    try {
        g_current = MEM_HEAP::Create();
        TracePrintf(nullptr, 9, "MemInit : HeapCreate() - %08lX\n", Hex(g_current));
        return g_current;
    } catch (...) {
        char data[kDataSize];
        std::snprintf(data, sizeof data, "hInst %08lX", Hex(hInst));
        ReportFault(__LINE__, "MemInit", data);
        return nullptr;
    }
}

int MemTerm(HMEM)
{
    // Heaps live until the process ends; this only synchronises with running operations.
    mortise::LockGuard guard(g_heapLock, true);
    return 0;
}

void *MemAllocEx(HMEM hMem, size_t sizBlock, uint32_t dwFlags, const char *lpszFile, unsigned nLine)
{
    mortise::LockGuard guard(g_heapLock, true);
    try {
        const char *file = Text(lpszFile);
        if (g_current == nullptr) {
            g_current = MEM_HEAP::Create();
            TracePrintf(nullptr, 9, "%s(%u) : MemAllocEx : HeapCreate() - %08lX\n", file, nLine, Hex(g_current));
            if (g_current == nullptr)
                throw Fault{};
        }
        const bool zero = (dwFlags & MEM_NOZEROINIT) == 0;
        for (unsigned attempt = 0; attempt <= kLastAttempt; ++attempt) {
            void *header = SizeFits(sizBlock) ? g_current->Allocate(sizBlock + kHeader, zero) : nullptr;
            if (header != nullptr) {
                std::memcpy(header, &g_current,
                            sizeof g_current); // NOLINT(bugprone-sizeof-expression): the pointer itself
                void *block = CallerAddress(header);
                TracePrintf(nullptr, 9, "%s(%u) : MemAllocEx(%08lX) : SUCCESS - %08lX", file, nLine, Hex(sizBlock),
                            Hex(block));
                return block;
            }
            // The current heap refused: carry on in a fresh one.
            g_current = MEM_HEAP::Create();
            TracePrintf(nullptr, 9, "%s(%u) : MemAllocEx(%08lX) : Iteration %u - NEW HeapCreate() - %08lX\n", file,
                        nLine, Hex(sizBlock), attempt, Hex(g_current));
            if (g_current == nullptr)
                throw Fault{};
        }
        TracePrintf(nullptr, 3, "%s(%u) : MemAllocEx(%08lX) : FAILURE", file, nLine, Hex(sizBlock));
        return nullptr;
    } catch (...) {
        char data[kDataSize];
        std::snprintf(data, sizeof data, "hMem %08lX sizBlock %ld dwFlags %08X", Hex(hMem), Dec(sizBlock), dwFlags);
        ReportFault(__LINE__, "MemAllocEx", data);
        return nullptr;
    }
}

void *MemReAllocEx(HMEM hMem, void *lpBlock, size_t sizBlock, uint32_t dwFlags, const char *lpszFile, unsigned nLine)
{
    mortise::LockGuard guard(g_heapLock, true);
    try {
        const char *file = Text(lpszFile);
        void *header = HeaderOf(lpBlock);
        MEM_HEAP *heap = StoredHeap(header);
        const size_t sizOld = MemSize(heap, header);
        if (sizOld == 0) {
            TracePrintf(nullptr, 3, "%s(%u) : MemReAllocEx(%08lX) : FAILURE - sizBlockOld %ld", file, nLine,
                        Hex(sizBlock), Dec(sizOld));
            return nullptr;
        }
        const bool zero = (dwFlags & MEM_NOZEROINIT) == 0;
        errno = ENOMEM;
        void *moved = SizeFits(sizBlock) ? heap->Reallocate(header, sizBlock + kHeader, zero) : nullptr;
        if (moved == nullptr) {
            TracePrintf(nullptr, 3,
                        "%s(%u) : MemReAllocEx(%08lX) : FAILURE - lpBlock %08lX | lpBlockOld %08lX | GetLastError %08X",
                        file, nLine, Hex(sizBlock), 0ul, Hex(header), LastError());
            return nullptr;
        }
        void *block = CallerAddress(moved);
        TracePrintf(nullptr, 9, "%s(%u) : MemReAllocEx(%08lX) : SUCCESS - lpBlock %08lX", file, nLine, Hex(sizBlock),
                    Hex(block));
        return block;
    } catch (...) {
        char data[kDataSize];
        std::snprintf(data, sizeof data, "hMem %08lX lpBlock %08lX sizBlock %ld dwFlags %08X", Hex(hMem), Hex(lpBlock),
                      Dec(sizBlock), dwFlags);
        ReportFault(__LINE__, "MemReAllocEx", data);
        return nullptr;
    }
}

void *MemFreeEx(HMEM hMem, void *lpBlock, const char *lpszFile, unsigned nLine)
{
    mortise::LockGuard guard(g_heapLock, true);
    try {
        const char *file = Text(lpszFile);
        void *header = HeaderOf(lpBlock);
        MEM_HEAP *heap = StoredHeap(header);
        const size_t size = MemSize(heap, header);
        if (size == 0) {
            TracePrintf(nullptr, 3, "%s(%u) : MemFreeEx(%08lX) : FAILURE - sizBlock %ld", file, nLine, Hex(header),
                        Dec(size));
            return header;
        }
        if (!heap->Free(header)) {
            TracePrintf(nullptr, 3, "%s(%u) : MemFreeEx(%08lX) : FAILURE - HeapFree | GetLastError %08X", file, nLine,
                        Hex(header), LastError());
            return header;
        }
        TracePrintf(nullptr, 9, "%s(%u) : MemFreeEx(%08lX) : SUCCESS", file, nLine, Hex(header));
        return nullptr;
    } catch (...) {
        char data[kDataSize];
        std::snprintf(data, sizeof data, "hMem %08lX lpBlock %08lX", Hex(hMem), Hex(lpBlock));
        ReportFault(__LINE__, "MemFreeEx", data);
        return lpBlock;
    }
}

size_t MemSize(HMEM hMemLocal, const void *lpHeapBlock)
{
    mortise::LockGuard guard(g_heapLock, true);
    try {
        if (!MEM_HEAP::IsHeap(hMemLocal))
            throw Fault{};
        const size_t size = hMemLocal->Size(lpHeapBlock);
        if (size == 0) {
            TracePrintf(nullptr, 3, "MemSize(%08lX) : FAILURE", Hex(lpHeapBlock));
            return 0;
        }
        return size;
    } catch (...) {
        char data[kDataSize];
        std::snprintf(data, sizeof data, "hMemLocal %08lX lpBlock %08lX", Hex(hMemLocal), Hex(lpHeapBlock));
        ReportFault(__LINE__, "MemSize", data);
        return 0;
    }
}

void MemTestSetHeapCapacity(size_t nBytes)
{
    mortise::LockGuard guard(g_heapLock, true);
    MEM_HEAP::SetCapacityForNewHeaps(nBytes);
}

} // extern "C"
