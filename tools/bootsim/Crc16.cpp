// SPDX-License-Identifier: MIT
#include "tools/bootsim/Crc16.h"

namespace bootsim {

// The byte is XORed into the low bits, then shifted out bit by bit, least significant first;
// whenever the bit shifted out is 1, the remainder is XORed with the reflected polynomial.
void Crc16::add(std::uint8_t byte) noexcept {
    unsigned crc = m_value ^ byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    m_value = static_cast<std::uint16_t>(crc);
}

void Crc16::add(std::string_view bytes) noexcept {
    for (char c : bytes) add(static_cast<std::uint8_t>(c));
}

// Starts from 0, so of("") returns 0.
std::uint16_t Crc16::of(std::string_view bytes) noexcept {
    Crc16 crc;
    crc.add(bytes);
    return crc.value();
}

}  // namespace bootsim
