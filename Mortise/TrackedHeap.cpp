#include "TrackedHeap.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Block {
    MEM_HEAP *owner;
    size_t size;
};

// Heaps live until the process ends; the set and the registry are never destroyed, so blocks stay
// reachable.
std::unordered_set<const MEM_HEAP *> &Heaps()
{
    static auto *heaps = new std::unordered_set<const MEM_HEAP *>;
    return *heaps;
}

// Every live block of every heap, by address.
std::unordered_map<const void *, Block> &Blocks()
{
    static auto *blocks = new std::unordered_map<const void *, Block>;
    return *blocks;
}

size_t g_nCapacityForNewHeaps = SIZE_MAX;

// No block can be larger than the address space allows an object to be.
constexpr size_t kLargestBlock = PTRDIFF_MAX;

} // namespace

MEM_HEAP *MEM_HEAP::Create()
{
    auto *heap = new (std::nothrow) MEM_HEAP(g_nCapacityForNewHeaps);
    if (heap == nullptr)
        return nullptr;
    try {
        Heaps().insert(heap);
    } catch (...) {
        delete heap;
        return nullptr;
    }
    return heap;
}

bool MEM_HEAP::IsHeap(const MEM_HEAP *heap)
{
    return Heaps().count(heap) != 0;
}

MEM_HEAP *MEM_HEAP::OwnerOf(const void *lpHeapBlock)
{
    const auto it = Blocks().find(lpHeapBlock);
    return it == Blocks().end() ? nullptr : it->second.owner;
}

void MEM_HEAP::SetCapacityForNewHeaps(size_t nBytes)
{
    g_nCapacityForNewHeaps = nBytes;
}

bool MEM_HEAP::Fits(size_t nBytes, size_t nReleased) const
{
    const size_t used = m_nUsed - nReleased;
    return nBytes <= kLargestBlock && nBytes <= m_nCapacity && used <= m_nCapacity - nBytes;
}

void *MEM_HEAP::Allocate(size_t nBytes, bool bZero)
{
    if (!Fits(nBytes, 0)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Room in the registry first, so a block is never handed out unregistered.
    Blocks().reserve(Blocks().size() + 1);
    void *block = bZero ? std::calloc(1, nBytes == 0 ? 1 : nBytes) : std::malloc(nBytes == 0 ? 1 : nBytes);
    if (block == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    Blocks().emplace(block, Block{this, nBytes});
    m_nUsed += nBytes;
    return block;
}

void *MEM_HEAP::Reallocate(void *lpHeapBlock, size_t nBytes, bool bZero)
{
    const auto it = Blocks().find(lpHeapBlock);
    if (it == Blocks().end() || it->second.owner != this) {
        errno = EINVAL;
        return nullptr;
    }
    const size_t oldBytes = it->second.size;
    if (!Fits(nBytes, oldBytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = std::realloc(lpHeapBlock, nBytes == 0 ? 1 : nBytes);
    if (block == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    if (bZero && nBytes > oldBytes)
        std::memset(static_cast<char *>(block) + oldBytes, 0, nBytes - oldBytes);
    // Re-key the same node: no allocation, so the registry cannot lose the moved block.
    auto node = Blocks().extract(it);
    node.key() = block;
    node.mapped().size = nBytes;
    Blocks().insert(std::move(node));
    m_nUsed = m_nUsed - oldBytes + nBytes;
    return block;
}

bool MEM_HEAP::Free(void *lpHeapBlock)
{
    const auto it = Blocks().find(lpHeapBlock);
    if (it == Blocks().end() || it->second.owner != this) {
        errno = EINVAL;
        return false;
    }
    m_nUsed -= it->second.size;
    Blocks().erase(it);
    std::free(lpHeapBlock);
    return true;
}

size_t MEM_HEAP::Size(const void *lpHeapBlock) const
{
    const auto it = Blocks().find(lpHeapBlock);
    return it == Blocks().end() || it->second.owner != this ? 0 : it->second.size;
}
