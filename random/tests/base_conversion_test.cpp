// SPDX-License-Identifier: MIT
#include "random/BaseConversion.h"

#include "base/Failure.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

using tavisk::BaseConversion;
using tavisk::BaseValue;

// Each row holds one ConvertBase call, its expected result and the text that call alone should add
// to the error text. The row's decimals, tolerance and group are copied into locals before the
// call, because ConvertBase takes them by reference and may write to them.
struct ConvertCase {
    const char* name;
    BaseValue number;
    std::int32_t from;
    std::int32_t to;
    std::int32_t decimals;
    double tolerance;
    std::int32_t group;
    BaseValue expected;
    std::string errorText;
};

// Names the alternative a BaseValue holds, so that a double result and a text result with the same
// digits are told apart in a failure message.
std::string show(const BaseValue& value) {
    if (const double* number = std::get_if<double>(&value)) return "double " + std::to_string(*number);
    return "text \"" + std::get<std::string>(value) + "\"";
}

// Rows that fail expect 0.0 together with their message. "Nine digits grouped by 8" checks the
// padding: 4886718345 is 123456789 in hexadecimal, nine digits, and is padded to 16. "Failed read
// goes on with 0" checks that an unreadable digit leaves the value 0, and ConvertBase then still
// writes it in base 30 as "2", the alphabet's zero digit, next to the message.
const ConvertCase kConvertCases[] = {
    {"255 grouped to 8 hex digits", 255.0, 10, 16, 0, 1e-27, 8, std::string("000000FF"), ""},
    {"255 ungrouped", 255.0, 10, 16, 0, 1e-27, 0, std::string("FF"), ""},
    {"lower-case hex read as upper case", std::string("ff"), 16, 10, -1, 1e-27, 0, 255.0, ""},
    {"zero is one digit", 0.0, 10, 16, 0, 1e-27, 0, std::string("0"), ""},
    {"zero grouped", 0.0, 10, 16, 0, 1e-27, 8, std::string("00000000"), ""},
    {"half in hex", 0.5, 10, 16, -1, 1e-27, 0, std::string("0.8"), ""},
    {"fraction with integer part", 2.75, 10, 16, -1, 1e-27, 0, std::string("2.C"), ""},
    {"fraction cut at decimals", 0.1, 10, 16, 3, 1e-27, 0, std::string("0.199"), ""},
    {"decimals 0 drops the fraction", 2.75, 10, 16, 0, 1e-27, 0, std::string("2"), ""},
    {"decimals -1 with tolerance 0 drops the fraction", 2.75, 10, 16, -1, 0.0, 0, std::string("2"), ""},
    {"negative number", -255.0, 10, 16, 0, 1e-27, 0, std::string("-FF"), ""},
    {"negative text", std::string("-26"), 10, 16, 0, 1e-27, 0, std::string("-1A"), ""},
    {"nine digits grouped by 8 become 16", 4886718345.0, 10, 16, 0, 1e-27, 8, std::string("0000000123456789"), ""},
    {"base 30 uses its own digits", 29.0, 10, 30, -1, 1e-27, 0, std::string("Z"), ""},
    {"base 30 below one starts with a literal 0", 0.5, 10, 30, 1, 1e-27, 0, std::string("0.J"), ""},
    {"base 30 read back", std::string("42"), 30, 10, -1, 1e-27, 0, 30.0, ""},
    {"base 30 unknown digit counts as 0", std::string("4?"), 30, 10, -1, 1e-27, 0, 30.0, ""},
    {"hex fraction read back", std::string("a.8"), 16, 10, -1, 1e-27, 0, 10.5, ""},
    {"negative hex read back", std::string("-1A"), 16, 10, -1, 1e-27, 0, -26.0, ""},
    {"digest-sized hex", std::string("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), 16, 10, -1, 1e-27, 0, std::ldexp(1.0, 128),
     ""},
    {"hex to base 30", std::string("384"), 16, 30, -1, 1e-27, 0, std::string("422"), ""},
    {"text that is no number", std::string("abc"), 10, 30, -1, 1e-27, 0, 0.0, "abc Not a decimal number. "},
    {"empty text", std::string(""), 10, 30, -1, 1e-27, 0, 0.0, " Not a decimal number. "},
    {"two points", std::string("1.2.3"), 16, 10, -1, 1e-27, 0, 0.0, "More than one decimal point. "},
    {"minus inside", std::string("1-2"), 16, 10, -1, 1e-27, 0, 0.0, "Invalid negation. "},
    {"minus after point", std::string(".-2"), 16, 10, -1, 1e-27, 0, 0.0, "Invalid negation. "},
    {"not a hex digit", std::string("1G"), 16, 10, -1, 1e-27, 0, 0.0, "Invalid digit for Hex base. "},
    {"from-base below 2", std::string("1"), 1, 10, -1, 1e-27, 0, 0.0, "Invalid Base. "},
    {"from-base without digits", std::string("17"), 8, 10, -1, 1e-27, 0, 0.0, "Unknown base. "},
    {"failed read goes on with 0", std::string("1G"), 16, 30, -1, 1e-27, 0, std::string("2"),
     "Invalid digit for Hex base. "},
    {"to-base below 2", 5.0, 10, 1, -1, 1e-27, 0, 0.0, "Invalid base. "},
    {"to-base without digits", 5.0, 10, 8, -1, 1e-27, 0, 0.0, "Unknown base. "},
    {"infinity", std::numeric_limits<double>::infinity(), 10, 16, -1, 1e-27, 0, 0.0, "Number must be decimal. "},
};

// Each row gets a fresh error text and a fresh converter, because failures append to the text. A
// row's expected message is therefore only its own.
TEST(ConvertBase, Table) {
    for (const auto& row : kConvertCases) {
        SCOPED_TRACE(row.name);
        std::string errorText;
        BaseConversion conversion(errorText);
        std::int32_t decimals = row.decimals;
        double tolerance = row.tolerance;
        std::int32_t group = row.group;
        const BaseValue result = conversion.ConvertBase(row.number, row.from, row.to, decimals, tolerance, group);
        EXPECT_EQ(result, row.expected) << "got " << show(result);
        EXPECT_EQ(errorText, row.errorText);
    }
}

// The error text is only appended to and never reset. A text that is not decimal is quoted before
// its message, as in "x Not a decimal number. ".
TEST(ConvertBase, FailuresAccumulateInTheErrorText) {
    std::string errorText = "earlier. ";
    BaseConversion conversion(errorText);
    std::int32_t decimals = -1, group = 0;
    double tolerance = 1e-27;
    conversion.ConvertBase(std::string("x"), 10, 30, decimals, tolerance, group);
    conversion.ConvertBase(std::string("1.2.3"), 16, 10, decimals, tolerance, group);
    EXPECT_EQ(errorText, "earlier. x Not a decimal number. More than one decimal point. ");
}

// ConvertBase writes the tolerance back as a positive value through its reference parameter, and a
// negative tolerance works like the positive one: -1e-27 still gives "0.8" for 0.5.
TEST(ConvertBase, ToleranceIsMadePositiveForTheCaller) {
    std::string errorText;
    BaseConversion conversion(errorText);
    std::int32_t decimals = -1, group = 0;
    double tolerance = -1e-27;
    EXPECT_EQ(conversion.ConvertBase(0.5, 10, 16, decimals, tolerance, group), BaseValue(std::string("0.8")));
    EXPECT_EQ(tolerance, 1e-27);
}

// The logarithm of an exact power can land just below the whole number; the digit count must
// still be right so that the leading digit stays below the base.
TEST(ConvertDec2Base, ExactPowersOfTheBase) {
    // In base 16, base^k is written as "1" followed by k "0"s. In base 30 it is written as "4"
    // followed by k "2"s, because those are that alphabet's one and zero. For example, 30^2 = 900
    // becomes "422".
    for (std::int32_t base : {16, 30}) {
        double power = 1;
        std::string digits = base == 16 ? "1" : "4";
        const char zero = base == 16 ? '0' : '2';
        for (int k = 1; k <= 13; ++k) {
            power *= base;
            digits += zero;
            double tolerance = 1e-27;
            SCOPED_TRACE(testing::Message() << base << "^" << k);
            EXPECT_EQ(BaseConversion::ConvertDec2Base(power, base, -1, tolerance, 0), digits);
            // One below the power needs one digit fewer, all of them the highest digit.
            if (power - 1 == power) continue;
            // One below base^k has exactly k digits, each the highest digit. For example, 16^2 - 1
            // = 255 becomes "FF".
            const std::string below(static_cast<std::size_t>(k), base == 16 ? 'F' : 'Z');
            EXPECT_EQ(BaseConversion::ConvertDec2Base(power - 1, base, -1, tolerance, 0), below);
        }
    }
}

// Every whole number here fits a double exactly, so converting it to text and back with
// ConvertBase2Dec must return the same value. The test makes 4000 such round trips, 2000 numbers
// in two bases, and none may add to the error text.
TEST(ConvertDec2Base, WholeNumbersRoundTrip) {
    std::mt19937_64 random(7);
    std::string errorText;
    BaseConversion conversion(errorText);
    for (int i = 0; i < 2000; ++i) {
        const double number = static_cast<double>(random() >> (11 + i % 40));  // below 2^53, all magnitudes
        for (std::int32_t base : {16, 30}) {
            double tolerance = 1e-27;
            const std::string text = BaseConversion::ConvertDec2Base(number, base, -1, tolerance, 0);
            ASSERT_EQ(conversion.ConvertBase2Dec(text, base), number) << text << " in base " << base;
        }
    }
    EXPECT_EQ(errorText, "");
}

struct DigitFailure {
    const char* name;
    std::function<void()> call;
    const char* source;
    const char* description;
};

// Every case must raise kv::Failure number 13, with the procedure's name as source and a
// description without the trailing ". " that the table's error texts carry. DeconvertDigit rejects
// a lower-case 'a' in base 16, so the case folding seen in the table's "ff" row happens in
// ConvertBase.
TEST(DigitProcedures, Failures) {
    const DigitFailure failures[] = {
        {"digit equal to base", [] { BaseConversion::ConvertDigit(16, 16); }, "ConvertDigit", "Invalid digit for base"},
        {"negative digit", [] { BaseConversion::ConvertDigit(-1, 30); }, "ConvertDigit", "Invalid digit for base"},
        {"base 8 digit", [] { BaseConversion::ConvertDigit(3, 8); }, "ConvertDigit", "Unknown base"},
        {"hex is case-sensitive", [] { BaseConversion::DeconvertDigit('a', 16); }, "DeconvertDigit",
         "Invalid digit for Hex base"},
        {"decimal letter", [] { BaseConversion::DeconvertDigit('x', 10); }, "DeconvertDigit", "Invalid character"},
        {"base 8 character", [] { BaseConversion::DeconvertDigit('7', 8); }, "DeconvertDigit", "Unknown base"},
        {"NaN",
         [] {
             double t = 0;
             BaseConversion::ConvertDec2Base(std::nan(""), 16, 0, t, 0);
         },
         "ConvertDec2Base", "Number must be decimal"},
        {"base 1",
         [] {
             double t = 0;
             BaseConversion::ConvertDec2Base(5, 1, 0, t, 0);
         },
         "ConvertDec2Base", "Invalid base"},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "no failure raised";
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), 13);
            EXPECT_EQ(failure.source(), row.source);
            EXPECT_EQ(failure.description(), row.description);
        }
    }
}

