// SPDX-License-Identifier: MIT
#pragma once
// Number and text conversions shared by the whole system. One place decides what counts as a
// number; nobody else calls std::stoi or atof.
//
// Rules, as the program's stored files and callers rely on them:
// - A number text may have blanks (space, tab) around it, one sign, digits with at most one
//   decimal point ('.' or the locale's separator), and an exponent (E or D, optional sign).
//   "&H" followed by up to 8 hexadecimal digits is a hexadecimal literal: up to 4 digits read as a
//   16-bit value and 5 to 8 digits as a 32-bit value, both two's complement ("&HFFFF" is -1).
//   Anything else raises ErrTypeMismatch.
// - Conversions to whole numbers round to the nearest value with halves to even and raise
//   ErrOverflow outside the type's range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double roundHalfEven(double value) noexcept;

std::int16_t toInt16(double value);
std::int32_t toInt32(double value);

// Parses a number text by the rules above; nullopt when it is not one.
std::optional<double> parseNumber(std::string_view text) noexcept;

// Like parseNumber, raising ErrTypeMismatch when the text is not a number.
double toDouble(std::string_view text);
std::int16_t toInt16(std::string_view text);
std::int32_t toInt32(std::string_view text);

// Reads hexadecimal digits (no prefix, no blanks) as an unsigned value. Empty text or a
// non-digit raises ErrTypeMismatch; a value above FFFFFFFF raises ErrOverflow.
std::uint32_t hexToUnsigned(std::string_view digits);

// Upper-case hexadecimal digits without leading zeros ("0" for 0).
std::string toHex(std::uint32_t value);

// The decimal separator of the user's locale (LC_NUMERIC), '.' when the locale has none.
char localeDecimalSeparator() noexcept;

// A double as text with at most 15 significant digits: plain form for decimal exponents from
// -4 to 14, else mantissa and exponent ("1.2E+20", "3E-05"); no trailing zeros; values below 1
// keep their leading "0" ("0.25"). The separator defaults to the locale's.
std::string numberText(double value, char separator = localeDecimalSeparator());

// A double in a fixed-point pattern of zeros: "0" or "0.0", "0.00", ... (digits after the point).
// Halves round away from zero on the decimal value, as a person reading the number expects.
std::string formatFixed(double value, std::string_view pattern, char separator = localeDecimalSeparator());

}  // namespace kv
