// SPDX-License-Identifier: MIT
#include "korvid/engine/clsCRC.h"

#include "base/Convert.h"
#include "base/Text.h"
#include "base/Failure.h"

#include <array>

namespace {

// Table-driven: one lookup per byte instead of eight shift steps. The table is generated from the
// polynomial at compile time rather than carried as 256 literals, so it cannot hold a typo; the
// tests pin known entries and the check value.
constexpr std::array<std::int16_t, 256> makeTable() {
    std::array<std::int16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t reg = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(reg >> 1);
        table[i] = static_cast<std::int16_t>(reg);
    }
    return table;
}

constexpr auto kTable = makeTable();
static_assert(static_cast<std::uint16_t>(kTable[1]) == 0xC0C1);
static_assert(static_cast<std::uint16_t>(kTable[128]) == 0xA001);
static_assert(static_cast<std::uint16_t>(kTable[255]) == 0x4040);

}  // namespace

std::int16_t clsCRC::tableEntry(std::uint8_t index) noexcept { return kTable[index]; }

std::int16_t clsCRC::uiShiftRightBy8(const std::int16_t& v) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) >> 8);
}

std::string clsCRC::Calculate(const std::string& sMessage) const {
    std::int16_t reg = 0;
    for (const char ch : sMessage) {
        const auto index =
            static_cast<std::uint8_t>((static_cast<std::uint8_t>(ch) ^ static_cast<std::uint16_t>(reg)) & 0xFF);
        reg = static_cast<std::int16_t>(uiShiftRightBy8(reg) ^ kTable[index]);
    }
    return kv::hexDigits(static_cast<std::uint16_t>(reg), 4);
}