// Each base-30 value from 0 to 29 must survive ConvertDigit followed by DeconvertDigit. Characters
// outside the alphabet, such as '0', '1', '3', 'I', 'L' and 'O' in either case, read as 0 in base
// 30 instead of failing as a bad hexadecimal digit does.
TEST(DigitProcedures, Digits) {
    EXPECT_EQ(BaseConversion::ConvertDigit(9, 10), "9");
    EXPECT_EQ(BaseConversion::ConvertDigit(15, 16), "F");
    EXPECT_EQ(BaseConversion::DeconvertDigit('7', 10), 7);
    EXPECT_EQ(BaseConversion::DeconvertDigit('F', 16), 15);
    for (std::int32_t value = 0; value < 30; ++value)
        EXPECT_EQ(BaseConversion::DeconvertDigit(BaseConversion::ConvertDigit(value, 30)[0], 30), value);
    for (char c : std::string("0123ILOilo")) EXPECT_EQ(BaseConversion::DeconvertDigit(c, 30), 0) << c;
}

// The digits 2 to 9 without 3 give 7 characters, and the capitals without I, L and O give 23 more.
// Those 30 exactly fill the alphabet, so each character allowed here must appear exactly once.
TEST(DigitProcedures, Base30AlphabetAvoidsLookalikes) {
    ASSERT_EQ(tavisk::kBase30Digits.size(), 30u);
    for (char c : tavisk::kBase30Digits) {
        EXPECT_TRUE((c >= '2' && c <= '9' && c != '3') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O'))
            << c;
        EXPECT_EQ(tavisk::kBase30Digits.find(c), tavisk::kBase30Digits.rfind(c)) << c << " twice";
    }
}

}  // namespace
