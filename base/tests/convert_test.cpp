// SPDX-License-Identifier: MIT
#include "base/Convert.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A nullopt in expected means the text must be rejected.
struct ParseCase {
    const char* text;
    std::optional<double> expected;
};

// Per the table, &H with up to four digits is read as a signed 16-bit value (FFFF gives -1), and
// up to eight digits as a signed 32-bit value. Nine digits are rejected. D works as an exponent
// letter like E. Blanks may surround a number but not split it, and a value out of double range is
// rejected.
TEST(Convert, ParseNumberTable) {
    const ParseCase cases[] = {
        {"0", 0.0},
        {"  42 ", 42.0},
        {"\t-7", -7.0},
        {"+3.5", 3.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E3", 1000.0},
        {"1e-2", 0.01},
        {"2D2", 200.0},
        {"&H10", 16.0},
        {"&hff", 255.0},
        {"&HFFFF", -1.0},
        {"&H8000", -32768.0},
        {"&H10000", 65536.0},
        {"&HFFFFFFFF", -1.0},
        {"&H7FFFFFFF", 2147483647.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12a", std::nullopt},
        {"1E", std::nullopt},
        {"&H", std::nullopt},
        {"&H123456789", std::nullopt},
        {"&HG", std::nullopt},
        {"1 2", std::nullopt},
        {"--1", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        // Puts the input text into any failure message from this iteration.
        SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
        EXPECT_EQ(kv::parseNumber(c.text), c.expected);
    }
}

// Exact halves go to the even neighbour in both signs; everything else rounds to the nearest.
TEST(Convert, RoundHalfEvenTable) {
    const std::pair<double, double> cases[] = {
        {0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},   {-0.5, 0}, {-1.5, -2},
        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7, 7},
    };
    for (auto [in, out] : cases) EXPECT_EQ(kv::roundHalfEven(in), out) << in;
}

// Rounding happens before the range check. -32768.5 rounds to the even -32768 and fits, while
// 32767.5 rounds to 32768 and overflows. NaN counts as overflow, and text that does not parse is a
// type mismatch.
TEST(Convert, WholeNumbersRoundAndOverflow) {
    EXPECT_EQ(kv::toInt16(32767.4), 32767);
    EXPECT_EQ(kv::toInt16(-32768.5), -32768);
    EXPECT_EQ(kv::toInt16("22.5"), 22);
    EXPECT_EQ(kv::toInt16("23.5"), 24);
    EXPECT_EQ(kv::toInt32("&HFFFF"), -1);
    EXPECT_EQ(kv::toInt32(" 2147483647 "), 2147483647);
    EXPECT_FAILURE(kv::toInt16(32767.5), kv::ErrOverflow, "Korvid");
    EXPECT_FAILURE(kv::toInt16(-32769.0), kv::ErrOverflow, "Korvid");
    EXPECT_FAILURE(kv::toInt32(2147483647.5), kv::ErrOverflow, "Korvid");
    EXPECT_FAILURE(kv::toInt32(std::nan("")), kv::ErrOverflow, "Korvid");
    EXPECT_FAILURE(kv::toInt16("abc"), kv::ErrTypeMismatch, "Korvid");
    EXPECT_FAILURE(kv::toDouble(""), kv::ErrTypeMismatch, "Korvid");
}

// Unlike &H in parseNumber, digits are read as unsigned. Blanks and prefixes are refused. Leading
// zeros do not count toward the limit, but nine significant digits overflow. toHex gives upper
// case without padding.
TEST(Convert, HexToUnsigned) {
    EXPECT_EQ(kv::hexToUnsigned("0"), 0u);
    EXPECT_EQ(kv::hexToUnsigned("A044"), 0xA044u);
    EXPECT_EQ(kv::hexToUnsigned("ffff"), 0xFFFFu) << "4 digits read unsigned";
    EXPECT_EQ(kv::hexToUnsigned("1E9307"), 0x1E9307u);
    EXPECT_EQ(kv::hexToUnsigned("00000000FFFFFFFF"), 0xFFFFFFFFu) << "leading zeros do not overflow";
    EXPECT_FAILURE(kv::hexToUnsigned(""), kv::ErrTypeMismatch, "Korvid");
    EXPECT_FAILURE(kv::hexToUnsigned("12 "), kv::ErrTypeMismatch, "Korvid");
    EXPECT_FAILURE(kv::hexToUnsigned("x1"), kv::ErrTypeMismatch, "Korvid");
    EXPECT_FAILURE(kv::hexToUnsigned("100000000"), kv::ErrOverflow, "Korvid");
    EXPECT_EQ(kv::toHex(0), "0");
    EXPECT_EQ(kv::toHex(0x1ff), "1FF");
}

// Up to 15 significant digits are kept, with the last rounded (2/3 ends in 7). A 16-digit integer
// such as 1E+15 switches to exponent form, as does 3E-05, whose exponent has at least two digits.
// The separator argument replaces the point only.
TEST(Convert, NumberTextTable) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-12.0, "-12"},
        {0.25, "0.25"},
        {-0.5, "-0.5"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E+15"},
        {1.2e20, "1.2E+20"},
        {0.0001, "0.0001"},
        {0.00003, "3E-05"},
        {1.5e-10, "1.5E-10"},
        {3.14159265358979, "3.14159265358979"},
        {1e100, "1E+100"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(kv::numberText(value, '.'), text) << value;
    EXPECT_EQ(kv::numberText(0.25, ','), "0,25");
    EXPECT_EQ(kv::numberText(3e-5, ','), "3E-05");
}

// Ties go away from zero here, unlike roundHalfEven (2.5 gives 3). 0.35 and 1.005, whose doubles
// lie just below the tie, are still expected to round up. A negative value that rounds to zero
// prints no minus sign.
TEST(Convert, FormatFixedTable) {
    struct Case {
        double value;
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {1.234, "0.0", "1.2"}, {0.25, "0.0", "0.3"},    {0.35, "0.0", "0.4"},
        {12.0, "0.0", "12.0"}, {0.04, "0.0", "0.0"},    {-0.04, "0.0", "0.0"},
        {2.5, "0", "3"},       {1.005, "0.00", "1.01"}, {3.0, "0.00", "3.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::formatFixed(c.value, c.pattern, '.'), c.text) << c.value << " " << c.pattern;
    EXPECT_EQ(kv::formatFixed(1.25, "0.0", ','), "1,3");
}

}  // namespace
