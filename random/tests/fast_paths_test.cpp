// SPDX-License-Identifier: MIT
// The generator's short cuts against the general forms they stand in for: fixed-buffer number
// texts against kv::numberText, whole-number and hexadecimal conversions against the digit-by-digit
// arithmetic, the Diehard word against the conversion as written. Pseudo-random values from a fixed
// seed cover every magnitude the step meets, so a disagreement is reproducible.

#include "random/BaseConversion.h"
#include "random/DiehardWord.h"
#include "random/NumberText.h"

#include "base/Convert.h"
#include "base/Failure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tavisk::BaseConversion;
using tavisk::digitsOnly;
using tavisk::NumberText;

// Doubles of every decimal magnitude from 1e-30 to 1e40, both signs, and their neighbours.
std::vector<double> sampleValues(std::size_t count) {
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 40);
    std::vector<double> values;
    while (values.size() < count) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        for (const double v : {value, -value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)})
            values.push_back(v);
    }
    return values;
}

TEST(NumberText, WritesWhatNumberTextWrites) {
    const double edges[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            1e-5,
                            9.99999999999999e-6,
                            1e-4,
                            1e15,
                            1e14,
                            999999999999999.0,
                            999999999999999.5,
                            9.999999999999995e14,
                            0.1,
                            1.0 / 3,
                            123456789012345678.0,
                            1e300,
                            5e-324,
                            2.2250738585072014e-308,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double value : edges) EXPECT_EQ(NumberText(value).view(), kv::numberText(value, '.')) << value;
    // Around every power of ten the decimal exponent is decided by a guess and a check: just below
    // one, the 15 digits either round up to the power or stay nines.
    for (int exponent = -7; exponent <= 41; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300),
                                   power * (1 - 4e-16), power * (1 - 6e-16), power * (1 - 5e-15)})
            ASSERT_EQ(NumberText(value).view(), kv::numberText(value, '.')) << value;
    }
    for (const double value : sampleValues(200000))
        ASSERT_EQ(NumberText(value).view(), kv::numberText(value, '.')) << value;
}

TEST(NumberText, ValueIsTheTextReadBack) {
    for (const double value : sampleValues(20000)) {
        ASSERT_EQ(NumberText(value).value(), kv::toDouble(kv::numberText(value, '.'))) << value;
        ASSERT_EQ(NumberText::roundedValue(value), NumberText(value).value()) << value;
    }
    // The value alone, also where the digits cannot be scaled exactly or there are none.
    for (const double value : {0.0, -0.0, 1e300, -1e300, 5e-324, 1e-5, 123456789012345678901234.0})
        EXPECT_EQ(NumberText::roundedValue(value), NumberText(value).value()) << value;
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(NumberText::roundedValue(value), kv::Failure) << value;
}

TEST(DigitText, ValueIsTheDigitsReadBack) {
    // Whole numbers halfway between two doubles and their neighbours, of 19 to 38 digits: the
    // conversion must round a half to even, as reading the text does.
    const char* const ties[] = {"1180591620717411303424",   // 2^70
                                "1180591620717411434496",   // 2^70 + 2^17, a half: stays 2^70
                                "1180591620717411434497",   // just above the half
                                "1180591620717411434495",   // just below it
                                "1180591620717411696640",   // 2^70 + 3 * 2^17, a half: rounds up to even
                                "10000000000000000000",     // 10^19
                                "9223372036854776833",      // 2^63 + 1025, just past a half
                                "340282366920938463463374607431768211455"};  // 2^128 - 1, 39 digits
    for (const char* text : ties) {
        tavisk::DigitText digits = digitsOnly(text);
        EXPECT_EQ(digits.value(), kv::toDouble(text)) << text;
    }
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digit(0, 9);
    for (std::size_t length = 1; length <= 40; ++length)
        for (int i = 0; i < 500; ++i) {
            std::string digits;
            for (std::size_t k = 0; k < length; ++k) digits += static_cast<char>('0' + digit(random));
            ASSERT_EQ(digitsOnly(digits).value(), kv::toDouble(digits)) << digits;
        }
}

