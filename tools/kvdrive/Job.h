// SPDX-License-Identifier: MIT
#pragma once
// One programming job on one port, and the checks a job makes before it opens the port.

#include "tools/kvdrive/DriveOptions.h"

#include <cstdint>
#include <string>

class ProgressIndicator;

namespace kvdrive {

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
};

struct JobResult {
    int exitCode = kSucceeded;
    std::string deviceType;   // as the device reported it
    std::uint64_t bytes = 0;  // image bytes downloaded
    double seconds = 0;
    std::string message;  // the failure's text, "" on success
};

// Where a job's lines go.
class JobOutput {
public:
    virtual ~JobOutput() = default;
    virtual void info(const std::string& text) = 0;   // "[I] ..." on standard output
    virtual void error(const std::string& text) = 0;  // "[E] ..." on standard output
    virtual void note(const std::string& text) = 0;   // "kvdrive: ..." on standard error (hints, -v steps)
};

// The images as the device would get them; nothing when a file is refused (the message in `error`).
struct ImageSummary {
    std::string file;
    std::int32_t lowest = 0;
    std::int32_t highest = -1;  // below lowest: nothing to send
    std::uint32_t blocks = 0;   // block reports the device sends, the end included
    std::uint64_t wireBytes = 0;
    std::uint64_t dataBytes() const { return highest < lowest ? 0 : static_cast<std::uint64_t>(highest - lowest + 1); }
};
bool summarizeImage(const std::string& file, ImageSummary& summary, std::string& error);

// "" when both images fit the named device's memories, else the refusal with the sizes.
std::string fitProblem(const std::string& deviceType, const ImageSummary* flash, const ImageSummary* eeprom);

// The device path a job opens: `devicePath`, or COM<port>'s.
std::string portPath(const DriveOptions& options, const std::string& devicePath);

// Runs the job on `devicePath` (port 1 mapped to it) or, when that is empty, on options.port.
// Images are read and checked before the port opens. `progress` may be null.
JobResult runJob(const DriveOptions& options, const std::string& devicePath, JobOutput& output,
                 ProgressIndicator* progress);

// Prints what the job would do and checks what can be checked without a device; the exit code.
int dryRun(const DriveOptions& options, const std::string& devicePath, JobOutput& output);

}  // namespace kvdrive
