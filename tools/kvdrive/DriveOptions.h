#pragma once
// The kvdrive command line.

#include <cstdint>
#include <span>
#include <string>

namespace kvdrive {

enum class Finish { Logout, Reset };
enum class Download { Yes, No };
enum class Verification { No, Yes };
enum class WireTrace { Off, On };

struct DriveOptions {
    std::int16_t port = 1;   // COM port number handed to Login
    std::string devicePath;  // when set, port 1 is mapped to this path
    std::int32_t baud = 115200;
    std::int32_t clockHz = 3686400;
    std::string password;  // raw bytes (already converted from the notation)
    std::string flashFile;
    std::string eepromFile;
    Download download = Download::Yes;
    Verification verify = Verification::No;
    Finish finish = Finish::Logout;
    WireTrace trace = WireTrace::Off;  // --trace: the serial layer's wire trace (KORVID_TRACE=1)
    bool help = false;
};

// Reads the arguments after the program name. Throws kv::Failure (ErrInvalidCall) whose
// description says what is wrong, for the user.
DriveOptions parseDriveOptions(std::span<const std::string> arguments);

std::string usageText();

}  // namespace kvdrive
