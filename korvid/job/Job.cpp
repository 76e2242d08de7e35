// SPDX-License-Identifier: MIT
#include "korvid/job/Job.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/File.h"
#include "base/Text.h"
#include "korvid/engine/clsKorvid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <utility>

namespace job {

namespace {

// Runs one programming job against the serial engine and reports it through a JobObserver. runJob
// reads the images before the port opens, then logs in and checks the chip and the images' sizes
// against it. It then downloads, verifies and ends with a reset or a logout. Each step calls
// stepStarted, then stepEnded with the outcome so far. Every failure goes through one local lambda
// that fills the outcome's step, reason, message, system error and time, and reports the error
// line. Transfer progress passes through RecordingProgress, which keeps the last reported value as
// the failing address. The other functions read and classify image files, quote names for advice,
// give exit codes and plainer messages, and estimate a transfer's line time.
double secondsSince(std::uint32_t startTick) { return kv::ticksSince(startTick) / 1000.0; }

// Ticks are divided by 1000, so 1500 ticks since the start read as "… took 1.5s".
std::string tookLine(const std::string& what, std::uint32_t startTick) {
    return what + " took " + kv::formatFixed(secondsSince(startTick), "0.0") + "s";
}

// Passes the engine's progress on and keeps the last address it reported, for a failure's hint.
class RecordingProgress : public ProgressIndicator {
public:
    explicit RecordingProgress(ProgressIndicator* next) : m_next(next) {}
    // Every property passes on; only "Value" is kept, since Min and Max say nothing about where a
    // transfer stopped. m_next may be null, as stepProgress allows.
    void setProperty(std::string_view name, std::int32_t value) override {
        if (name == "Value") m_lastValue = value;
        if (m_next) m_next->setProperty(name, value);
    }
    std::optional<std::int32_t> lastValue() const noexcept { return m_lastValue; }

private:
    // Not owned; the observer's indicator, possibly null.
    ProgressIndicator* m_next;
    // Empty until the first "Value" report, so a failure before any block leaves the outcome's
    // lastAddress empty and the messages fall back to other wording.
    std::optional<std::int32_t> m_lastValue;
};

// Same four-digit hex form as the hints use for block addresses.
std::string hexAddress(std::int32_t address) { return kv::hexDigits(static_cast<std::uint32_t>(address), 4); }

// One image file read: the snapshots of the memories taken from it, or why it was refused.
struct FileRead {
    engine::ImageSnapshot flash;
    engine::ImageSnapshot eeprom;
    // None means the file was read; any other reason leaves the snapshots empty and message and
    // format set.
    Reason reason = Reason::None;
    std::string message;
    elf::Format format = elf::Format::Unknown;
    // ELF section names the reader left out, turned into an information line.
    std::vector<std::string> unwritten;
};

// Words for the refusal message; Unknown gives "", so no clause is added.
std::string formatWords(elf::Format format) {
    switch (format) {
        case elf::Format::Elf:
            return "it is an ELF file";
        case elf::Format::ForeignElf:
            return "it is an ELF file for another machine";
        case elf::Format::SRecord:
            return "it holds Motorola S-records";
        case elf::Format::RawBinary:
            return "it holds raw binary";
        case elf::Format::Unknown:
            break;
    }
    return "";
}

// An empty name is refused as ENOENT without touching the file system. ELF content is parsed as
// ELF only when the program takes ELF; everything else goes through the Intel HEX reader. A HEX
// refusal still has its content classified, so the hint can name the format.
FileRead readFile(const std::string& file, elf::Take take, ImageFormats formats) {
    FileRead result;
    // Only a regular file of sane size: a FIFO would block with the target logged in, and a
    // device such as /dev/zero would be read until memory runs out.
    const kv::FileRead read =
        file.empty() ? kv::FileRead{{}, ENOENT} : kv::readWholeFile(file, elf::kMaxImageFileBytes);
    if (!read.ok()) {
        result.reason = Reason::ImageUnreadable;
        result.message = "Error opening the input file " + file;
        return result;
    }
    if (formats == ImageFormats::IntelHexOrElf && elf::hasElfMagic(read.content)) {
        elf::ElfRead elfRead = elf::parseElf(file, read.content, take);
        result.reason = elfRead.reason;
        result.message = std::move(elfRead.message);
        result.format = elfRead.format;
        result.flash = std::move(elfRead.flash);
        result.eeprom = std::move(elfRead.eeprom);
        result.unwritten = std::move(elfRead.unwritten);
        return result;
    }

    // One shared image serves both memories when take is Both.
    auto image = std::make_shared<engine::Image>();
    result.reason = engine::parseImage(file, read.content, *image, result.message);
    if (result.reason != Reason::None) {
        result.format = elf::recognise(read.content);
        return result;
    }
    // The Intel HEX rules skip every line that is no record, so a file of another format would
    // read as an image without data and the job would write nothing while reporting success.
    if (!image->hasData()) {
        // An image with no data that matches no known format is accepted as it is.
        const elf::Format format = elf::recognise(read.content);
        if (format != elf::Format::Unknown) {
            result.reason = Reason::ImageInvalid;
            result.message = "Error in the input file " + file + ": no Intel HEX record in it; " + formatWords(format);
            result.format = format;
            return result;
        }
    }
    // Size and digest are set only for images read as Intel HEX.
    image->fileBytes = read.content.size();
    image->sha256 = engine::sha256Of(read.content);
    // Flash keeps only flash, Eeprom keeps only eeprom, and Both sets both snapshots to the same
    // image.
    if (take != elf::Take::Eeprom) result.flash = image;
    if (take != elf::Take::Flash) result.eeprom = image;
    return result;
}

// Same joining as the hints' device list: sections a, b and c read "a, b and c".
std::string unwrittenLine(const std::string& file, const std::vector<std::string>& sections) {
    std::string names;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) names += i + 1 == sections.size() ? " and " : ", ";
        names += sections[i];
    }
    return file + " holds " + names + ", which a serial bootloader cannot write: left out";
}

