/*
 * Runs tables of values through the number conversions: StrItoA and StrLtoA write a 32-bit value
 * as text, StrAtoI and StrAtoL read it back. Each row goes through both functions of a pair. The
 * reading rows carry two results, because the two functions look at a different number of leading
 * characters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Mortise/STR.h"

namespace {

struct ToTextCase {
    int32_t value;
    int radix;
    const char *expected;
};

class ToTextTest : public ::testing::TestWithParam<ToTextCase> { };

TEST_P(ToTextTest, ItoAAndLtoAFormatLikeTheRuntime)
{
    const ToTextCase &c = GetParam();
    // The starting text makes sure that even an empty result was really written. The longest row,
    // 32 binary digits, needs 33 characters with its terminator.
    char itoa[40] = "untouched";
    char ltoa[40] = "untouched";
    EXPECT_EQ(StrItoA(c.value, itoa, c.radix), itoa);
    EXPECT_STREQ(itoa, c.expected);
    EXPECT_EQ(StrLtoA(c.value, ltoa, c.radix), ltoa);
    EXPECT_STREQ(ltoa, c.expected);
}

// A minus sign appears only in radix 10. In the other rows a negative value is written as its
// unsigned 32-bit pattern, so -10 in radix 8 is 4294967286, or 37777777766.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToTextTest,
    ::testing::Values(ToTextCase{-1, 16, "ffffffff"}, ToTextCase{-1, 10, "-1"}, ToTextCase{0, 10, "0"},
                      ToTextCase{5, 10, "5"}, ToTextCase{255, 16, "ff"}, ToTextCase{255, 2, "11111111"},
                      ToTextCase{-1, 2, "11111111111111111111111111111111"}, ToTextCase{INT32_MIN, 10, "-2147483648"},
                      ToTextCase{INT32_MAX, 10, "2147483647"}, ToTextCase{INT32_MIN, 16, "80000000"},
                      ToTextCase{-10, 8, "37777777766"}, ToTextCase{35, 36, "z"}, ToTextCase{1295, 36, "zz"},
                      // Outside 2..36 there is no digit set: empty text.
                      ToTextCase{12, 1, ""}, ToTextCase{12, 37, ""}));

TEST(ToText, NullDestinationReturnsNullAndCopiesNothing)
{
    EXPECT_EQ(StrItoA(5, nullptr, 10), nullptr);
    EXPECT_EQ(StrLtoA(5, nullptr, 10), nullptr);
}

TEST(ToText, EachConversionKeepsItsOwnBuffer)
{
    // A call of one must not change what a later call of the other copies out.
    char a[40];
    char b[40];
    StrItoA(123, a, 10);
    StrLtoA(-7, b, 10);
    EXPECT_STREQ(StrItoA(9, a, 10), "9");
    EXPECT_STREQ(b, "-7");
}

struct FromTextCase {
    std::string text;
    int32_t atoi;
    int32_t atol;
};

class FromTextTest : public ::testing::TestWithParam<FromTextCase> { };

TEST_P(FromTextTest, AtoIAndAtoLConvertTheirLeadingCharacters)
{
    const FromTextCase &c = GetParam();
    EXPECT_EQ(StrAtoI(c.text.c_str()), c.atoi) << '"' << c.text << '"';
    EXPECT_EQ(StrAtoL(c.text.c_str()), c.atol) << '"' << c.text << '"';
}

// Fifteen spaces leave room for one digit within 16 characters, so StrAtoI gives 4 and StrAtoL 42.
// After 31 spaces StrAtoI sees no digit and gives 0. The last literal is split so that the 5 does
// not join the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromTextTest,
    ::testing::Values(
        // Only the first 16 (StrAtoI) or 32 (StrAtoL) characters are converted.
        FromTextCase{std::string(15, ' ') + "42", 4, 42}, FromTextCase{std::string(31, ' ') + "42", 0, 4},
        FromTextCase{std::string(14, ' ') + "42", 42, 42}, FromTextCase{"abc12", 0, 0}, FromTextCase{"", 0, 0},
        FromTextCase{"  -17xyz", -17, -17}, FromTextCase{"\t\n\v\f\r+8", 8, 8}, FromTextCase{"- 5", 0, 0},
        FromTextCase{"12 34", 12, 12}, FromTextCase{"-2147483648", INT32_MIN, INT32_MIN},
        // Beyond 32 bits the value saturates instead of overflowing.
        FromTextCase{"99999999999", INT32_MAX, INT32_MAX}, FromTextCase{"-99999999999", INT32_MIN, INT32_MIN},
        FromTextCase{"\xA0"
                     "5",
                     0, 0}));

} // namespace
