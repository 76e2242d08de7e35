// SPDX-License-Identifier: MIT
#include "korvid/engine/Devices.h"

#include "base/Text.h"

namespace engine {

namespace {

// Lookups scan this table in order and return the first match, so a duplicated signature or name
// would hide the later row. knownDeviceNames lists rows in this order.
constexpr Device kDevices[] = {
    {0x1E9307, "ATMega8", 8 * 1024, 512},
    {0x1E9403, "ATMega16", 16 * 1024, 512},
    {0x1E9404, "ATMega162", 16 * 1024, 512},
    {0x1E9501, "ATMega323", 32 * 1024, 1024},
};

}  // namespace

std::span<const Device> knownDevices() noexcept { return kDevices; }

const Device* deviceBySignature(std::int32_t signature) noexcept {
    for (const Device& device : kDevices)
        if (device.signature == signature) return &device;
    return nullptr;
}

const Device* deviceByName(std::string_view name) noexcept {
    for (const Device& device : kDevices)
        if (kv::equalsIgnoreCase(device.name, name)) return &device;
    return nullptr;
}

// The separator goes only between names, so the result has no leading or trailing separator.
std::string knownDeviceNames(std::string_view separator) {
    std::string names;
    for (const Device& device : kDevices) {
        if (!names.empty()) names += separator;
        names += device.name;
    }
    return names;
}

}  // namespace engine
