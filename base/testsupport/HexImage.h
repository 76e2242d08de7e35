// SPDX-License-Identifier: MIT
#pragma once
// Intel HEX text for tests: `size` bytes of `fill` from address 0, 16 to a record, with an
// end-of-file record.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kvtest {

inline std::string hexImage(std::uint32_t size, std::uint8_t fill = 0x11) {
    std::string text;
    for (std::uint32_t address = 0; address < size; address += 16) {
        const std::uint32_t count = std::min<std::uint32_t>(16, size - address);
        unsigned sum = count + (address >> 8) + (address & 0xFF) + count * fill;
        char field[16];
        std::snprintf(field, sizeof field, ":%02X%04X00", count, address);
        text += field;
        std::snprintf(field, sizeof field, "%02X", fill);
        for (std::uint32_t i = 0; i < count; ++i) text += field;
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\r\n";
}

}  // namespace kvtest
