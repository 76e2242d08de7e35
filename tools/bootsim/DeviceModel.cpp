// SPDX-License-Identifier: MIT
#include "tools/bootsim/DeviceModel.h"

#include "base/Text.h"

#include <array>

namespace bootsim {

namespace {

// Boot sections: the largest boot size each part can be fused for would waste application space,
// so the simulator assumes the size a small serial bootloader needs: 1 KiB on the 8 and 16 KiB
// parts, 2 KiB on the 162 and 323 (whose smallest useful boot size is larger).
constexpr std::array kModels{
    DeviceModel{"ATMega8", 0x1E9307, 8 * 1024, 512, 64, 1024},
    DeviceModel{"ATMega16", 0x1E9403, 16 * 1024, 512, 128, 1024},
    DeviceModel{"ATMega162", 0x1E9404, 16 * 1024, 512, 128, 2048},
    DeviceModel{"ATMega323", 0x1E9501, 32 * 1024, 1024, 128, 2048},
};

}  // namespace

std::span<const DeviceModel> deviceModels() noexcept { return kModels; }

const DeviceModel* findDeviceModel(std::string_view name) noexcept {
    for (const DeviceModel& model : kModels)
        if (kv::equalsIgnoreCase(model.name, name)) return &model;
    return nullptr;
}

}  // namespace bootsim
