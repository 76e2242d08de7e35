// SPDX-License-Identifier: MIT
#include "random/NumberText.h"

#include "base/Failure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tavisk {

namespace {

void copyText(char* out, std::size_t& size, std::string_view text) noexcept {
    std::memcpy(out, text.data(), text.size());
    size = text.size();
}

using Wide = unsigned __int128;

constexpr std::uint64_t kLowest15Digits = 100000000000000;   // 10^14
constexpr std::uint64_t kBeyond15Digits = 1000000000000000;  // 10^15

// base^0 .. base^(Count - 1), looked up: a multiplying loop for every number text would cost as
// much as the division it prepares.
template <std::uint64_t Base, std::size_t Count>
constexpr std::array<std::uint64_t, Count> kPowers = [] {
    std::array<std::uint64_t, Count> powers{};
    std::uint64_t power = 1;
    for (std::size_t i = 0; i < Count; ++i, power *= Base) powers[i] = power;
    return powers;
}();
constexpr auto& kPowersOf10 = kPowers<10, 20>;  // up to 10^19
constexpr auto& kPowersOf5 = kPowers<5, 28>;    // up to 5^27

// 10^-5 .. 10^39 as doubles, for the first guess of a magnitude's decimal exponent. They need not
// be exact: the guess is checked by the division that follows it.
constexpr int kLowestGuessPower = -5;
const std::array<double, 45> kDoublePowersOf10 = [] {
    std::array<double, 45> powers{};
    for (std::size_t i = 0; i < powers.size(); ++i)
        powers[i] = std::pow(10.0, static_cast<int>(i) + kLowestGuessPower);
    return powers;
}();

constexpr std::array<double, 23> kExactPowersOf10 = [] {
    std::array<double, 23> powers{};
    double power = 1;
    for (std::size_t i = 0; i < powers.size(); ++i, power *= 10) powers[i] = power;
    return powers;
}();

// digits * 10^scale for 15 digits: the digits are exact in a double, and so are the powers of ten
// up to 10^22, so one multiplication or division rounds once, exactly as reading the text does.
// Nothing for larger scales.
std::optional<double> scaledDigits(std::uint64_t digits, int scale) {
    if (scale < -22 || scale > 22) return std::nullopt;
    const double power = kExactPowersOf10[static_cast<std::size_t>(scale < 0 ? -scale : scale)];
    return scale < 0 ? static_cast<double>(digits) / power : static_cast<double>(digits) * power;
}

// The decimal exponent of a positive normal double, or one less near a power of ten.
int decimalExponentGuess(double magnitude, int binaryExponent) {
    // floor(binaryExponent * log10(2)) by a fixed-point product, then one step up when the
    // magnitude has passed the next power of ten.
    int e = (binaryExponent * 1233) >> 12;
    const int next = e + 1 - kLowestGuessPower;
    if (next >= 0 && next < static_cast<int>(kDoublePowersOf10.size()) &&
        magnitude >= kDoublePowersOf10[static_cast<std::size_t>(next)])
        ++e;
    return e;
}

// numerator / (denominator * 2^shift) rounded to the nearest whole number, a half to even, as
// printf rounds the exact value of a double; `tooLarge` when the quotient has more than 15 digits.
std::uint64_t roundedQuotient(Wide numerator, std::uint64_t denominator, int shift, bool& tooLarge) {
    Wide quotient = numerator;
    Wide remainder = 0;
    Wide divisor = 1;
    if (denominator != 1) {
        quotient = numerator / denominator;
        remainder = numerator - quotient * denominator;
        divisor = denominator;
    }
    if (shift > 0) {
        remainder += (quotient & ((Wide{1} << shift) - 1)) * divisor;
        quotient >>= shift;
        divisor <<= shift;
    }
    const Wide rest = divisor - remainder;
    tooLarge = quotient >= kBeyond15Digits;
    if (remainder > rest || (remainder == rest && (quotient & 1) != 0)) ++quotient;
    return static_cast<std::uint64_t>(quotient);
}

// The 15 significant digits of a positive double, rounded from its exact value, as a whole number
// from 10^14 to 10^15 - 1, and the decimal exponent of the first one. The double is m * 2^q with a
// whole m below 2^53, so m * 2^q / 10^(e - 14) is a quotient of whole numbers in 128 bits for
// the magnitudes the generator meets (1E-05 to 1E+38); for others nothing.
bool roundedDigits(double magnitude, std::uint64_t& digits, int& decimalExponent) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biasedExponent = static_cast<int>(bits >> 52);
    if (biasedExponent == 0) return false;  // subnormal
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int q = biasedExponent - 1075;
    int e = decimalExponentGuess(magnitude, q + 52);
    for (int attempt = 0; attempt < 3; ++attempt, ++e) {
        const int s = 14 - e;  // the power of ten that scales the first digit to the 15th place
        Wide numerator = m;
        std::uint64_t denominator = 1;
        if (s >= 0) {
            if (s > 19) return false;
            numerator *= kPowersOf10[static_cast<std::size_t>(s)];
        } else {
            if (-s > 27) return false;
            denominator = kPowersOf5[static_cast<std::size_t>(-s)];
        }
        // Then by 2^q, and by 2^s's share of 10^-s when s < 0.
        const int shift = q + (s < 0 ? s : 0);
        if (shift >= 0) {
            if (shift > 60) return false;
            numerator <<= shift;
        } else if (-shift > (s < 0 ? 60 : 120)) {
            return false;
        }
        bool tooLarge = false;
        const std::uint64_t rounded = roundedQuotient(numerator, denominator, shift < 0 ? -shift : 0, tooLarge);
        if (tooLarge) continue;
        if (rounded < kLowest15Digits) return false;
        digits = rounded;
        decimalExponent = e;
        if (digits == kBeyond15Digits) {
            digits = kLowest15Digits;
            ++decimalExponent;
        }
        return true;
    }
    return false;
}