TEST(DigitText, DigitsOnlyOfNumberTexts) {
    const struct {
        const char* text;
        const char* digits;
    } cases[] = {
        {"663148626497.353", "663148626497353"},
        {"-1.5E+20", "1520"},
        {"3E-05", "305"},
        {"", "0"},
        {".", "0"},
        {"NaN", "0"},
        {"-Infinity", "0"},
        {"12,5", "125"},
    };
    for (const auto& row : cases) EXPECT_EQ(digitsOnly(row.text).view(), row.digits) << row.text;
    EXPECT_EQ(digitsOnly("12345").first(3).view(), "123");
    EXPECT_EQ(digitsOnly("12345").first(9).view(), "12345");
    EXPECT_EQ(digitsOnly("12345").mid(3, 8), "45");
    EXPECT_EQ(digitsOnly("12345").mid(9, 8), "");
    EXPECT_EQ((digitsOnly("12") + digitsOnly("345")).view(), "12345");
}

// value * 16 + digit in doubles, character by character: ConvertBase2Dec's own arithmetic.
double hexByDigits(const std::string& hex) {
    double value = 0;
    for (const char c : hex) value = value * 16 + static_cast<int>(tavisk::kBase16Digits.find(c));
    return value;
}

TEST(ConvertBase2Dec, HexadecimalDigitsAsTheDigitByDigitArithmetic) {
    std::mt19937_64 random(16);
    std::uniform_int_distribution<int> digit(0, 15);
    std::string errorText;
    BaseConversion conversion(errorText);
    for (const std::size_t length : {1u, 12u, 13u, 14u, 15u, 16u, 20u, 32u, 40u, 300u})
        for (int i = 0; i < 2000; ++i) {
            std::string hex;
            for (std::size_t k = 0; k < length; ++k)
                hex += tavisk::kBase16Digits[static_cast<std::size_t>(digit(random))];
            if (i == 0) hex.replace(0, std::min<std::size_t>(length, 10), std::min<std::size_t>(length, 10), '0');
            ASSERT_EQ(conversion.ConvertBase2Dec(hex, 16), hexByDigits(hex)) << hex;
        }
    // Values that pass 2^53 on a half: the double's rounding decides the rest.
    for (const std::string hex : {"20000000000001F", "20000000000003F", "1FFFFFFFFFFFFF8", "3FFFFFFFFFFFFFF",
                                  "FFFFFFFFFFFFFFFF", "0000000000000000000000000020000000000001"})
        EXPECT_EQ(conversion.ConvertBase2Dec(hex, 16), hexByDigits(hex)) << hex;
    EXPECT_EQ(errorText, "");
    // Anything but upper-case digits takes the general way, with its errors.
    EXPECT_EQ(conversion.ConvertBase2Dec("-FF", 16), -255.0);
    EXPECT_EQ(conversion.ConvertBase2Dec("F.8", 16), 15.5);
    EXPECT_EQ(conversion.ConvertBase2Dec("fF", 16), 0.0);
    EXPECT_EQ(errorText, "Invalid digit for Hex base. ");
}

// Subtracting each power of the base as often as it fits: ConvertDec2Base's own arithmetic, which
// for whole numbers below 2^53 is exact.
std::string wholeByDigits(std::uint64_t number, std::uint64_t base, std::string_view alphabet, int group) {
    int n = 1;
    std::uint64_t power = 1;
    while (power <= number / base) {
        power *= base;
        ++n;
    }
    std::string text;
    if (group > 1 && n % group != 0) text.append(static_cast<std::size_t>(group - n % group), alphabet[0]);
    for (; power > 0; power /= base) {
        text += alphabet[number / power];
        number %= power;
    }
    return text;
}

