// SPDX-License-Identifier: MIT
#pragma once
// CRC-16/ARC (polynomial 8005 reflected as A001, initial value 0, no final XOR): the check the
// bootloader keeps over every byte it receives.

#include <cstdint>
#include <string_view>

namespace bootsim {

class Crc16 {
public:
    void add(std::uint8_t byte) noexcept;
    void add(std::string_view bytes) noexcept;
    void reset() noexcept { m_value = 0; }
    std::uint16_t value() const noexcept { return m_value; }

    static std::uint16_t of(std::string_view bytes) noexcept;

private:
    std::uint16_t m_value = 0;
};

}  // namespace bootsim