constexpr auto kDigitPairs = [] {
    std::array<std::array<char, 2>, 100> pairs{};
    for (std::size_t i = 0; i < 100; ++i) pairs[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
    return pairs;
}();

// %.15G's layout of the digits: trailing zeros dropped, plain from 1E-04 to below 1E+15, else
// one digit, the rest after the point and an exponent of at least two digits.
std::size_t layOut(char* out, bool negative, std::uint64_t digits, int exponent) {
    // In two halves of 32 bits, whose digits come out side by side, two at a time: the 7 digits
    // of the high half as 4 pairs with a leading zero, then the 8 of the low half.
    char pairs[16];
    auto high = static_cast<std::uint32_t>(digits / 100000000);
    auto low = static_cast<std::uint32_t>(digits % 100000000);
    for (int i = 14; i >= 8; i -= 2, low /= 100) std::memcpy(pairs + i, kDigitPairs[low % 100].data(), 2);
    for (int i = 6; i >= 0; i -= 2, high /= 100) std::memcpy(pairs + i, kDigitPairs[high % 100].data(), 2);
    const char* const significant = pairs + 1;
    int count = 15;
    while (count > 1 && significant[count - 1] == '0') --count;

    char* p = out;
    if (negative) *p++ = '-';
    if (exponent < -4 || exponent >= 15) {
        *p++ = significant[0];
        if (count > 1) {
            *p++ = '.';
            for (int i = 1; i < count; ++i) *p++ = significant[i];
        }
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int size = exponent < 0 ? -exponent : exponent;
        if (size >= 100) *p++ = static_cast<char>('0' + size / 100);
        *p++ = static_cast<char>('0' + size / 10 % 10);
        *p++ = static_cast<char>('0' + size % 10);
    } else if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) *p++ = significant[i];
        if (count > exponent + 1) {
            *p++ = '.';
            for (int i = exponent + 1; i < count; ++i) *p++ = significant[i];
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > exponent; --i) *p++ = '0';
        for (int i = 0; i < count; ++i) *p++ = significant[i];
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

NumberText::NumberText(double value) noexcept {
    std::uint64_t digits = 0;
    int exponent = 0;
    if (std::isnan(value)) {
        copyText(m_text, m_size, "NaN");
    } else if (std::isinf(value)) {
        copyText(m_text, m_size, value > 0 ? "Infinity" : "-Infinity");
    } else if (value == 0.0) {
        copyText(m_text, m_size, "0");
    } else if (roundedDigits(std::fabs(value), digits, exponent)) {
        m_size = layOut(m_text, value < 0, digits, exponent);
        m_digits = digits;
        m_scale = exponent - 14;
        m_negative = value < 0;
    } else {
        // Defined as printf's %.15g in the "C" locale, and exactly rounded like it.
        const auto result = std::to_chars(m_text, m_text + sizeof m_text, value, std::chars_format::general, 15);
        m_size = static_cast<std::size_t>(result.ptr - m_text);
        std::replace(m_text, m_text + m_size, 'e', 'E');
    }
}

double NumberText::value() const {
    if (m_text[0] == 'N' || m_text[m_size - 1] == 'y') kv::raise(kv::ErrTypeMismatch);
    if (m_digits != 0)
        if (const auto scaled = scaledDigits(m_digits, m_scale)) return m_negative ? -*scaled : *scaled;
    double number = 0;
    std::from_chars(m_text, m_text + m_size, number);
    return number;
}

double NumberText::roundedValue(double number) {
    std::uint64_t digits = 0;
    int exponent = 0;
    if (std::isfinite(number) && number != 0.0 && roundedDigits(std::fabs(number), digits, exponent)) {
        if (const auto scaled = scaledDigits(digits, exponent - 14)) return number < 0 ? -*scaled : *scaled;
    }
    return NumberText(number).value();
}

double DigitText::value() const noexcept {
    // Up to 18 digits the whole number is exact in 64 bits, up to 38 in 128, and its conversion
    // rounds once, to the nearest and a half to even, as reading the text does.
    if (m_size <= 18) {
        std::int64_t whole = 0;
        for (std::size_t i = 0; i < m_size; ++i) whole = whole * 10 + (m_text[i] - '0');
        return static_cast<double>(whole);
    }
    if (m_size <= 38) {
        unsigned __int128 whole = 0;
        for (std::size_t i = 0; i < m_size; ++i) whole = whole * 10 + static_cast<unsigned>(m_text[i] - '0');
        return static_cast<double>(whole);
    }
    double number = 0;
    std::from_chars(m_text, m_text + m_size, number);
    return number;
}

DigitText operator+(const DigitText& left, const DigitText& right) noexcept {
    DigitText joined;
    const std::size_t rightSize = std::min(right.m_size, DigitText::kCapacity - left.m_size);
    std::memcpy(joined.m_text, left.m_text, left.m_size);
    std::memcpy(joined.m_text + left.m_size, right.m_text, rightSize);
    joined.m_size = left.m_size + rightSize;
    return joined;
}

namespace {

enum class CharacterKind : std::uint8_t { Other, Digit, Dropped };

// Looked up rather than compared: the step sorts a few dozen characters of this kind every time.
constexpr auto kCharacterKinds = [] {
    std::array<CharacterKind, 256> kinds{};
    for (char c = '0'; c <= '9'; ++c) kinds[static_cast<unsigned char>(c)] = CharacterKind::Digit;
    for (const char c : {'.', ',', 'E', '-', '+'}) kinds[static_cast<unsigned char>(c)] = CharacterKind::Dropped;
    return kinds;
}();

}  // namespace

DigitText digitsOnly(std::string_view numberText) noexcept {
    DigitText digits;
    if (numberText.size() > DigitText::kCapacity + 8) {
        std::size_t size = 0;
        for (const char c : numberText) {
            const CharacterKind kind = kCharacterKinds[static_cast<unsigned char>(c)];
            if (kind == CharacterKind::Other) return DigitText();
            if (kind == CharacterKind::Digit) {
                if (size == DigitText::kCapacity) return DigitText();
                digits.m_text[size++] = c;
            }
        }
        if (size == 0) return DigitText();
        digits.m_size = size;
        return digits;
    }
    // Short texts, all number texts among them: every character is written and only digits
    // advance, which leaves no branch to mispredict.
    char buffer[DigitText::kCapacity + 8];
    std::size_t size = 0;
    for (const char c : numberText) {
        const CharacterKind kind = kCharacterKinds[static_cast<unsigned char>(c)];
        if (kind == CharacterKind::Other) return DigitText();
        buffer[size] = c;
        size += kind == CharacterKind::Digit;
    }
    if (size == 0 || size > DigitText::kCapacity) return DigitText();
    std::memcpy(digits.m_text, buffer, size);
    digits.m_size = size;
    return digits;
}

}  // namespace tavisk