TEST(ConvertDec2Base, WholeNumbersAsTheDigitByDigitArithmetic) {
    std::mt19937_64 random(30);
    const struct {
        std::int32_t base;
        std::string_view alphabet;
    } bases[] = {{10, "0123456789"}, {16, tavisk::kBase16Digits}, {30, tavisk::kBase30Digits}};
    for (const auto& [base, alphabet] : bases)
        for (const int group : {0, 8})
            for (int i = 0; i < 20000; ++i) {
                const std::uint64_t number = random() >> (11 + random() % 53);
                double tolerance = 1e-27;
                ASSERT_EQ(BaseConversion::ConvertDec2Base(static_cast<double>(number), base, -1, tolerance, group),
                          wholeByDigits(number, static_cast<std::uint64_t>(base), alphabet, group))
                    << number << " in base " << base;
            }
}

// The same arithmetic in doubles for any number, fractions included, with no short cut at all:
// each power of the base subtracted as often as it fits, whatever rounding that brings.
std::string bySubtraction(double number, std::int32_t base, std::string_view alphabet, double tolerance) {
    auto subtract = [&](double& remainder, double power) {
        std::size_t count = 0;
        while (remainder >= power && count < static_cast<std::size_t>(base)) {
            remainder -= power;
            ++count;
        }
        return alphabet.at(count);
    };
    // Zero is one digit, the base's own zero; below 1 the text starts with a plain "0".
    int digits = number == 0 ? 1 : 0;
    while (number >= std::pow(base, digits)) ++digits;
    std::string text = digits == 0 ? "0" : "";
    double remainder = number;
    for (int exponent = digits - 1; exponent >= 0; --exponent) text += subtract(remainder, std::pow(base, exponent));
    if (remainder > tolerance) text += '.';
    for (int exponent = -1; remainder > tolerance; --exponent) text += subtract(remainder, std::pow(base, exponent));
    return text;
}

TEST(ConvertDec2Base, AnyNumberAsTheSubtractions) {
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-10, 38);
    const struct {
        std::int32_t base;
        std::string_view alphabet;
    } bases[] = {{10, "0123456789"}, {16, tavisk::kBase16Digits}, {30, tavisk::kBase30Digits}};
    for (const auto& [base, alphabet] : bases)
        for (int i = 0; i < 20000; ++i) {
            double number = mantissa(random) * std::pow(10.0, exponent(random));
            // Whole numbers above 2^53 as the generator meets them (digit strings read as numbers),
            // and numbers with a fraction.
            if (i % 2 == 0) number = std::floor(number);
            double tolerance = 1e-27;
            ASSERT_EQ(BaseConversion::ConvertDec2Base(number, base, -1, tolerance, 0),
                      bySubtraction(number, base, alphabet, 1e-27))
                << number << " in base " << base;
        }
}

// The word as the conversion writes it: the digits after "0." read as a number, to base 16 in
// groups of 8, the last 8 kept.
std::string wordAsConverted(double value, BaseConversion& conversion) {
    std::int32_t decimals = 0;
    double tolerance = 1e-27;
    std::int32_t group = 8;
    const std::string text = kv::numberText(value, '.');
    const double digits = kv::toDouble(std::string_view(text).substr(2));
    std::string word = tavisk::toText(conversion.ConvertBase(digits, 10, 16, decimals, tolerance, group));
    if (word.size() > 8) word.erase(0, word.size() - 8);
    return std::string(8 - word.size(), '0') + word;
}

TEST(DiehardWord, SameAsTheConversionForEveryValue) {
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string errorText;
    BaseConversion conversion(errorText);
    for (int i = 0; i < 100000; ++i) {
        // Every fifth value small enough for an exponent or for leading zeros after the point.
        const double value = i % 5 == 0 ? unit(random) * std::pow(10.0, -static_cast<int>(random() % 9)) : unit(random);
        if (value == 0) continue;
        ASSERT_EQ(tavisk::diehardWord(value, conversion), wordAsConverted(value, conversion)) << value;
    }
    EXPECT_EQ(errorText, "");
}

}  // namespace
