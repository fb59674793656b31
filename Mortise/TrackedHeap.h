// A heap that knows its blocks: every block it hands out is registered with its size and its heap,
// so a pointer can be checked against the registry instead of being trusted. One registry serves
// every heap, so finding a block's heap costs the same however many heaps were ever made. Callers
// hold the heap lock.
#ifndef MORTISE_TRACKED_HEAP_H
#define MORTISE_TRACKED_HEAP_H

#include <cstddef>

#include "Mortise/MemEx.h"

struct MEM_HEAP {
public:
    // A new heap, registered for the process's lifetime; null when none can be made.
    static MEM_HEAP *Create();
    static bool IsHeap(const MEM_HEAP *heap);
    // The heap whose registry holds the block at this address, or null; never reads the address.
    static MEM_HEAP *OwnerOf(const void *lpHeapBlock);
    static void SetCapacityForNewHeaps(size_t nBytes);

    // Null (errno set) when the heap refuses.
    void *Allocate(size_t nBytes, bool bZero);
    // The block, possibly moved; null (errno set) when it cannot grow, and the old block stays.
    void *Reallocate(void *lpHeapBlock, size_t nBytes, bool bZero);
    bool Free(void *lpHeapBlock);
    // 0 when the address is not one of this heap's blocks.
    size_t Size(const void *lpHeapBlock) const;

private:
    explicit MEM_HEAP(size_t nCapacity)
        : m_nCapacity(nCapacity)
    {
    }
    bool Fits(size_t nBytes, size_t nReleased) const;

    size_t m_nUsed = 0;
    size_t m_nCapacity;
};

#endif
