/* String utilities and number conversions on zero-terminated 8-bit strings (single-byte code page).
 * Plain C ABI: knotwell exports every function here by name. */
#ifndef MORTISE_STR_H
#define MORTISE_STR_H

#include <stddef.h>
#include <stdint.h>

#include "Mortise/Trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number conversions. Each works through a static buffer of its own: not for two threads at once.
 * StrItoA/StrLtoA: radix 2 to 36, minus sign only in radix 10, other radixes show the value as
 * unsigned 32-bit, lower-case digits; the text is copied to lpszDest unless it is null, which is
 * returned. StrAtoI converts at most the first 16 characters, StrAtoL at most the first 32. */
MORTISE_API char *StrItoA(int32_t nValue, char *lpszDest, int nRadix);
MORTISE_API char *StrLtoA(int32_t lValue, char *lpszDest, int nRadix);
MORTISE_API int32_t StrAtoI(const char *lpszText);
MORTISE_API int32_t StrAtoL(const char *lpszText);

/* Duplicates on the tracked heap. StrDup(NULL) gives NULL; StrDupFree gives 0, or -1 for NULL or a
 * failed free. */
MORTISE_API char *StrDup(const char *lpszText);
MORTISE_API int StrDupFree(char *lpszCopy);

/* In-place edits: each returns the string it was given; the caller provides room for growth. */
MORTISE_API char *StrClean(char *lpszDest, const char *lpszSrc, size_t nLength);
MORTISE_API char *StrTrimChr(char *lpszText, char chr);
MORTISE_API char *StrTrimChrLeading(char *lpszText, char chr);
MORTISE_API char *StrTrimWhite(char *lpszText);
MORTISE_API char *StrTrimWhiteLeading(char *lpszText);
MORTISE_API char *StrTrimQuotes(char *lpszText);
MORTISE_API char *StrChrCat(char *lpszText, char chr);
MORTISE_API char *StrChrCatLeft(char *lpszText, char chr);
MORTISE_API char *StrInsert(char *lpszText, const char *lpszPrefix);
MORTISE_API char *StrSetN(char *lpszBuffer, int chr, size_t nCount);
MORTISE_API char *StrSetLastChr(char *lpszText, char chr);

/* Queries and copies. */
MORTISE_API char StrGetLastChr(const char *lpszText);
/* Copies lpszSrc leaving out every chr; returns the address of the copy's terminator (see STR.cpp for
 * the two special cases, chr 0 and an empty source, which return lpszDest). */
MORTISE_API char *StrCpyXChr(char *lpszDest, const char *lpszSrc, char chr);
/* Rows end at a line feed; a final line feed opens no further row. */
MORTISE_API int StrGetRowColumnCount(const char *lpszText, int *lpnRows, int *lpnColumns);
/* Copies at most nSize - 2 characters of row nRow (from 0) and a terminator; a missing row leaves
 * lpszDest untouched. */
MORTISE_API int StrGetRow(const char *lpszText, int nRow, char *lpszDest, int nSize);

#ifdef __cplusplus
}
#endif

#endif
