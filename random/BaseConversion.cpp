// SPDX-License-Identifier: MIT
#include "random/BaseConversion.h"

#include "base/Convert.h"
#include "base/Failure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <exception>
#include <optional>

namespace tavisk {

namespace {

[[noreturn]] void raiseIn(std::string_view procedure, std::string description) {
    kv::raise(kv::ErrTypeMismatch, std::move(description), std::string(procedure));
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// base^exponent. The generator converts millions of numbers to bases 16 and 30, so their powers
// are looked up; the table holds std::pow's own values, so results are the same either way.
// Filled when the library loads, so that a look-up needs no first-use check.
constexpr int kPowerRange = 80;
using PowerTable = std::array<double, 2 * kPowerRange + 1>;
PowerTable powerTable(double base) {
    PowerTable powers;
    for (int e = -kPowerRange; e <= kPowerRange; ++e) powers[static_cast<std::size_t>(e + kPowerRange)] = std::pow(base, e);
    return powers;
}
const PowerTable kPowersOf16 = powerTable(16);
const PowerTable kPowersOf30 = powerTable(30);

inline double powerOf(std::int32_t base, int exponent) {
    if (exponent >= -kPowerRange && exponent <= kPowerRange) {
        if (base == 16) return kPowersOf16[static_cast<std::size_t>(exponent + kPowerRange)];
        if (base == 30) return kPowersOf30[static_cast<std::size_t>(exponent + kPowerRange)];
    }
    return std::pow(static_cast<double>(base), exponent);
}

// Integer digits of a number >= 1. The logarithm alone can land just below a whole number for an
// exact power (ln 900 / ln 30 = 1.9999...), which would ask for one digit too few and make the
// leading digit equal to the base; checking against the powers themselves keeps the count right.
//
// For a number >= 1 the count is thus the one n with base^(n-1) <= number < base^n, whatever the
// first guess; the binary exponent gives one as good as the logarithm without computing it.
int integerDigitCount(double number, std::int32_t base) {
    if (number == 0) return 1;
    if (number >= 1) {
        const double bitsPerDigit = base == 16 ? 4.0 : base == 30 ? 4.906890595608519 : std::log2(base);
        int n = static_cast<int>((std::ilogb(number) + 1) / bitsPerDigit);
        while (powerOf(base, n) <= number) ++n;
        while (n > 1 && powerOf(base, n - 1) > number) --n;
        return n;
    }
    return static_cast<int>(std::floor(std::log(number) / std::log(static_cast<double>(base)))) + 1;
}

// Subtracts base^exponent from the remainder as often as it fits and returns the count. The count
// stops at the base, which ConvertDigit refuses, so rounding can never make this loop run away.
//
// When the power is a whole multiple of the remainder's unit in the last place, every difference
// remainder - k * power down to 0 is a double itself, so no subtraction rounds: one division
// (checked exactly both ways) then gives the same count and remainder as the subtractions. That
// holds for all whole numbers below 2^53 and for the exact powers of 30 (up to 30^13) above it.
struct Digit {
    std::int32_t value;
    double remainder;
};
bool isExactWhole(double number) {
    constexpr double kExactLimit = 9007199254740992.0;  // 2^53
    return number < kExactLimit && number == std::floor(number);
}
bool subtractionsAreExact(double remainder, double power) {
    const auto remainderBits = std::bit_cast<std::uint64_t>(remainder);
    const auto powerBits = std::bit_cast<std::uint64_t>(power);
    const int remainderExponent = static_cast<int>(remainderBits >> 52);
    const int powerExponent = static_cast<int>(powerBits >> 52);
    // Positive normal numbers only; zeros and subnormals take the subtractions.
    if (remainderExponent == 0 || powerExponent == 0 || remainderExponent >= 0x7FF || powerExponent >= 0x7FF)
        return false;
    const std::uint64_t powerMantissa = (powerBits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // The power's lowest set bit is 2^(powerExponent + trailing zeros), the remainder's unit 2^remainderExponent
    // (both less the same bias and 52).
    return remainderExponent <= powerExponent + std::countr_zero(powerMantissa);
}
Digit takeDigit(double remainder, std::int32_t base, int exponent) {
    const double power = powerOf(base, exponent);
    if (remainder < power) return {0, remainder};
    if (subtractionsAreExact(remainder, power)) {
        double quotient = std::floor(remainder / power);
        if (quotient > base) quotient = base;
        // remainder - k * power is exact for the k around the quotient, so fma's sign is the truth.
        while (quotient > 0 && std::fma(-quotient, power, remainder) < 0) --quotient;
        while (quotient < base && std::fma(-(quotient + 1), power, remainder) >= 0) ++quotient;
        return {static_cast<std::int32_t>(quotient), std::fma(-quotient, power, remainder)};
    }
    std::int32_t count = 0;
    while (remainder >= power && count < base) {
        remainder -= power;
        ++count;
    }
    return {count, remainder};
}
// The last `count` digits of a whole number, leading zeros included, as the exact division above
// would give them one by one; a number that needs more digits makes the first one reach the base,
// which is refused. The divisions by a constant base compile to multiplications.
template <std::uint64_t Base>
void appendWholeDigits(std::string& text, std::uint64_t number, int count, std::string_view alphabet) {
    char digits[64];
    int size = 0;
    for (; number != 0; number /= Base) digits[size++] = alphabet[number % Base];
    if (size > count) BaseConversion::ConvertDigit(static_cast<std::int32_t>(Base), static_cast<std::int32_t>(Base));
    text.append(static_cast<std::size_t>(count - size), alphabet[0]);
    while (size > 0) text += digits[--size];
}

// False for the bases without a fast form; the caller then goes digit by digit.
bool appendWholeDigits(std::string& text, double number, std::int32_t base, int count) {
    const auto whole = static_cast<std::uint64_t>(number);
    switch (base) {
        case 10:
            appendWholeDigits<10>(text, whole, count, "0123456789");
            return true;
        case 16:
            appendWholeDigits<16>(text, whole, count, kBase16Digits);
            return true;
        case 30:
            appendWholeDigits<30>(text, whole, count, kBase30Digits);
            return true;
        default:
            return false;
    }
}

// Looked up rather than compared: digits and letters alternate at random in a digest, which no
// branch predicts.
constexpr auto kUpperHexDigits = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 16; ++i)
        values[static_cast<unsigned char>(kBase16Digits[static_cast<std::size_t>(i)])] = static_cast<std::int8_t>(i);
    return values;
}();

int upperHexDigit(char c) { return kUpperHexDigits[static_cast<unsigned char>(c)]; }

// The value of a text of upper-case hexadecimal digits alone, such as a digest, exactly as
// ConvertBase2Dec's value * 16 + digit in doubles makes it, only with shorter chains of dependent
// steps: below 2^53 every step is exact, so 64-bit integers do the same; from 2^53 on a digit
// (at most 15, less than half a unit in the last place of value * 16) no longer changes the
// double, so the rest is a scaling by 16 per digit. Nothing for any other text.
std::optional<double> hexDigitsValue(std::string_view text) {
    constexpr std::uint64_t kLastExactStep = std::uint64_t{1} << 49;
    constexpr double kExactLimit = 9007199254740992.0;  // 2^53
    int invalid = 0;
    for (const char c : text) invalid |= upperHexDigit(c);
    if (invalid < 0) return std::nullopt;

    std::size_t i = 0;
    std::uint64_t whole = 0;
    for (; i < text.size() && whole < kLastExactStep; ++i)
        whole = whole * 16 + static_cast<std::uint64_t>(upperHexDigit(text[i]));
    double value = static_cast<double>(whole);
    for (; i < text.size() && value < kExactLimit; ++i) value = value * 16 + upperHexDigit(text[i]);
    const std::size_t scaledDigits = text.size() - i;
    return scaledDigits == 0 ? value
                             : std::ldexp(value, static_cast<int>(std::min<std::size_t>(scaledDigits, 1024) * 4));
}

}  // namespace

std::string toText(const BaseValue& value) {
    if (const double* number = std::get_if<double>(&value)) return kv::numberText(*number);
    return std::get<std::string>(value);
}

void BaseConversion::noteFailure() noexcept {
    try {
        m_errorText += kv::describe(std::current_exception()).description;
        m_errorText += ". ";
    } catch (...) {
        // Out of memory while recording a failure: the result 0 still tells the caller.
    }
}

BaseValue BaseConversion::ConvertBase(const BaseValue& number, std::int32_t fromBase, std::int32_t toBase,
                                      std::int32_t& decimals, double& tolerance, std::int32_t& group) {
    try {
        double value = 0;
        if (fromBase != 10) {
            value = ConvertBase2Dec(upperCase(toText(number)), fromBase);
        } else if (const double* direct = std::get_if<double>(&number)) {
            value = *direct;
        } else if (auto parsed = kv::parseNumber(std::get<std::string>(number))) {
            value = *parsed;
        } else {
            raiseIn("ConvertBase", std::get<std::string>(number) + " Not a decimal number");
        }
        if (toBase == 10) return value;
        return ConvertDec2Base(value, toBase, decimals, tolerance, group);
    } catch (...) {
        noteFailure();
        return 0.0;
    }
}

double BaseConversion::ConvertBase2Dec(std::string_view text, std::int32_t base) {
    try {
        if (base < 2) raiseIn("ConvertBase2Dec", "Invalid Base");
        if (base == 16)
            if (const auto value = hexDigitsValue(text)) return *value;
        double value = 0;
        double sign = 1;
        double scale = 0;
        bool seenPoint = false;
        for (char c : text) {
            if (c == '.') {
                if (seenPoint) raiseIn("ConvertBase2Dec", "More than one decimal point");
                seenPoint = true;
                scale = 1;
            } else if (c == '-') {
                if (value != 0 || seenPoint) raiseIn("ConvertBase2Dec", "Invalid negation");
                sign = -sign;
            } else {
                const std::int32_t digit = DeconvertDigit(c, base);
                scale *= base;
                value = value * base + digit;
            }
        }
        return scale < 2 ? sign * value : sign * value / scale;
    } catch (...) {
        noteFailure();
        return 0;
    }
}

void BaseConversion::appendConverted(std::string& text, double value, std::int32_t toBase, std::int32_t& decimals,
                                     double& tolerance, std::int32_t& group) {
    const std::size_t start = text.size();
    try {
        appendDec2Base(text, value, toBase, decimals, tolerance, group);
    } catch (...) {
        text.resize(start);
        noteFailure();
        text += '0';
    }
}

std::string BaseConversion::ConvertDec2Base(double number, std::int32_t base, std::int32_t decimals, double& tolerance,
                                            std::int32_t group) {
    std::string text;
    appendDec2Base(text, number, base, decimals, tolerance, group);
    return text;
}

void BaseConversion::appendDec2Base(std::string& text, double number, std::int32_t base, std::int32_t decimals,
                                    double& tolerance, std::int32_t group) {
    // Infinity and NaN would make the digit count unbounded.
    if (!std::isfinite(number)) raiseIn("ConvertDec2Base", "Number must be decimal");
    if (base < 2) raiseIn("ConvertDec2Base", "Invalid base");
    tolerance = std::fabs(tolerance);

    if (number < 0) {
        text += '-';
        number = -number;
    }

    int n = integerDigitCount(number, base);
    if (group > 1) {
        const int rest = n % group;
        if (rest != 0) n += rest > 0 ? group - rest : -rest;
    }

    int exponent = 0;
    double remainder = number;
    if (n > 0) {
        for (exponent = n - 1; exponent >= 0; --exponent) {
            if (isExactWhole(remainder) && appendWholeDigits(text, remainder, base, exponent + 1)) {
                remainder = 0;
                break;
            }
            const Digit digit = takeDigit(remainder, base, exponent);
            remainder = digit.remainder;
            text += digitCharacter(digit.value, base);
        }
        exponent = 0;
    } else {
        text += '0';
    }

    if (remainder > tolerance && ((decimals == -1 && tolerance > 0) || decimals > 0)) {
        text += '.';
        int written = 0;
        while (remainder > tolerance && (decimals == -1 || written < decimals)) {
            --exponent;
            const Digit digit = takeDigit(remainder, base, exponent);
            remainder = digit.remainder;
            text += digitCharacter(digit.value, base);
            ++written;
        }
    }
}

std::string BaseConversion::ConvertDigit(std::int32_t value, std::int32_t base) {
    return std::string(1, digitCharacter(value, base));
}

char BaseConversion::digitCharacter(std::int32_t value, std::int32_t base) {
    if (value >= base || value < 0) raiseIn("ConvertDigit", "Invalid digit for base");
    switch (base) {
        case 10:
            return static_cast<char>('0' + value);
        case 16:
            return kBase16Digits[static_cast<std::size_t>(value)];
        case 30:
            return kBase30Digits[static_cast<std::size_t>(value)];
        default:
            raiseIn("ConvertDigit", "Unknown base");
    }
}

std::int32_t BaseConversion::DeconvertDigit(char digit, std::int32_t base) {
    switch (base) {
        case 16: {
            const auto position = kBase16Digits.find(digit);
            if (position == std::string_view::npos) raiseIn("DeconvertDigit", "Invalid digit for Hex base");
            return static_cast<std::int32_t>(position);
        }
        case 30: {
            const auto position = kBase30Digits.find(digit);
            return position == std::string_view::npos ? 0 : static_cast<std::int32_t>(position);
        }
        case 10: {
            const auto value = kv::parseNumber(std::string_view(&digit, 1));
            if (!value) raiseIn("DeconvertDigit", "Invalid character");
            if (*value >= 10) raiseIn("DeconvertDigit", "Invalid digit for " + std::to_string(base) + "base");
            return static_cast<std::int32_t>(*value);
        }
        default:
            raiseIn("DeconvertDigit", "Unknown base");
    }
}

}  // namespace tavisk
