// SPDX-License-Identifier: MIT
#pragma once
// The microcontrollers the simulator can play, with the sizes a bootloader on them works with.

#include <cstdint>
#include <span>
#include <string_view>

namespace bootsim {

struct DeviceModel {
    std::string_view name;
    std::uint32_t signature;   // the three signature bytes read as one number
    std::uint32_t flashSize;   // bytes
    std::uint32_t eepromSize;  // bytes
    std::uint32_t pageSize;    // flash bytes written per page operation
    std::uint32_t bootSize;    // bytes at the top of flash that hold the bootloader itself
};

std::span<const DeviceModel> deviceModels() noexcept;

// Case-insensitive lookup by name ("ATMega16"); nullptr when unknown.
const DeviceModel* findDeviceModel(std::string_view name) noexcept;

}  // namespace bootsim
