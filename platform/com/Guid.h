// SPDX-License-Identifier: MIT
#pragma once
// 128-bit identifiers of classes, interfaces and libraries, in the usual 8-4-4-4-12 text form.
// The layout (32-bit, two 16-bit, eight bytes) is part of the binary interface: it is what a
// plain C client passes by pointer.

#include "base/Text.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace com {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, either case); nullopt when
// the text is anything else.
constexpr std::optional<Guid> parseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    std::uint8_t bytes[16]{};
    int count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = kv::hexDigitValue(text[i]);
        int low = i + 1 < text.size() ? kv::hexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0 || i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23) return std::nullopt;
        bytes[count++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    if (count != 16) return std::nullopt;
    Guid g;
    g.data1 =
        (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

// For identifiers written in source: a malformed literal is a compile-time error.
consteval Guid guid(std::string_view text) {
    auto parsed = parseGuid(text);
    if (!parsed) throw "malformed GUID literal";
    return *parsed;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string toString(const Guid& id);

inline constexpr Guid kNullGuid{};

}  // namespace com

template <>
struct std::hash<com::Guid> {
    std::size_t operator()(const com::Guid& id) const noexcept {
        std::uint64_t a = (std::uint64_t{id.data1} << 32) | (std::uint64_t{id.data2} << 16) | id.data3;
        std::uint64_t b = 0;
        for (auto byte : id.data4) b = (b << 8) | byte;
        return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
