// SPDX-License-Identifier: MIT
// How a serial number is written into an EEPROM image.

#include "korvid/records/Records.h"

#include <algorithm>
#include <charconv>

namespace records {

// The Ascii width is the digit count, which serialFormatOf keeps between 1 and 18. The final
// return is reached only for a kind outside the enum.
std::size_t SerialFormat::width() const noexcept {
    switch (kind) {
        case Kind::U16Le:
            return 2;
        case Kind::U32Le:
        case Kind::U32Be:
            return 4;
        case Kind::Ascii:
            return static_cast<std::size_t>(digits);
    }
    return 0;
}

// Gives back exactly the text that serialFormatOf accepts, so the two convert back and forth.
std::string SerialFormat::name() const {
    switch (kind) {
        case Kind::U16Le:
            return "u16le";
        case Kind::U32Le:
            return "u32le";
        case Kind::U32Be:
            return "u32be";
        case Kind::Ascii:
            return "ascii:" + std::to_string(digits);
    }
    return "";
}

// Matching is exact and case-sensitive: "U32LE" or " u32le" is rejected.
std::optional<SerialFormat> serialFormatOf(std::string_view text) {
    if (text == "u16le") return SerialFormat{SerialFormat::Kind::U16Le};
    if (text == "u32le") return SerialFormat{SerialFormat::Kind::U32Le};
    if (text == "u32be") return SerialFormat{SerialFormat::Kind::U32Be};
    if (!text.starts_with("ascii:")) return std::nullopt;
    const std::string_view count = text.substr(6);
    int digits = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), digits);
    // from_chars refuses a leading '+' or blank, and the end check refuses trailing text such as
    // "ascii:8x".
    if (count.empty() || error != std::errc() || end != count.data() + count.size() || digits < 1 || digits > 18)
        return std::nullopt;
    return SerialFormat{SerialFormat::Kind::Ascii, digits};
}

std::optional<std::string> serialBytes(std::int64_t number, const SerialFormat& format) {
    if (number < 0) return std::nullopt;
    const auto value = static_cast<std::uint64_t>(number);
    std::string bytes;
    switch (format.kind) {
        case SerialFormat::Kind::U16Le:
        case SerialFormat::Kind::U32Le:
        case SerialFormat::Kind::U32Be: {
            const std::size_t width = format.width();
            // A width of 2 or 4 bytes keeps the shift below 64. For example, 70000 >> 16 is 1, so
            // 70000 does not fit u16le.
            if (value >> (8 * width) != 0) return std::nullopt;
            // The low byte comes first: 0x01020304 gives 04 03 02 01, and the reversal turns that
            // into 01 02 03 04 for u32be.
            for (std::size_t i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
            if (format.kind == SerialFormat::Kind::U32Be) std::reverse(bytes.begin(), bytes.end());
            return bytes;
        }
        case SerialFormat::Kind::Ascii: {
            bytes = std::to_string(value);
            const auto digits = static_cast<std::size_t>(format.digits);
            if (bytes.size() > digits) return std::nullopt;
            // The number is zero-padded on the left: 42 in ascii:5 gives "00042", while 123456 in
            // ascii:5 returns nullopt at the check above.
            return std::string(digits - bytes.size(), '0') + bytes;
        }
    }
    return std::nullopt;
}

}  // namespace records
