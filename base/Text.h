// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers shared by every layer. ASCII rules only: the texts they serve (keys, option
// names, hexadecimal digits, protocol replies) are ASCII, and byte text must pass unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// Space or tab.
constexpr bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// The value of one hexadecimal digit (either case), or -1 when `c` is none.
constexpr int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr char toLowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when they differ only in the case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;

// Text without leading and trailing blanks.
std::string_view trimBlanks(std::string_view text) noexcept;

// Up to `length` characters from `start`, counted from 0; shorter or empty past the end, never
// throwing.
constexpr std::string_view mid(std::string_view text, std::size_t start,
                               std::size_t length = std::string_view::npos) noexcept {
    if (start >= text.size()) return {};
    return text.substr(start, length);
}

// `value` as exactly `width` upper-case hexadecimal digits (leading zeros; higher digits dropped).
std::string hexDigits(std::uint32_t value, int width);

// Text made safe for a terminal: control bytes (C0, DEL, C1) and bytes that are no UTF-8 are
// written as \xNN, so a device, an argument or a stored record cannot send escape sequences to
// the user's screen.
std::string printable(std::string_view text);

// Every byte as two upper-case hexadecimal digits, joined by `separator` ("3A 91 5C").
std::string hexBytes(std::string_view bytes, std::string_view separator = " ");

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), 0 when there is
// none (a stray byte, an overlong form, a surrogate, past U+10FFFF, cut short) or `text` is empty.
std::size_t utf8SequenceLength(std::string_view text) noexcept;

}  // namespace kv
