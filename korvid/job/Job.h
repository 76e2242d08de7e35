// SPDX-License-Identifier: MIT
#pragma once
// One programming job, written once for every program that runs one (the window, kvdrive's single
// job, each of its gang's children): the checks before the port opens, the steps, their lines,
// and an outcome whose typed reason is what callers decide by. Plain C++; single-threaded, on the
// caller's thread, whose events the engine's waits keep processing.

#include "korvid/engine/Devices.h"
#include "korvid/engine/Image.h"
#include "korvid/engine/ProgressIndicator.h"
#include "korvid/engine/Reason.h"
#include "korvid/elf/ElfImage.h"
#include "korvid/serial/modCOMM.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace job {

using engine::Reason;

// Where a job stood.
enum class Step { Images, Login, Download, Verify, Finish };
enum class Ending { Logout, Reset };
// "images", "login", "download", "verify", "finish": the step's name in records and logs.
const char* stepName(Step step) noexcept;
// What an image file is read as: korvid's boxes and options take Intel HEX, kvdrive also takes an
// AVR ELF file, told by its content.
enum class ImageFormats { IntelHex, IntelHexOrElf };

// The port a job opens: a COM number through the port map, or a device path as it stands.
// Resolved once; the engine opens the result.
modCOMM::PortTarget portNumbered(std::int16_t number);
modCOMM::PortTarget portAtPath(const std::string& devicePath);

struct JobRequest {
    modCOMM::PortTarget port;
    std::int32_t baud = 115200;
    std::int32_t clockHz = 3686400;  // the target's clock in Hz
    std::string password;            // raw bytes
    std::string flashFile;           // "" = no flash image
    std::string eepromFile;          // "" = no EEPROM image
    // Images read before the job, used instead of reading the files when set: the caller may have
    // changed one (a serial number written into the EEPROM image). Shared, never changed here.
    engine::ImageSnapshot flashImage;
    engine::ImageSnapshot eepromImage;
    ImageFormats formats = ImageFormats::IntelHex;
    bool download = true;
    bool verify = false;
    Ending ending = Ending::Logout;
    // The chip the job is for ("" = any known one): another one answering ends the job after the
    // login, before a byte is written.
    std::string expectedDevice;
};

struct JobOutcome {
    Step step = Step::Images;                 // the step that failed, or Finish after a success
    Reason reason = Reason::None;             // why it failed; None on success
    std::string message;                      // the failure's text for people, "" on success
    std::string devicePath;                   // the device file the port led to
    std::int32_t systemError = 0;             // the serial layer's last error number after a failure
    std::optional<std::int32_t> lastAddress;  // the last address sent before a transfer failed
    std::int32_t failingAddress = 0;          // the address a block report named (BlockRefused)
    std::int32_t signature = 0;               // what "RSI" reported, known or not
    std::string deviceType;                   // as the device reported it
    std::string imageFile;                    // the image file that was refused (Step::Images)
    elf::Format imageFormat = elf::Format::Unknown;  // what that file holds, told by its content
    std::uint64_t bytes = 0;                  // image bytes downloaded
    double seconds = 0;
    engine::ImageSnapshot flash;  // the images as read for this job (null when not read)
    engine::ImageSnapshot eeprom;

    bool succeeded() const noexcept { return reason == Reason::None; }
};

// What a program shows of a job. Every member has a default that shows nothing.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    // A message-list line's text without its "[I] " or "[E] ".
    virtual void info(const std::string& text) { (void)text; }
    virtual void error(const std::string& text) { (void)text; }
    // A step begins (the images are read before the port opens, without a step of their own).
    virtual void stepStarted(Step step) { (void)step; }
    // A step has ended after `seconds`; `sofar` is the outcome up to here (its reason says
    // whether the step failed, its device type is known after the login).
    virtual void stepEnded(Step step, const JobOutcome& sofar, double seconds) {
        (void)step, (void)sofar, (void)seconds;
    }
    // Where the transfers report their progress (Min, Max, Value); not owned, may be null.
    virtual ProgressIndicator* stepProgress() { return nullptr; }
};

// The images a request names, as the job would read them: the first one that cannot be read
// gives its reason and message. An ELF file named for both memories is read once. A file that the
// Intel HEX reader refuses, or in which it finds no record at all, is looked at for what it holds:
// one that is plainly another format (ELF, S-records, raw binary) is refused as such.
struct Images {
    engine::ImageSnapshot flash;
    engine::ImageSnapshot eeprom;
    Reason reason = Reason::None;
    std::string message;
    std::string refusedFile;                           // the file the reason is about
    elf::Format refusedFormat = elf::Format::Unknown;  // what it holds
    std::vector<std::string> notes;                    // information lines: what an ELF file leaves out
    std::uint64_t dataBytes() const noexcept;
};
Images readImages(const std::string& flashFile, const std::string& eepromFile,
                  ImageFormats formats = ImageFormats::IntelHex);

// For a refused image file that holds `format`: what it is and how to make an image of it, for
// the hint line of a program that reads `formats`; "" when there is nothing to add. The file's name
// is quoted for a shell, its control bytes written as \xNN.
std::string formatAdvice(elf::Format format, const std::string& file, ImageFormats formats);

// "" when both images fit the device's memories, else the refusal with the sizes.
std::string fitProblem(const engine::Device& device, const engine::Image* flash, const engine::Image* eeprom);

// Runs the job: the images are read and checked before the port opens, and checked against the
// device's memories once it has named its type, before the first write. Unexpected failures
// raise (kv::Failure) with the engine's call trail, to which the job adds no entry of its own: it
// reads as the caller's call of the engine. The port is closed either way.
JobOutcome runJob(const JobRequest& request, JobObserver& observer);

// The time the protocol's own waits and the line cost for one pass over the images at `baud`:
// the bytes on the line and the CRC check's pauses (not the login, not the device's page writes).
double transferSeconds(const Images& images, std::int32_t baud);

// kvdrive's exit codes (also in its help and manual page).
enum ExitCode : int {
    kSucceeded = 0,
    kUnexpected = 1,  // an unexpected failure, or interrupted
    kBadCommandLine = 2,
    kPortNotOpened = 3,
    kLoginFailed = 4,
    kImageRefused = 5,
    kTransferFailed = 6,  // writing, verifying or the CRC check
    kSomeFailed = 7,      // several devices, not every one succeeded
    kWrongDevice = 8,     // another chip than the one asked for answered; nothing was written
    kNotRecorded = 9,     // the records or the serial number could not be kept (nothing touched before the port)
};
int exitCodeOf(const JobOutcome& outcome) noexcept;

// The failure in words that say what happened where the engine's text only shows what came back:
// a reply that never came is "No reply from the device after ..." naming the step or block. Other
// failures keep the engine's text. For programs of our own; the window keeps the engine's text.
std::string plainMessage(const JobOutcome& outcome);

}  // namespace job
