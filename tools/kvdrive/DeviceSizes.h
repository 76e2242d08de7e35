// SPDX-License-Identifier: MIT
#pragma once
// The memories of the devices the bootloader reports, for checking an image before it is sent.
// The bootloader's own section at the top of the flash is not known to the PC: an image that
// reaches into it passes this check and fails on the device.

#include <cstdint>
#include <string>
#include <string_view>

namespace kvdrive {

struct DeviceSizes {
    std::string_view name;  // as the engine reports it
    std::uint32_t flashBytes;
    std::uint32_t eepromBytes;
};

// Any letter case; nullptr for a name that is not one of the four.
const DeviceSizes* findDeviceSizes(std::string_view name);
// "ATMega8, ATMega16, ATMega162, ATMega323"
std::string knownDeviceNames();

}  // namespace kvdrive
