// SPDX-License-Identifier: MIT
#pragma once
// Building the PC's byte stream in tests, written apart from the device's code so that a shared
// mistake cannot hide.

#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

namespace bootsim::test {

// Data bytes as they go on the wire: every A5 followed by 00.
inline std::string escaped(std::string_view data) {
    std::string out;
    for (char c : data) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == 0xA5) out.push_back('\0');
    }
    return out;
}

inline const std::string kEndMark("\xA5\xFF", 2);

// CRC-16/ARC, table-driven (the device computes it bit by bit).
inline std::uint16_t arcCrc(std::string_view bytes) {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = i;
            for (int k = 0; k < 8; ++k) r = (r >> 1) ^ ((r & 1u) ? 0xA001u : 0u);
            t[i] = static_cast<std::uint16_t>(r);
        }
        return t;
    }();
    unsigned crc = 0;
    for (char c : bytes) crc = (crc >> 8) ^ table[(crc ^ static_cast<unsigned char>(c)) & 0xFFu];
    return static_cast<std::uint16_t>(crc);
}

inline std::string crcReply(std::string_view bytes) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04Xa", arcCrc(bytes));
    return buffer;
}

// An image whose bytes vary with the address and include A5 now and then.
inline std::string pattern(std::size_t size, std::uint32_t start = 0) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(i);
        out.push_back(static_cast<char>(address % 7 == 3 ? 0xA5 : (address * 37 + 11) & 0xFF));
    }
    return out;
}

}  // namespace bootsim::test
