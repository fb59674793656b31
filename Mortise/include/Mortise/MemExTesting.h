/* For tests only: lets heaps refuse allocations, so the allocator's fallbacks can be seen.
 * Not exported: tests link the library itself, and knotwell's table of exported names holds only
 * the library's interface. */
#ifndef MORTISE_MEMEX_TESTING_H
#define MORTISE_MEMEX_TESTING_H

#include <stddef.h>

#include "Mortise/MemEx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every heap created after this call refuses to hold more than nBytes (headers included) at once.
 * SIZE_MAX, the starting value, means no limit. */
void MemTestSetHeapCapacity(size_t nBytes);

#ifdef __cplusplus
}
#endif

#endif
