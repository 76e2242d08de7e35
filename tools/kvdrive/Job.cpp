// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Job.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/Text.h"
#include "korvid/engine/clsKorvid.h"
#include "korvid/serial/modCOMM.h"
#include "tools/kvdrive/DeviceSizes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace kvdrive {

namespace {

constexpr std::uint8_t kEscape = 0xA5;
constexpr double kCrcWaitSeconds = 0.8;  // the engine's pause around each CRC check

std::string seconds(double value) { return kv::formatFixed(value, "0.0") + "s"; }

double secondsSince(std::uint32_t startTick) { return kv::ticksSince(startTick) / 1000.0; }

struct Images {
    std::optional<ImageSummary> flash;
    std::optional<ImageSummary> eeprom;
    std::uint64_t dataBytes() const { return (flash ? flash->dataBytes() : 0) + (eeprom ? eeprom->dataBytes() : 0); }
};

// Reads both images; false with the engine's message for the first bad one.
bool readImages(const DriveOptions& options, Images& images, std::string& error) {
    const std::pair<const std::string*, std::optional<ImageSummary>*> files[] = {{&options.flashFile, &images.flash},
                                                                                 {&options.eepromFile, &images.eeprom}};
    for (const auto& [file, summary] : files) {
        if (file->empty()) continue;
        summary->emplace();
        if (!summarizeImage(*file, **summary, error)) return false;
    }
    return true;
}

std::string hexAddress(std::int32_t address) { return kv::hexDigits(static_cast<std::uint32_t>(address), 4); }

}  // namespace

bool summarizeImage(const std::string& file, ImageSummary& summary, std::string& error) {
    std::vector<std::uint8_t> image;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    if (!clsKorvid::ReadImage(file, image, lowest, highest, error)) return false;
    summary = ImageSummary{file};
    if (image.size() <= 1) return true;
    summary.lowest = lowest;
    summary.highest = highest;
    summary.wireBytes = 2;  // the end mark
    for (std::int32_t address = lowest; address <= highest; ++address) {
        summary.wireBytes += image[static_cast<std::size_t>(address)] == kEscape ? 2 : 1;
        if ((address & 0x1FF) == 0x1FF) ++summary.blocks;
    }
    ++summary.blocks;  // the report after the end mark
    return true;
}

std::string fitProblem(const std::string& deviceType, const ImageSummary* flash, const ImageSummary* eeprom) {
    const DeviceSizes* device = findDeviceSizes(deviceType);
    if (!device) return "";
    const std::pair<const ImageSummary*, std::pair<const char*, std::uint32_t>> memories[] = {
        {flash, {"flash", device->flashBytes}}, {eeprom, {"EEPROM", device->eepromBytes}}};
    for (const auto& [image, memory] : memories) {
        if (!image || image->dataBytes() == 0) continue;
        const auto needed = static_cast<std::uint32_t>(image->highest) + 1;
        if (needed > memory.second)
            return "The " + std::string(memory.first) + " image " + image->file + " needs " + std::to_string(needed) +
                   " bytes (up to address " + hexAddress(image->highest) + "), the " + std::string(device->name) +
                   "'s " + memory.first + " has " + std::to_string(memory.second);
    }
    return "";
}

std::string portPath(const DriveOptions& options, const std::string& devicePath) {
    if (!devicePath.empty()) return devicePath;
    return modCOMM::resolveDevice("COM" + std::to_string(options.port));
}

