// String utilities: in-place edits and queries on zero-terminated 8-bit strings, walked character by
// character under a single-byte code page.
#include "Mortise/STR.h"

#include <cstring>

#include "Mortise/MemEx.h"

namespace {

// The next and previous character under a single-byte code page: never past the terminator, never
// before the start.
const char *CharNext(const char *p)
{
    return *p != '\0' ? p + 1 : p;
}

char *CharPrev(const char *start, char *p)
{
    return p > start ? p - 1 : p;
}

// White space of the "C" locale; a byte of 0x80 or above never is.
bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Removes trailing characters while the test holds, walking backwards.
template <typename Test> char *TrimTrailing(char *lpszText, Test removable)
{
    char *end = lpszText + std::strlen(lpszText);
    while (end > lpszText) {
        char *prev = CharPrev(lpszText, end);
        if (!removable(*prev))
            break;
        *prev = '\0';
        end = prev;
    }
    return lpszText;
}

// Moves the text from `from` on (terminator included) to the front.
void MoveToFront(char *lpszText, const char *from)
{
    if (from != lpszText)
        std::memmove(lpszText, from, std::strlen(from) + 1);
}

} // namespace

extern "C" {

char *StrDup(const char *lpszText)
{
    if (lpszText == nullptr)
        return nullptr;
    const size_t size = std::strlen(lpszText) + 1;
    auto *copy = static_cast<char *>(MemAllocEx(nullptr, size, 0, __FILE__, __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, lpszText, size);
    return copy;
}

int StrDupFree(char *lpszCopy)
{
    if (lpszCopy == nullptr)
        return -1;
    return MemFreeEx(nullptr, lpszCopy, __FILE__, __LINE__) == nullptr ? 0 : -1;
}

char *StrClean(char *lpszDest, const char *lpszSrc, size_t nLength)
{
    lpszDest[nLength] = '\0';
    std::memmove(lpszDest, lpszSrc, nLength);
    StrTrimWhite(lpszDest);
    StrTrimWhiteLeading(lpszDest);
    return lpszDest;
}

char *StrTrimChr(char *lpszText, char chr)
{
    return TrimTrailing(lpszText, [chr](char c) { return c == chr; });
}

char *StrTrimChrLeading(char *lpszText, char chr)
{
    if (chr == '\0' || *lpszText != chr)
        return lpszText;
    const char *p = lpszText;
    while (*p == chr)
        p = CharNext(p);
    MoveToFront(lpszText, p);
    return lpszText;
}

char *StrTrimWhite(char *lpszText)
{
    return TrimTrailing(lpszText, IsWhite);
}

char *StrTrimWhiteLeading(char *lpszText)
{
    const char *p = lpszText;
    while (IsWhite(*p))
        p = CharNext(p);
    MoveToFront(lpszText, p);
    return lpszText;
}

char *StrTrimQuotes(char *lpszText)
{
    StrTrimChrLeading(lpszText, '"');
    return StrTrimChr(lpszText, '"');
}

char *StrChrCat(char *lpszText, char chr)
{
    const size_t length = std::strlen(lpszText);
    lpszText[length] = chr;
    lpszText[length + 1] = '\0';
    return lpszText;
}

char *StrChrCatLeft(char *lpszText, char chr)
{
    std::memmove(lpszText + 1, lpszText, std::strlen(lpszText) + 1);
    lpszText[0] = chr;
    return lpszText;
}

char *StrInsert(char *lpszText, const char *lpszPrefix)
{
    const size_t prefixLength = std::strlen(lpszPrefix);
    std::memmove(lpszText + prefixLength, lpszText, std::strlen(lpszText) + 1);
    // Only the prefix's characters: the text after it keeps its own terminator.
    std::memmove(lpszText, lpszPrefix, prefixLength); // NOLINT(bugprone-not-null-terminated-result)
    return lpszText;
}

char *StrSetN(char *lpszBuffer, int chr, size_t nCount)
{
    std::memset(lpszBuffer, chr & 0xFF, nCount);
    lpszBuffer[nCount] = '\0';
    return lpszBuffer;
}

char *StrSetLastChr(char *lpszText, char chr)
{
    const size_t length = std::strlen(lpszText);
    if (length > 0)
        lpszText[length - 1] = chr;
    return lpszText;
}

char StrGetLastChr(const char *lpszText)
{
    const size_t length = std::strlen(lpszText);
    return length > 0 ? lpszText[length - 1] : '\0';
}

char *StrCpyXChr(char *lpszDest, const char *lpszSrc, char chr)
{
    if (chr == '\0') {
        std::memmove(lpszDest, lpszSrc, std::strlen(lpszSrc));
        return lpszDest;
    }
    if (*lpszSrc == '\0') {
        *lpszDest = '\0';
        return lpszDest;
    }
    char *out = lpszDest;
    for (const char *p = lpszSrc; *p != '\0';) {
        const char *next = CharNext(p);
        if (*p != chr)
            while (p < next)
                *out++ = *p++;
        p = next;
    }
    *out = '\0';
    return out;
}

int StrGetRowColumnCount(const char *lpszText, int *lpnRows, int *lpnColumns)
{
    if (lpszText == nullptr || lpnRows == nullptr || lpnColumns == nullptr)
        return -1;
    int rows = 0;
    int columns = 0;
    const char *p = lpszText;
    while (*p != '\0') {
        ++rows;
        int count = 0;
        for (; *p != '\0' && *p != '\n'; p = CharNext(p))
            ++count;
        if (*p == '\n')
            p = CharNext(p);
        if (count > columns)
            columns = count;
    }
    *lpnRows = rows;
    *lpnColumns = columns;
    return 0;
}

int StrGetRow(const char *lpszText, int nRow, char *lpszDest, int nSize)
{
    // A size below 1 leaves no room even for the terminator.
    if (lpszText == nullptr || nRow < 0 || lpszDest == nullptr || nSize < 1)
        return -1;
    const char *p = lpszText;
    for (int row = 0; *p != '\0'; ++row) {
        if (row != nRow) {
            while (*p != '\0' && *p != '\n')
                p = CharNext(p);
            if (*p == '\n')
                p = CharNext(p);
            continue;
        }
        // At most nSize - 2 characters arrive: a character is copied while its number, counted from
        // 1, is below nSize - 1.
        char *out = lpszDest;
        int number = 0;
        for (; *p != '\0' && *p != '\n'; p = CharNext(p)) {
            ++number;
            if (number < nSize - 1) {
                for (const char *end = CharNext(p), *q = p; q < end; ++q)
                    *out++ = *q;
            }
        }
        *out = '\0';
        return 0;
    }
    return 0;
}

} // extern "C"
