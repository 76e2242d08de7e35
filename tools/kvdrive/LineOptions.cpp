// SPDX-License-Identifier: MIT
#include "tools/kvdrive/LineOptions.h"

#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/engine/Devices.h"
#include "tools/cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace kvdrive {

namespace {

// Every refusal raises kv::Failure with ErrInvalidCall, and `what` is the description the user is
// shown.
[[noreturn]] void refuse(const std::string& what) { kv::raise(kv::ErrInvalidCall, what); }

// The upper bound for --serial-start. The option's own check refuses a larger start at parse time,
// before readLineOptions runs.
constexpr std::int64_t kLargestStart = 999999999999999999;  // 18 digits, the widest ascii format

// "0x10" or "16"; nullopt for anything else or above 7FFF.
std::optional<std::int32_t> addressOf(std::string_view text) {
    // Only a leading 0x or 0X switches to hexadecimal. Anything else, a leading zero included, is
    // read as decimal, so "010" is ten.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be read. "0x" alone leaves nothing to read, "16k" stops early, and "-5"
    // reads as negative, so each of these gives nullopt, as does anything above 0x7FFF (32767).
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value > 0x7FFF)
        return std::nullopt;
    return value;
}

// Serial numbers go past the 53 bits a double holds exactly: read as whole numbers.
std::optional<std::int64_t> startOf(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The same whole-text rule as addressOf. A value past int64 makes from_chars report an error,
    // so it is refused too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value > kLargestStart)
        return std::nullopt;
    return value;
}

const engine::Device& largestEeprom() {
    // --serial is checked against the largest EEPROM among every known device, not against the
    // device the job will meet.
    const auto devices = engine::knownDevices();
    return *std::max_element(devices.begin(), devices.end(),
                             [](const engine::Device& a, const engine::Device& b) { return a.eepromBytes < b.eepromBytes; });
}

}  // namespace

void declareLineOptions(CLI::App& app, LineArguments& line) {
    app.add_option("--records", line.records,
                   "keep the job records in this SQLite file or postgresql:// database (default: "
                   "$XDG_STATE_HOME/korvid/records.sqlite)")
        ->type_name("PATH|URI")
        ->check(toolcli::notEmpty("a file or a postgresql:// URI"));
    app.add_flag("--no-records", line.noRecords, "run without keeping a record of the jobs");
    app.add_option("--station", line.station, "the station's name in the records (default: the host name)")
        ->type_name("NAME")
        ->check(toolcli::notEmpty("a name"));
    // CLI11's type names end at a colon here (what follows is a note), so ":FORMAT" is told below.
    app.add_option("--serial", line.serial,
                   "write the next serial number into the EEPROM at ADDR (0x10 or 16), in the format after a "
                   "colon: u16le, u32le (the default), u32be or ascii:N (N digits)")
        ->type_name("ADDR");
    app.add_option("--serial-series", line.serialSeries,
                   "the series the number comes from (default: the EEPROM image's file name, else the flash image's)")
        ->type_name("NAME")
        ->check(toolcli::notEmpty("a name"));
    // The check runs while CLI11 parses, so a bad start is reported there. That is what lets
    // readLineOptions dereference startOf's result later.
    app.add_option("--serial-start", line.serialStart, "the first number of a new series (default 1)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // An empty string tells CLI11 the value passed; any other string is the error it
                // shows.
                return startOf(text) ? std::string()
                                     : "wants a whole number from 0 to " + std::to_string(kLargestStart) + ", not \"" +
                                           kv::printable(text) + "\"";
            },
            "", "serial number"));
}

// options.download, eepromFile and flashFile are read here, so those options must already be
// filled in when this runs.
void readLineOptions(const LineArguments& line, DriveOptions& options) {
    if (line.noRecords && !line.records.empty()) refuse("give --records or --no-records, not both");
    options.recording = line.noRecords ? Recording::Off : Recording::On;
    options.records = line.records;
    options.station = line.station;
    // Without --serial, options.serial is left as it was. The two serial sub-options given alone
    // are refused, not ignored.
    if (line.serial.empty()) {
        if (!line.serialSeries.empty() || !line.serialStart.empty()) refuse("--serial-series and --serial-start need --serial");
        return;
    }
    if (line.noRecords) refuse("--serial needs the records, which hand out the numbers: leave out --no-records");
    if (options.download == Download::No) refuse("--serial writes the number with the download: leave out --no-download");

    SerialNumbering serial;
    // Without a colon the whole text is the address and the format keeps SerialNumbering's
    // default. With one, "0x10:u16le" gives the address text "0x10" and the format text "u16le".
    const std::size_t colon = line.serial.find(':');
    const std::string addressText = line.serial.substr(0, colon);
    const std::optional<std::int32_t> address = addressOf(addressText);
    if (!address) refuse("--serial wants an EEPROM address such as 0x10 or 16, not \"" + kv::printable(addressText) + "\"");
    serial.address = *address;
    if (colon != std::string::npos) {
        const std::string formatText = line.serial.substr(colon + 1);
        const std::optional<records::SerialFormat> format = records::serialFormatOf(formatText);
        if (!format)
            refuse("--serial: the format is u16le, u32le, u32be or ascii:N (N digits, 1 to 18), not \"" +
                kv::printable(formatText) + "\"");
        serial.format = *format;
    }
    // The device is known only after the login, where the job's own check refuses an image that
    // does not fit; a number that fits no device at all is refused here.
    const engine::Device& largest = largestEeprom();
    // The sum is taken in 32 bits, so it cannot wrap, and `end` is one past the last byte. For
    // example, a four-byte number at address 1020 ends at 1024, which still fits an EEPROM of 1024
    // bytes.
    const std::uint32_t end = static_cast<std::uint32_t>(serial.address) + serial.format.width();
    if (end > largest.eepromBytes)
        refuse("--serial: " + std::to_string(serial.format.width()) + " bytes at " + kv::hexDigits(static_cast<std::uint32_t>(serial.address), 4) +
            " (hexadecimal) run past the largest EEPROM, the " + std::string(largest.name) + "'s " +
            std::to_string(largest.eepromBytes) + " bytes");
    // startOf cannot fail here because the option's check already accepted this text. Without
    // --serial-start, SerialNumbering's default start stays.
    if (!line.serialStart.empty()) serial.start = *startOf(line.serialStart);
    // The start itself must be writable in the chosen format. A start the format cannot hold is
    // refused now, before the store hands out any number.
    if (!records::serialBytes(serial.start, serial.format))
        refuse("--serial-start " + std::to_string(serial.start) + " does not fit the format " + serial.format.name());
    serial.series = line.serialSeries;
    // With no --serial-series, the series is the bare file name of the EEPROM image, else of the
    // flash image. /srv/fw/board.hex gives "board.hex", so same-named images in different folders
    // share one series.
    if (serial.series.empty()) {
        const std::string& image = !options.eepromFile.empty() ? options.eepromFile : options.flashFile;
        if (image.empty()) refuse("--serial: name the series with --serial-series, there is no image to name it after");
        serial.series = std::filesystem::path(image).filename().string();
    }
    // options.serial is set only after every check above has passed.
    options.serial = serial;
}

}  // namespace kvdrive
