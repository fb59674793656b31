/* Tracked heap: blocks remember the heap they came from, so the allocator can move on to a fresh heap
 * when the current one refuses and still resize or free older blocks. Every success and failure is
 * reported through the trace facility (9: success, 3: failure, 1: a pointer that is not a block).
 * Plain C ABI: knotwell exports every function here by name. */
#ifndef MORTISE_MEMEX_H
#define MORTISE_MEMEX_H

#include <stddef.h>
#include <stdint.h>

#include "Mortise/Trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* dwFlags bit 0: leave new bytes as they are instead of zero-filling them. Other bits are ignored. */
#define MEM_NOZEROINIT 0x00000001u

/* Every block starts with one pointer-sized field naming its heap; callers get the address behind it. */
#define MEM_BLOCK_HEADER_SIZE (sizeof(void *))

typedef struct MEM_HEAP *HMEM;

/* Makes a new heap current (older heaps and their blocks stay); null when none could be made. */
MORTISE_API HMEM MemInit(uint32_t dwReserved, void *hInst);
/* Releases nothing; 0. */
MORTISE_API int MemTerm(HMEM hMem);
/* hMem only appears in reports; callers pass 0. lpszFile and nLine name the caller's position. */
MORTISE_API void *MemAllocEx(HMEM hMem, size_t sizBlock, uint32_t dwFlags, const char *lpszFile, unsigned nLine);
/* Null on failure, the old block then stays valid. */
MORTISE_API void *MemReAllocEx(HMEM hMem, void *lpBlock, size_t sizBlock, uint32_t dwFlags, const char *lpszFile,
                               unsigned nLine);
/* Null on success; non-null on failure. */
MORTISE_API void *MemFreeEx(HMEM hMem, void *lpBlock, const char *lpszFile, unsigned nLine);
/* Size of a heap block given by its header address (caller's address minus MEM_BLOCK_HEADER_SIZE),
 * header included; 0 on failure. */
MORTISE_API size_t MemSize(HMEM hMemLocal, const void *lpHeapBlock);

#ifdef __cplusplus
}
#endif

#endif
