// SPDX-License-Identifier: MIT
#include "base/Convert.h"

#include "base/Failure.h"
#include "base/Text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {

// Takes the digits after "&H"; 8 digits fit 32 bits, so the accumulation cannot overflow. Up to 4
// digits read as int16 ("FFFF" gives -1) and 5 to 8 as int32, so "0FFFF" stays 65535.
std::optional<double> parseHexLiteral(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        int d = hexDigitValue(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    if (digits.size() <= 4) return static_cast<double>(static_cast<std::int16_t>(value));
    return static_cast<double>(static_cast<std::int32_t>(value));
}

}  // namespace

// Works from the floor so negative halves round the same way: -2.5 has floor -3 and difference
// 0.5, fmod(-3, 2) is -1, not 0, so the result is -2. NaN and infinities pass through unchanged.
double roundHalfEven(double value) noexcept {
    if (!std::isfinite(value)) return value;
    double floor = std::floor(value);
    double diff = value - floor;
    if (diff < 0.5) return floor;
    if (diff > 0.5) return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

std::int16_t toInt16(double value) {
    double rounded = roundHalfEven(value);
    // The negated test also rejects NaN, whose comparisons are all false, and infinities. 32767.5
    // rounds to 32768 and overflows; 32766.5 rounds to 32766.
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) raise(ErrOverflow);
    return static_cast<std::int16_t>(rounded);
}

std::int32_t toInt32(double value) {
    double rounded = roundHalfEven(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) raise(ErrOverflow);
    return static_cast<std::int32_t>(rounded);
}

std::optional<double> parseNumber(std::string_view text) noexcept {
    text = trimBlanks(text);
    if (text.size() >= 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h'))
        return parseHexLiteral(text.substr(2));

    // Normalise into a plain buffer: sign, digits, one point, exponent.
    std::string buffer;
    buffer.reserve(text.size());
    // Either '.' or this separator counts as the point, but only once: "1.2.3" stops at the second
    // point and fails the end check.
    const char localeSeparator = localeDecimalSeparator();
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) buffer.push_back(text[i++]);
    std::size_t mantissaDigits = 0;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            buffer.push_back(c);
            ++mantissaDigits;
        } else if ((c == '.' || c == localeSeparator) && !seenPoint) {
            seenPoint = true;
            buffer.push_back('.');
        } else {
            break;
        }
    }
    // A lone sign or point has no digits and is rejected; "5." and ".5" pass.
    if (mantissaDigits == 0) return std::nullopt;
    // D is taken as an exponent letter like E and written as 'e', so "1D3" becomes "1e3", 1000; a
    // letter without exponent digits, as in "1E+", rejects.
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        buffer.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) buffer.push_back(text[i++]);
        std::size_t exponentDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits) buffer.push_back(text[i]);
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars is locale-independent and takes no '+'.
    const char* first = buffer.data();
    const char* last = buffer.data() + buffer.size();
    // from_chars takes no leading '+', so it is skipped while a '-' stays. Out-of-range text such
    // as "1E400" makes from_chars report an error and is rejected.
    if (*first == '+') ++first;
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

double toDouble(std::string_view text) {
    auto value = parseNumber(text);
    if (!value) raise(ErrTypeMismatch);
    return *value;
}

std::int16_t toInt16(std::string_view text) { return toInt16(toDouble(text)); }
std::int32_t toInt32(std::string_view text) { return toInt32(toDouble(text)); }

// Accumulates in 64 bits and checks after every digit, so any number of leading zeros is allowed:
// "000000001" is 1, while "100000000" overflows at its ninth digit.
std::uint32_t hexToUnsigned(std::string_view digits) {
    if (digits.empty()) raise(ErrTypeMismatch);
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = hexDigitValue(c);
        if (d < 0) raise(ErrTypeMismatch);
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFull) raise(ErrOverflow);
    }
    return static_cast<std::uint32_t>(value);
}

std::string toHex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

char localeDecimalSeparator() noexcept {
    const std::lconv* conv = std::localeconv();
    // A multi-character separator does not fit one char, so it falls back to '.' like an empty
    // one.
    if (conv && conv->decimal_point && conv->decimal_point[0] && !conv->decimal_point[1]) return conv->decimal_point[0];
    return '.';
}

namespace {

// Replaces the C locale's '.' by the wanted separator. snprintf follows LC_NUMERIC too, so both
// '.' and the current locale's separator are taken as "the point".
std::string withSeparator(std::string text, char separator) {
    const char current = localeDecimalSeparator();
    for (char& c : text)
        if (c == '.' || c == current) {
            c = separator;
            break;
        }
    return text;
}

}  // namespace

std::string numberText(double value, char separator) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0) return "0";
    char buffer[48];
    // %.15G drops trailing zeros, so 0.1 + 0.2 prints "0.3" rather than its stored
    // 0.30000000000000004.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return withSeparator(buffer, separator);
}

std::string formatFixed(double value, std::string_view pattern, char separator) {
    // The count of characters after the first '.' sets the decimals: "0.00" gives 2, "0" gives 0.
    int decimals = 0;
    if (auto point = pattern.find('.'); point != std::string_view::npos)
        decimals = static_cast<int>(pattern.size() - point - 1);
    // Round on the 15-digit decimal value so that 0.25 -> "0.3" as written, not as stored in binary.
    double scale = std::pow(10.0, decimals);
    char digits[48];
    // For 1.005 with "0.00", value * scale is 100.49999999999999; printed with 15 significant
    // digits it reads back as 100.5, which rounds to 101 and gives "1.01".
    std::snprintf(digits, sizeof digits, "%.14e", value * scale);
    double scaled = std::strtod(digits, nullptr);
    double rounded = std::round(scaled) / scale;
    if (rounded == 0.0) rounded = 0.0;  // no "-0.0"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
    return withSeparator(buffer, separator);
}

}  // namespace kv
