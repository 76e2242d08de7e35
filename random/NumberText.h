// SPDX-License-Identifier: MIT
#pragma once
// Number texts and digit strings in fixed buffers, for the generator step: it formats, cuts and
// reads back a handful of short numbers per step, and none of those texts ever leaves it.
//
// NumberText writes what kv::numberText writes (at most 15 significant digits, an exponent such
// as "1.2E+20" or "3E-05" for very large or small magnitudes) but always with "." and without
// the locale: every text formed here loses its separator before anything reads it back.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavisk {

class NumberText {
public:
    explicit NumberText(double value) noexcept;

    std::string_view view() const noexcept { return {m_text, m_size}; }
    // From the 0-based position on; empty past the end.
    std::string_view from(std::size_t start) const noexcept { return view().substr(start < m_size ? start : m_size); }
    // The value the text stands for: the number rounded to 15 significant digits. Raises a type
    // mismatch for NaN and the infinities, as reading their texts back would.
    double value() const;
    // NumberText(number).value() without writing the text, for a step that needs only the value.
    static double roundedValue(double number);

private:
    char m_text[32];
    std::size_t m_size = 0;
    // The 15 rounded digits as a whole number and the power of ten they are scaled by, when the
    // text was made from them; m_digits 0 otherwise.
    std::uint64_t m_digits = 0;
    int m_scale = 0;
    bool m_negative = false;
};

// A short string of decimal digits, never empty. The capacity holds the digits of two number
// texts (at most 17 each) with room to spare.
class DigitText {
public:
    static constexpr std::size_t kCapacity = 64;

    DigitText() noexcept : m_size(1) { m_text[0] = '0'; }

    std::string_view view() const noexcept { return {m_text, m_size}; }
    // As kv::mid: from the 0-based start, at most `length` characters.
    std::string_view mid(std::size_t start, std::size_t length = kCapacity) const noexcept {
        return view().substr(start < m_size ? start : m_size, length);
    }
    // The first `count` digits (all of them when there are fewer); "0" for none.
    DigitText first(std::size_t count) const noexcept {
        if (count == 0) return DigitText();
        DigitText digits = *this;
        if (count < m_size) digits.m_size = count;
        return digits;
    }
    // The digits read as a number, correctly rounded like any decimal text.
    double value() const noexcept;

    friend DigitText operator+(const DigitText& left, const DigitText& right) noexcept;

private:
    friend DigitText digitsOnly(std::string_view numberText) noexcept;

    char m_text[kCapacity];
    std::size_t m_size;
};

// The digits of a number text: ".", ",", "E", "-" and "+" dropped. "0" when no digits remain or
// the text is not a number at all (NaN, infinities). Meant for number texts and digit strings
// only (a general text would need kv::parseNumber's judgement of what remains); more digits than
// the capacity also give "0".
DigitText digitsOnly(std::string_view numberText) noexcept;

}  // namespace tavisk
