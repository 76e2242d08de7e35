// SPDX-License-Identifier: MIT
#pragma once
// clsCRC: CRC-16/ARC of a whole byte text, as four upper-case hexadecimal digits. A stand-alone
// utility; the session keeps its own running CRC (clsKorvid).

#include <cstdint>
#include <string>

class clsCRC {
public:
    // The CRC of every byte of the text, e.g. "BB3D" for "123456789" and "0000" for "".
    std::string Calculate(const std::string& sMessage) const;

    // The byte-wise table: entry i is the register after the single byte i from 0.
    static std::int16_t tableEntry(std::uint8_t index) noexcept;

    // The 16-bit pattern of v shifted right by 8 with zeros coming in (0 to 255).
    static std::int16_t uiShiftRightBy8(const std::int16_t& v) noexcept;
};
