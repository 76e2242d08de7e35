// SPDX-License-Identifier: MIT
#pragma once
// The kvdrive command line.

#include "korvid/records/Records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvdrive {

enum class Finish { Logout, Reset };
enum class Download { Yes, No };
enum class Verification { No, Yes };
enum class WireTrace { Off, On };
enum class Verbosity { Quiet, Normal, Steps };  // -q: errors only; -v: each step with its time
enum class Report { Lines, Json };              // --json: one JSON object per port
// --present-line: the fixture's line that says a board sits in it, read through the modem status.
enum class PresentLine { None, Cts, Dsr, Dcd };

// Where --watch looks for devices when no folder is given.
inline constexpr char kWatchFolder[] = "/dev/serial/by-id";

enum class Recording { On, Off };  // --no-records

// --serial ADDR[:FORMAT], --serial-series, --serial-start.
struct SerialNumbering {
    std::int32_t address = 0;  // in the EEPROM
    records::SerialFormat format;
    std::string series;  // "" = the EEPROM image's file name, else the flash image's
    std::int64_t start = 1;
};

struct DriveOptions {
    std::int16_t port = 1;                  // COM port number, resolved through the settings' [Ports] map
    std::vector<std::string> devicePaths;   // one job per path, each in a process of its own
    std::vector<std::string> deviceLabels;  // beside devicePaths: each board's label from the list, or ""
    std::int32_t baud = 115200;
    std::int32_t clockHz = 3686400;
    std::string password;  // raw bytes (already converted from the notation)
    std::string flashFile;
    std::string eepromFile;
    Download download = Download::Yes;
    Verification verify = Verification::Yes;
    Finish finish = Finish::Reset;
    WireTrace trace = WireTrace::Off;  // --trace: the serial layer's wire trace (KORVID_TRACE=1)
    // --device-type: the chip the fixture holds; another one answering ends the job before a
    // byte is written, and a dry run checks the fit against it.
    std::string deviceType;
    std::string preset;  // --preset: the settings section "Preset NAME" that filled what was not given
    // --watch: program every board as it arrives, until stopped: each device that appears in
    // watchFolder or, with --device, each board put into a fixture on one of devicePaths.
    bool watch = false;
    std::string watchFolder;  // "" when the fixtures are watched
    bool watchPresent = false;  // --watch-present: also the boards there when watching starts
    PresentLine presentLine = PresentLine::None;  // a fixture's arrivals; None: Enter on the terminal
    bool dryRun = false;
    bool listPorts = false;
    bool listPresets = false;
    Report report = Report::Lines;
    Verbosity verbosity = Verbosity::Normal;
    Recording recording = Recording::On;
    std::string records;  // --records: a file or a postgresql:// URI; "" = records::defaultLocation()
    std::string station;  // --station; "" = the host name
    std::optional<SerialNumbering> serial;
    bool help = false;
};

// The keys of the settings section "Preset NAME" as name and value (the highest layer's value of
// each), or nullopt when no settings file has that section.
using PresetEntries = std::vector<std::pair<std::string, std::string>>;
using PresetReader = std::function<std::optional<PresetEntries>(const std::string& name)>;

// The keys a preset may hold, each standing for its option: Baud, MHz, Flash, EEPROM, Verify,
// Reset, Download, PasswordFile, DeviceType.
std::span<const std::string_view> presetKeys();

// Reads the arguments after the program name; `passwordVariable` is KORVID_PASSWORD's value, used
// when neither --password nor --password-file is given; `presets` answers --preset. What the
// command line gives wins over the preset. Throws kv::Failure (ErrInvalidCall) whose description
// says what is wrong, for the user.
DriveOptions parseDriveOptions(std::span<const std::string> arguments,
                               const std::optional<std::string>& passwordVariable = std::nullopt,
                               const PresetReader& presets = {});

std::string usageText();

}  // namespace kvdrive
