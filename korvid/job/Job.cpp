// SPDX-License-Identifier: MIT
#include "korvid/job/Job.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/Text.h"
#include "korvid/engine/clsKorvid.h"

#include <memory>
#include <utility>

namespace job {

namespace {

double secondsSince(std::uint32_t startTick) { return kv::ticksSince(startTick) / 1000.0; }

std::string tookLine(const std::string& what, std::uint32_t startTick) {
    return what + " took " + kv::formatFixed(secondsSince(startTick), "0.0") + "s";
}

// Passes the engine's progress on and keeps the last address it reported, for a failure's hint.
class RecordingProgress : public ProgressIndicator {
public:
    explicit RecordingProgress(ProgressIndicator* next) : m_next(next) {}
    void setProperty(std::string_view name, std::int32_t value) override {
        if (name == "Value") m_lastValue = value;
        if (m_next) m_next->setProperty(name, value);
    }
    std::optional<std::int32_t> lastValue() const noexcept { return m_lastValue; }

private:
    ProgressIndicator* m_next;
    std::optional<std::int32_t> m_lastValue;
};

std::string hexAddress(std::int32_t address) { return kv::hexDigits(static_cast<std::uint32_t>(address), 4); }

}  // namespace

modCOMM::PortTarget portNumbered(std::int16_t number) { return modCOMM::resolvePort("COM" + std::to_string(number)); }

modCOMM::PortTarget portAtPath(const std::string& devicePath) {
    // A path is used as it stands, even one that looks like "COM3": the map is for numbers.
    return modCOMM::PortTarget{devicePath, devicePath, {}};
}

std::uint64_t Images::dataBytes() const noexcept {
    return (flash ? flash->dataBytes() : 0) + (eeprom ? eeprom->dataBytes() : 0);
}

Images readImages(const std::string& flashFile, const std::string& eepromFile) {
    Images images;
    const std::pair<const std::string*, engine::ImageSnapshot*> files[] = {{&flashFile, &images.flash},
                                                                           {&eepromFile, &images.eeprom}};
    for (const auto& [file, snapshot] : files) {
        if (file->empty()) continue;
        engine::ImageRead read = engine::readImage(*file);
        if (!read.image) {
            images.reason = read.reason;
            images.message = std::move(read.message);
            images.refusedFile = *file;
            return images;
        }
        *snapshot = std::move(read.image);
    }
    return images;
}

std::string fitProblem(const engine::Device& device, const engine::Image* flash, const engine::Image* eeprom) {
    const std::pair<const engine::Image*, std::pair<const char*, std::uint32_t>> memories[] = {
        {flash, {"flash", device.flashBytes}}, {eeprom, {"EEPROM", device.eepromBytes}}};
    for (const auto& [image, memory] : memories) {
        if (!image || !image->hasData()) continue;
        const auto needed = static_cast<std::uint32_t>(image->highest) + 1;
        if (needed > memory.second)
            return "The " + std::string(memory.first) + " image " + image->file + " needs " + std::to_string(needed) +
                   " bytes (up to address " + hexAddress(image->highest) + "), the " + std::string(device.name) +
                   "'s " + memory.first + " has " + std::to_string(memory.second);
    }
    return "";
}

JobOutcome runJob(const JobRequest& request, JobObserver& observer) {
    // Declared before the engine, so the engine closes the port before the signals act normally again.
    const modCOMM::StopOnSignals stopOnSignals;
    const std::uint32_t jobStart = kv::tickCount();
    JobOutcome outcome;
    outcome.devicePath = request.port.path;
    auto failed = [&](Step step, Reason reason, std::string message) -> JobOutcome& {
        outcome.step = step;
        // A stopped job failed because it was told to, not for the usual cause.
        outcome.reason = modCOMM::stopSignal() != 0 ? Reason::Interrupted : reason;
        outcome.message = std::move(message);
        outcome.systemError = modCOMM::lastErrorRecord().number;
        outcome.seconds = secondsSince(jobStart);
        observer.error(outcome.message);
        return outcome;
    };

    // A missing or bad image is refused before the port opens, so it never touches the board.
    if (request.download || request.verify) {
        Images images = readImages(request.flashImage ? std::string() : request.flashFile,
                                   request.eepromImage ? std::string() : request.eepromFile);
        if (request.flashImage) images.flash = request.flashImage;
        if (request.eepromImage) images.eeprom = request.eepromImage;
        if (images.reason != Reason::None) {
            outcome.imageFile = images.refusedFile;
            failed(Step::Images, images.reason, std::move(images.message));
            outcome.systemError = 0;
            return outcome;
        }
        outcome.flash = std::move(images.flash);
        outcome.eeprom = std::move(images.eeprom);
    }

    auto engine = std::make_unique<clsKorvid>();
    std::string strError;
    std::string strDevice;
    observer.stepStarted(Step::Login);
    observer.info("Opening Port");
    std::uint32_t start = kv::tickCount();
    const bool loggedIn =
        engine->Login(request.port, request.baud, request.clockHz, request.password, strDevice, strError);
    outcome.signature = engine->signature();
    if (!loggedIn) {
        failed(Step::Login, engine->lastReason(), strError);
        observer.stepEnded(Step::Login, outcome, secondsSince(start));
        return outcome;
    }
    outcome.deviceType = strDevice;
    observer.stepEnded(Step::Login, outcome, secondsSince(start));
    observer.info("Detected device " + strDevice);

    // The fixture holds another chip than the job is for: nothing may be written to it.
    if (!request.expectedDevice.empty() && !kv::equalsIgnoreCase(request.expectedDevice, strDevice)) {
        const engine::Device* expected = engine::deviceByName(request.expectedDevice);
        failed(Step::Login, Reason::WrongDevice,
               "The device is an " + strDevice + ", not the " +
                   (expected ? std::string(expected->name) : request.expectedDevice) +
                   " the job is for; nothing was written");
        outcome.systemError = 0;
        std::string ignored;
        engine->Logout(ignored);
        return outcome;
    }

    // The device named its type: an image that cannot fit is refused before the first write, so
    // the firmware it holds stays whole.
    if (request.download || request.verify)
        if (const engine::Device* device = engine::deviceByName(strDevice)) {
            std::string problem = fitProblem(*device, outcome.flash.get(), outcome.eeprom.get());
            if (!problem.empty()) {
                failed(request.download ? Step::Download : Step::Verify, Reason::ImageTooLarge, std::move(problem));
                outcome.systemError = 0;
                std::string ignored;
                engine->Logout(ignored);
                return outcome;
            }
        }

    RecordingProgress progress(observer.stepProgress());
    auto transfer = [&](Step step, const std::string& what,
                        bool (clsKorvid::*operation)(const engine::Image*, const engine::Image*, std::string&,
                                                     ProgressIndicator*)) {
        observer.stepStarted(step);
        observer.info(what);
        start = kv::tickCount();
        const bool ok = (engine.get()->*operation)(outcome.flash.get(), outcome.eeprom.get(), strError, &progress);
        if (!ok) {
            outcome.lastAddress = progress.lastValue();
            outcome.failingAddress = engine->failingAddress();
            failed(step, engine->lastReason(), strError);
        } else if (step == Step::Download) {
            outcome.bytes =
                (outcome.flash ? outcome.flash->dataBytes() : 0) + (outcome.eeprom ? outcome.eeprom->dataBytes() : 0);
        }
        observer.stepEnded(step, outcome, secondsSince(start));
        if (ok) observer.info(tookLine(what, start));
        return ok;
    };
    if (request.download && !transfer(Step::Download, "Downloading device program", &clsKorvid::flashImages))
        return outcome;
    if (request.verify && !transfer(Step::Verify, "Verifying device program", &clsKorvid::verifyImages)) return outcome;

    observer.stepStarted(Step::Finish);
    start = kv::tickCount();
    bool finished = true;
    if (request.ending == Ending::Reset) {
        observer.info("Resetting target device");
        finished = engine->Reset(strError);
    } else {
        finished = engine->Logout(strError);
    }
    if (!finished) failed(Step::Finish, engine->lastReason(), strError);
    outcome.step = Step::Finish;
    observer.stepEnded(Step::Finish, outcome, secondsSince(start));
    if (!finished) return outcome;
    engine.reset();
    outcome.seconds = secondsSince(jobStart);
    return outcome;
}

double transferSeconds(const Images& images, std::int32_t baud) {
    double seconds = engine::kCrcPauses * engine::kCrcPauseMs / 1000.0;
    for (const engine::Image* image : {images.flash.get(), images.eeprom.get()})
        if (image) seconds += static_cast<double>(image->shape().wireBytes) * 10.0 / baud;
    return seconds;
}

int exitCodeOf(const JobOutcome& outcome) noexcept {
    switch (outcome.reason) {
        case Reason::None:
            return kSucceeded;
        case Reason::Interrupted:
            return kUnexpected;
        case Reason::PortRefused:
            return kPortNotOpened;
        case Reason::ImageUnreadable:
        case Reason::ImageInvalid:
        case Reason::ImageTooLarge:
            return kImageRefused;
        case Reason::WrongDevice:
            return kWrongDevice;
        default:
            // The same fault at the login and after it: before the working rate is set the
            // device has not taken the job, after it a transfer or its ending failed.
            return outcome.step == Step::Login ? kLoginFailed : kTransferFailed;
    }
}

std::string plainMessage(const JobOutcome& outcome) {
    const char* what = nullptr;
    switch (outcome.reason) {
        case Reason::LoginNoAnswer:
            return "No reply from the device to the password within " + std::to_string(engine::kConnectMs / 1000) +
                   " s";
        case Reason::DeviceNoReply:
            what = "after the device type request (RSI)";
            break;
        case Reason::FlashModeNoReply:
            what = "after the memory selection (DM8 or DEM8)";
            break;
        case Reason::BlockNoReply:
            if (!outcome.lastAddress) return outcome.message;
            return "No reply from the device after the block ending " + hexAddress(*outcome.lastAddress);
        case Reason::EndMarkNoReply:
            what = "after the end mark";
            break;
        case Reason::CrcNoReply:
            what = "after the CRC command";
            break;
        case Reason::Interrupted:
            return "interrupted";
        default:
            return outcome.message;
    }
    return std::string("No reply from the device ") + what;
}

}  // namespace job
