// SPDX-License-Identifier: MIT
#pragma once
// The parts the bootloader runs on: the one table that the engine, the job's fit check, the hints,
// the help texts and the completions read. Adding a part is one row here, one in bootsim's own
// model (kept apart on purpose as an independent check) and one test row.
// The bootloader's own section at the top of the flash is not known to the PC: an image that
// reaches into it passes the fit check and fails on the device.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

struct Device {
    std::int32_t signature;  // the three signature bytes as "RSI" reports them, read as one number
    std::string_view name;   // as the engine reports it ("ATMega16")
    std::uint32_t flashBytes;
    std::uint32_t eepromBytes;
};

std::span<const Device> knownDevices() noexcept;
// nullptr when no known part has that signature.
const Device* deviceBySignature(std::int32_t signature) noexcept;
// Any letter case; nullptr for a name that is not in the table.
const Device* deviceByName(std::string_view name) noexcept;
// "ATMega8, ATMega16, ATMega162, ATMega323"
std::string knownDeviceNames(std::string_view separator = ", ");

}  // namespace engine