// A name as a shell reads it back; control bytes stay visible instead of reaching the terminal.
std::string shellWord(const std::string& text) {
    // A non-empty name made only of letters, digits and these punctuation marks is returned
    // unquoted; an empty name becomes ''.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A quote closes, escapes and reopens, so "it's" becomes 'it'\''s'. A tab is written as
        // \x09.
        if (c == '\'')
            quoted += "'\\''";
        else if (byte < 0x20 || byte == 0x7F)
            quoted += "\\x" + kv::hexDigits(byte, 2);
        else
            quoted += c;
    }
    return quoted + "'";
}

// `file` with another extension; never the file itself, so a conversion cannot overwrite its input.
std::string besides(const std::string& file, const std::string& extension) {
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.rfind('.');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only inside the last path part and not at its start. So "dir.v2/fw" gives
    // "dir.v2/fw.hex", and ".hidden" gives ".hidden.hex".
    const std::string stem = dot != std::string::npos && dot > nameStart ? file.substr(0, dot) : file;
    // When the stem plus the extension equals the input, as "fw.hex" with ".hex", "-converted" is
    // inserted: "fw-converted.hex".
    return stem + extension == file ? stem + "-converted" + extension : stem + extension;
}

}  // namespace

const char* stepName(Step step) noexcept {
    switch (step) {
        case Step::Images:
            return "images";
        case Step::Login:
            return "login";
        case Step::Download:
            return "download";
        case Step::Verify:
            return "verify";
        case Step::Finish:
            return "finish";
    }
    // Only a value outside the enumerators reaches here.
    return "?";
}

// A number becomes its "COM" name before the map lookup: 3 is looked up as "COM3".
modCOMM::PortTarget portNumbered(std::int16_t number) { return modCOMM::resolvePort("COM" + std::to_string(number)); }

modCOMM::PortTarget portAtPath(const std::string& devicePath) {
    // A path is used as it stands, even one that looks like "COM3": the map is for numbers.
    return modCOMM::PortTarget{devicePath, devicePath, {}};
}

std::uint64_t Images::dataBytes() const noexcept {
    // A missing snapshot counts as 0 bytes.
    return (flash ? flash->dataBytes() : 0) + (eeprom ? eeprom->dataBytes() : 0);
}

Images readImages(const std::string& flashFile, const std::string& eepromFile, ImageFormats formats) {
    Images images;
    // The same non-empty name for both memories is read once with Take::Both. The second entry is
    // then null and skipped.
    const bool once = !flashFile.empty() && flashFile == eepromFile;
    const std::pair<const std::string*, elf::Take> files[] = {{&flashFile, once ? elf::Take::Both : elf::Take::Flash},
                                                              {once ? nullptr : &eepromFile, elf::Take::Eeprom}};
    for (const auto& [file, take] : files) {
        // An empty name means that memory is not asked for.
        if (!file || file->empty()) continue;
        FileRead read = readFile(*file, take, formats);
        // The first refused file ends the reading. A memory read from an earlier file stays set in
        // the result.
        if (read.reason != Reason::None) {
            images.reason = read.reason;
            images.message = std::move(read.message);
            images.refusedFile = *file;
            images.refusedFormat = read.format;
            return images;
        }
        // Assigned only when read, so a file that gave one memory does not clear the other.
        if (read.flash) images.flash = std::move(read.flash);
        if (read.eeprom) images.eeprom = std::move(read.eeprom);
        if (!read.unwritten.empty()) images.notes.push_back(unwrittenLine(*file, read.unwritten));
    }
    return images;
}

