// SPDX-License-Identifier: MIT
#pragma once
// The kvdrive command line.

#include "korvid/records/Records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvdrive {

enum class Finish { Logout, Reset };
enum class Download { Yes, No };
enum class Verification { No, Yes };
enum class WireTrace { Off, On };
enum class Verbosity { Quiet, Normal, Steps };  // -q: errors only; -v: each step with its time
enum class Report { Lines, Json };              // --json: one JSON object per port

enum class Recording { On, Off };  // --no-records

// --serial ADDR[:FORMAT], --serial-series, --serial-start.
struct SerialNumbering {
    std::int32_t address = 0;  // in the EEPROM
    records::SerialFormat format;
    std::string series;  // "" = the EEPROM image's file name, else the flash image's
    std::int64_t start = 1;
};

struct DriveOptions {
    std::int16_t port = 1;                 // COM port number handed to Login
    std::vector<std::string> devicePaths;  // one job per path, each on port 1 of its own process
    std::int32_t baud = 115200;
    std::int32_t clockHz = 3686400;
    std::string password;  // raw bytes (already converted from the notation)
    std::string flashFile;
    std::string eepromFile;
    Download download = Download::Yes;
    Verification verify = Verification::No;
    Finish finish = Finish::Logout;
    WireTrace trace = WireTrace::Off;  // --trace: the serial layer's wire trace (KORVID_TRACE=1)
    std::string deviceType;            // --device-type: the fit check of a dry run without a device
    bool dryRun = false;
    bool listPorts = false;
    Report report = Report::Lines;
    Verbosity verbosity = Verbosity::Normal;
    Recording recording = Recording::On;
    std::string records;  // --records: a file or a postgresql:// URI; "" = records::defaultLocation()
    std::string station;  // --station; "" = the host name
    std::optional<SerialNumbering> serial;
    bool help = false;
};

// Reads the arguments after the program name; `passwordVariable` is KORVID_PASSWORD's value, used
// when neither --password nor --password-file is given. Throws kv::Failure (ErrInvalidCall) whose
// description says what is wrong, for the user.
DriveOptions parseDriveOptions(std::span<const std::string> arguments,
                               const std::optional<std::string>& passwordVariable = std::nullopt);

std::string usageText();

}  // namespace kvdrive
