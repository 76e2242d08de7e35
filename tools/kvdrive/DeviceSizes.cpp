// SPDX-License-Identifier: MIT
#include "tools/kvdrive/DeviceSizes.h"

#include "base/Text.h"

namespace kvdrive {

namespace {

constexpr DeviceSizes kDevices[] = {
    {"ATMega8", 8 * 1024, 512},
    {"ATMega16", 16 * 1024, 512},
    {"ATMega162", 16 * 1024, 512},
    {"ATMega323", 32 * 1024, 1024},
};

}  // namespace

// Compares names in any letter case; the pointer returned points into kDevices, so it stays valid
// for the whole program.
const DeviceSizes* findDeviceSizes(std::string_view name) {
    for (const DeviceSizes& device : kDevices)
        if (kv::equalsIgnoreCase(device.name, name)) return &device;
    return nullptr;
}

std::string knownDeviceNames() {
    std::string names;
    // The separator goes before every name but the first, giving "ATMega8, ATMega16, ..." with no
    // trailing comma.
    for (const DeviceSizes& device : kDevices) names += (names.empty() ? "" : ", ") + std::string(device.name);
    return names;
}

}  // namespace kvdrive