JobResult runJob(const DriveOptions& options, const std::string& devicePath, JobOutput& output,
                 ProgressIndicator* progress) {
    const std::uint32_t jobStart = kv::tickCount();
    JobResult result;
    auto fail = [&](int code, const std::string& message) {
        result.exitCode = code;
        result.message = message;
        result.seconds = secondsSince(jobStart);
        output.error(message);
        return result;
    };

    // A bad image never reaches the board: it is refused before the port opens.
    Images images;
    std::string strError;
    const bool download = options.download == Download::Yes;
    if ((download || options.verify == Verification::Yes) && !readImages(options, images, strError))
        return fail(kImageRefused, strError);

    const std::int16_t port = devicePath.empty() ? options.port : 1;
    if (!devicePath.empty()) modCOMM::setPortMap({{1, devicePath}});
    const modCOMM::StopOnSignals stopOnSignals;
    clsKorvid engine;
    std::string strDevice;

    output.info("Opening Port");
    std::uint32_t start = kv::tickCount();
    if (!engine.Login(port, options.baud, options.clockHz, options.password, strDevice, strError)) {
        const bool opened = strError.rfind("Error opening port", 0) != 0;
        fail(opened ? kLoginFailed : kPortNotOpened, strError);
        // Past the port, a login that fails nearly always has one of two causes.
        if (opened && modCOMM::stopSignal() == 0)
            output.note(
                "hint: check the password (--password) and that the clock and baud rate (--mhz, --baud) "
                "suit the device");
        return result;
    }
    result.deviceType = strDevice;
    output.note("step: login took " + seconds(secondsSince(start)) + ", " + strDevice + " at " +
                std::to_string(options.baud) + " baud");
    output.info("Detected device " + strDevice);

    const std::string problem =
        fitProblem(strDevice, images.flash ? &*images.flash : nullptr, images.eeprom ? &*images.eeprom : nullptr);
    if (!problem.empty()) {
        fail(kImageRefused, problem);
        std::string ignored;
        engine.Logout(ignored);
        return result;
    }

    const bool haveImages = !options.flashFile.empty() || !options.eepromFile.empty();
    if (haveImages && download) {
        output.info("Downloading device program");
        start = kv::tickCount();
        const bool ok = engine.Flash(options.flashFile, options.eepromFile, strError, progress);
        if (!ok) return fail(kTransferFailed, strError);
        result.bytes = images.dataBytes();
        output.info("Downloading device program took " + seconds(secondsSince(start)));
    }
    if (options.verify == Verification::Yes) {
        output.info("Verifying device program");
        start = kv::tickCount();
        const bool ok = engine.Verify(options.flashFile, options.eepromFile, strError, progress);
        if (!ok) return fail(kTransferFailed, strError);
        output.info("Verifying device program took " + seconds(secondsSince(start)));
    }
    start = kv::tickCount();
    if (options.finish == Finish::Reset) {
        output.info("Resetting target device");
        if (!engine.Reset(strError)) return fail(kTransferFailed, strError);
        output.note("step: reset took " + seconds(secondsSince(start)));
    } else {
        if (!engine.Logout(strError)) return fail(kTransferFailed, strError);
        output.note("step: logout took " + seconds(secondsSince(start)));
    }
    result.seconds = secondsSince(jobStart);
    return result;
}

int dryRun(const DriveOptions& options, const std::string& devicePath, JobOutput& output) {
    output.info("Dry run: no device is touched");
    const std::string path = portPath(options, devicePath);
    const std::string name = devicePath.empty() ? "COM" + std::to_string(options.port) + " is " + path : path;
    if (path.empty()) {
        output.error("COM" + std::to_string(options.port) + " names no port");
        return kBadCommandLine;
    }
    if (::access(path.c_str(), R_OK | W_OK) == 0) {
        output.info("Port " + name + ", may be opened");
    } else {
        const std::string reason = std::strerror(errno);
        output.error("Port " + name + " cannot be opened: " + reason);
        return kPortNotOpened;
    }

    Images images;
    std::string error;
    if (!readImages(options, images, error)) {
        output.error(error);
        return kImageRefused;
    }
    double wireSeconds = 0;
    int transfers = 0;
    for (const std::optional<ImageSummary>* image : {&images.flash, &images.eeprom}) {
        if (!*image) continue;
        const ImageSummary& summary = **image;
        if (summary.dataBytes() == 0) {
            output.info("Image " + summary.file + " holds no data: nothing to send");
            continue;
        }
        output.info("Image " + summary.file + ": " + std::to_string(summary.dataBytes()) + " bytes from " +
                    hexAddress(summary.lowest) + " to " + hexAddress(summary.highest) + ", " +
                    std::to_string(summary.blocks) + " blocks, " + std::to_string(summary.wireBytes) +
                    " bytes on the line");
        wireSeconds += static_cast<double>(summary.wireBytes) * 10.0 / options.baud;
    }
    if (options.download == Download::Yes && images.dataBytes() > 0) ++transfers;
    if (options.verify == Verification::Yes && images.dataBytes() > 0) ++transfers;
    const double estimate = transfers * (wireSeconds + kCrcWaitSeconds);
    output.info("Estimated time at " + std::to_string(options.baud) + " baud: " + seconds(estimate) + " for " +
                (transfers == 2   ? "download and verify"
                 : transfers == 1 ? "one pass"
                                  : "no transfer") +
                ", plus the login and the device's page writes");

    if (options.deviceType.empty()) {
        output.info("Fit not checked: give --device-type NAME (" + knownDeviceNames() + ")");
        return kSucceeded;
    }
    const std::string problem = fitProblem(options.deviceType, images.flash ? &*images.flash : nullptr,
                                           images.eeprom ? &*images.eeprom : nullptr);
    if (!problem.empty()) {
        output.error(problem);
        return kImageRefused;
    }
    output.info("The images fit the " + std::string(findDeviceSizes(options.deviceType)->name));
    return kSucceeded;
}

}  // namespace kvdrive