std::string formatAdvice(elf::Format format, const std::string& file, ImageFormats formats) {
    // Both the input and the suggested output names are shell-quoted, so the printed commands can
    // be pasted as they stand.
    const std::string name = shellWord(file);
    const std::string hex = shellWord(besides(file, ".hex"));
    switch (format) {
        case elf::Format::Elf:
            // A program that reads ELF files refused this one for a fault its message names.
            if (formats == ImageFormats::IntelHexOrElf) return "";
            return name + " is an ELF file, not Intel HEX: kvdrive reads it directly (--elf), or convert it with " +
                   "avr-objcopy -O ihex -R .eeprom " + name + " " + hex + " (flash) and avr-objcopy -j .eeprom " +
                   "--change-section-lma .eeprom=0 -O ihex " + name + " " + shellWord(besides(file, ".eep")) +
                   " (EEPROM)";
        case elf::Format::ForeignElf:
            return name + " is an ELF file for another machine, not for the AVR: build the firmware with avr-gcc " +
                   "-mmcu=PART";
        case elf::Format::SRecord:
            return name + " holds Motorola S-records: convert it with avr-objcopy -I srec -O ihex " + name + " " + hex;
        case elf::Format::RawBinary:
            return name + " holds raw binary: convert it with avr-objcopy -I binary -O ihex " + name + " " + hex +
                   " (its bytes from address 0)";
        case elf::Format::Unknown:
            break;
    }
    return "";
}

// Images without data are skipped. A memory is too small when the image's highest address + 1
// exceeds it: a highest address of 0x7FFF needs 32768 bytes. Flash is checked first and only the
// first problem is returned.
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
    // Takes the serial layer's last error number and the job's total time. Callers whose failure
    // did not come from the line set systemError back to 0 afterwards.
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
        // A snapshot given by the caller replaces its file: the name is passed as "" so the file
        // is not read, and the snapshot is set after.
        Images images = readImages(request.flashImage ? std::string() : request.flashFile,
                                   request.eepromImage ? std::string() : request.eepromFile, request.formats);
        if (request.flashImage) images.flash = request.flashImage;
        if (request.eepromImage) images.eeprom = request.eepromImage;
        if (images.reason != Reason::None) {
            outcome.imageFile = images.refusedFile;
            outcome.imageFormat = images.refusedFormat;
            failed(Step::Images, images.reason, std::move(images.message));
            // An image refusal has nothing to do with the serial layer, so any stale error number
            // there must not choose a port hint.
            outcome.systemError = 0;
            return outcome;
        }
        outcome.flash = std::move(images.flash);
        outcome.eeprom = std::move(images.eeprom);
        for (const std::string& note : images.notes) observer.info(note);
    }

    auto engine = std::make_unique<clsKorvid>();
    std::string strError;
    std::string strDevice;
    observer.stepStarted(Step::Login);
    observer.info("Opening Port");
    std::uint32_t start = kv::tickCount();
    const bool loggedIn =
        engine->Login(request.port, request.baud, request.clockHz, request.password, strDevice, strError);
    // Taken even after a failed login, so a type hint can report what the device sent.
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
    // One body for download and verify, choosing the engine call by member-function pointer. On
    // failure it records the last progress value and the engine's failing address. After a
    // successful download it counts the image bytes.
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
    // Verify runs only when the download succeeded or was not asked for.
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
    // Set even on success, since the outcome's step reads Finish after a success.
    outcome.step = Step::Finish;
    observer.stepEnded(Step::Finish, outcome, secondsSince(start));
    if (!finished) return outcome;
    // Destroying the engine here brings its teardown within the measured seconds. On the early
    // returns the unique_ptr destroys it as the function leaves.
    engine.reset();
    outcome.seconds = secondsSince(jobStart);
    return outcome;
}

double transferSeconds(const Images& images, std::int32_t baud) {
    // Each byte costs 10 bit times, start bit, 8 data bits and stop bit. For example 11520 wire
    // bytes at 115200 baud add 1 s to the CRC pauses.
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
        // Other reasons split by step: a failure during the login gives kLoginFailed, a later one
        // kTransferFailed.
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
            // Whole seconds by integer division: a kConnectMs of 5000 reads "5 s".
            return "No reply from the device to the password within " + std::to_string(engine::kConnectMs / 1000) +
                   " s";
        case Reason::DeviceNoReply:
            what = "after the device type request (RSI)";
            break;
        case Reason::FlashModeNoReply:
            what = "after the memory selection (DM8 or DEM8)";
            break;
        case Reason::BlockNoReply:
            // Without a reported block the engine's text stays.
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
    // Only the cases that set `what` reach here.
    return std::string("No reply from the device ") + what;
}

}  // namespace job
