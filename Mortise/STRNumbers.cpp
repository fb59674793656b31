// Conversions between 32-bit integers and text, each through a static buffer of its own that keeps
// the last text it produced or read.
#include "Mortise/STR.h"

#include <climits>
#include <cstring>

namespace {

// 32 binary digits and the terminator: the longest result in any radix.
constexpr size_t kIntegerTextSize = 33;

char g_szItoA[kIntegerTextSize];
char g_szLtoA[kIntegerTextSize];
char g_szAtoI[16 + 1];
char g_szAtoL[32 + 1];

// The run-time library's integer-to-text rules: a minus sign only in radix 10, other radixes show
// the bits as unsigned 32-bit, digits above 9 in lower case. A radix outside 2..36 gives empty text.
void FormatInteger(int32_t nValue, int nRadix, char *lpszOut)
{
    if (nRadix < 2 || nRadix > 36) {
        lpszOut[0] = '\0';
        return;
    }
    uint32_t uValue = static_cast<uint32_t>(nValue);
    char *p = lpszOut;
    if (nRadix == 10 && nValue < 0) {
        *p++ = '-';
        uValue = 0u - uValue; // magnitude, correct for INT32_MIN too
    }
    char digits[kIntegerTextSize];
    size_t n = 0;
    do {
        const uint32_t d = uValue % static_cast<uint32_t>(nRadix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        uValue /= static_cast<uint32_t>(nRadix);
    } while (uValue != 0);
    while (n > 0)
        *p++ = digits[--n];
    *p = '\0';
}

char *CopyOut(const char *lpszText, char *lpszDest)
{
    if (lpszDest != nullptr)
        std::memcpy(lpszDest, lpszText, std::strlen(lpszText) + 1);
    return lpszDest;
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The run-time library's text-to-integer rules: leading white space, an optional sign, decimal digits
// up to the first other character. A value beyond 32 bits saturates, as the library's strtol-based
// conversion does, instead of overflowing.
int32_t ParseDecimal(const char *p)
{
    while (IsWhite(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Keeps at most the buffer's worth of characters, always terminated.
int32_t ParseLimited(const char *lpszText, char *lpszBuffer, size_t nBufferSize)
{
    std::strncpy(lpszBuffer, lpszText, nBufferSize - 1);
    lpszBuffer[nBufferSize - 1] = '\0';
    return ParseDecimal(lpszBuffer);
}

} // namespace

extern "C" {

char *StrItoA(int32_t nValue, char *lpszDest, int nRadix)
{
    FormatInteger(nValue, nRadix, g_szItoA);
    return CopyOut(g_szItoA, lpszDest);
}

char *StrLtoA(int32_t lValue, char *lpszDest, int nRadix)
{
    FormatInteger(lValue, nRadix, g_szLtoA);
    return CopyOut(g_szLtoA, lpszDest);
}

int32_t StrAtoI(const char *lpszText)
{
    return ParseLimited(lpszText, g_szAtoI, sizeof g_szAtoI);
}

int32_t StrAtoL(const char *lpszText)
{
    return ParseLimited(lpszText, g_szAtoL, sizeof g_szAtoL);
}

} // extern "C"
