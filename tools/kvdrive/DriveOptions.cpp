// SPDX-License-Identifier: MIT
#include "tools/kvdrive/DriveOptions.h"

#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/engine/modHexConv.h"
#include "tools/cli/CommandLine.h"
#include "korvid/engine/Devices.h"

#include <fstream>
#include <sstream>

namespace kvdrive {

namespace {

[[noreturn]] void bad(const std::string& what) { kv::raise(kv::ErrInvalidCall, what); }

constexpr char kNotationHint[] = "hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \"";

// Upper- or lower-case pairs, each followed by one blank (the last one may be left out); no text
// at all is no password.
std::optional<std::string> passwordBytes(std::string_view notation) {
    if (kv::trimBlanks(notation).empty()) return std::string();
    const modHexConv::Notation read = modHexConv::readNotation(notation);
    if (!read.exactInAnyCase()) return std::nullopt;
    return read.bytes;
}

CLI::Validator passwordNotation() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return passwordBytes(text) ? std::string() : std::string("wants ") + kNotationHint;
        },
        "", "password notation");
}

CLI::Validator deviceTypeName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (engine::deviceByName(text)) return {};
            return "wants one of " + engine::knownDeviceNames() + ", not \"" + text + "\"";
        },
        "", "device type");
}

std::vector<std::string> fileLines(const std::string& option, const std::string& path) {
    std::ifstream in(path);
    if (!in) bad(option + ": cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) bad(option + ": cannot read " + path);
    return lines;
}

// The port list: one device path a line; blank lines and lines starting with "#" are skipped.
std::vector<std::string> portList(const std::string& path) {
    std::vector<std::string> ports;
    for (const std::string& line : fileLines("--device-list", path)) {
        const std::string_view entry = kv::trimBlanks(line);
        if (entry.empty() || entry.front() == '#') continue;
        ports.emplace_back(entry);
    }
    if (ports.empty()) bad("--device-list: " + path + " names no device");
    return ports;
}

struct Declared {
    CLI::App app{"", "kvdrive"};
    std::string port, baud, mhz, password, passwordFile, deviceList, elf;
    std::vector<std::string> devices;
    DriveOptions options;
    bool verify = false, noDownload = false, reset = false, logout = false, trace = false, json = false;
    bool quiet = false, verbose = false;

    Declared() {
        toolcli::prepare(app);
        DriveOptions& o = options;
        app.add_option("--port", port, "COM port number (COMn; the device is /dev/ttyS<n-1>)")
            ->type_name("N")
            ->check(toolcli::wholeNumber(1, 32767));
        app.add_option("--device", devices, "serial device; give it again for more boards at once")
            ->type_name("PATH")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check(toolcli::notEmpty("the path of a serial device"));
        app.add_option("--device-list", deviceList, "file naming one serial device a line, for more boards at once")
            ->type_name("FILE")
            ->check(toolcli::readableFile());
        app.add_option("--password", password, "bootloader password, hexadecimal pairs each followed by a blank")
            ->type_name("\"HH HH \"")
            ->check(passwordNotation());
        app.add_option("--password-file", passwordFile,
                       "read the password from the first line of FILE (not visible to other users)")
            ->type_name("FILE")
            ->check(toolcli::readableFile());
        app.add_option("--baud", baud, "working baud rate")
            ->type_name("B")
            ->check(toolcli::wholeNumber(1, 4000000))
            ->default_str("115200");
        app.add_option("--mhz", mhz, "target clock in Hz, despite the name")
            ->type_name("HZ")
            ->check(toolcli::wholeNumber(1, 2147483647))
            ->default_str("3686400");
        app.add_option("--flash", o.flashFile, "flash image (Intel HEX or ELF) to download")
            ->type_name("F.hex")
            ->check(toolcli::readableFile());
        app.add_option("--eeprom", o.eepromFile, "EEPROM image (Intel HEX or ELF) to download")
            ->type_name("F.eep")
            ->check(toolcli::readableFile());
        app.add_option("--elf", elf, "ELF file as avr-gcc links it: its flash and its EEPROM")
            ->type_name("F.elf")
            ->check(toolcli::readableFile());
        app.add_flag("--no-download", noDownload, "do not download (for --verify alone)");
        app.add_flag("--verify", verify, "compare the images with the device after the download");
        app.add_flag("--reset", reset, "reset the target at the end");
        app.add_flag("--logout", logout, "return the line to 9600 baud at the end (the default)");
        app.add_flag("--dry-run", o.dryRun,
                     "check the images and the port and show what would be sent; touch no device");
        app.add_option("--device-type", o.deviceType, "with --dry-run: check that the images fit this device")
            ->type_name("NAME")
            ->check(deviceTypeName());
        app.add_flag("--list-ports", o.listPorts, "list this machine's serial ports and whether you may open them");
        app.add_flag("--json", json, "one JSON object per port on standard output instead of the step lines");
        app.add_flag("-q,--quiet", quiet, "print errors only");
        app.add_flag("-v,--verbose", verbose, "print each step with its time on standard error");
        app.add_flag("--trace", trace, "print every byte written and read to standard error (KORVID_TRACE=1)");
        app.add_flag("-h,--help", o.help, "show this text");
    }
};

constexpr char kUsage[] =
    "kvdrive (--port N | --device PATH... | --device-list FILE) [--password \"HH HH \"] [options]";

constexpr char kAbout[] =
    "Logs in to the serial bootloader of an AVR target, optionally downloads and verifies\n"
    "Intel HEX or ELF images, then resets the target or returns the line to 9600 baud. With several\n"
    "devices, one job runs per device at once. The password may also come from --password-file\n"
    "or the KORVID_PASSWORD variable.\n";

constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  every step succeeded (on every device)\n"
    "  1  an unexpected failure, or interrupted\n"
    "  2  bad command line\n"
    "  3  the port could not be opened\n"
    "  4  the login failed (no reply, wrong password, baud rate refused, unknown device)\n"
    "  5  an image was refused (not valid Intel HEX or ELF, or too large for the device)\n"
    "  6  writing, verifying or the CRC check failed\n"
    "  7  several devices: some failed (each device's code is in its status line)\n";

}  // namespace

DriveOptions parseDriveOptions(std::span<const std::string> arguments,
                               const std::optional<std::string>& passwordVariable) {
    Declared declared;
    toolcli::parse(declared.app, arguments);
    DriveOptions options = std::move(declared.options);
    if (options.help) return options;

    if (!declared.port.empty()) options.port = static_cast<std::int16_t>(toolcli::wholeNumberOf(declared.port));
    if (!declared.baud.empty()) options.baud = static_cast<std::int32_t>(toolcli::wholeNumberOf(declared.baud));
    if (!declared.mhz.empty()) options.clockHz = static_cast<std::int32_t>(toolcli::wholeNumberOf(declared.mhz));
    options.devicePaths = declared.devices;
    if (!declared.deviceList.empty()) {
        const std::vector<std::string> listed = portList(declared.deviceList);
        options.devicePaths.insert(options.devicePaths.end(), listed.begin(), listed.end());
    }
    options.verify = declared.verify ? Verification::Yes : Verification::No;
    options.download = declared.noDownload ? Download::No : Download::Yes;
    options.trace = declared.trace ? WireTrace::On : WireTrace::Off;
    options.report = declared.json ? Report::Json : Report::Lines;
    if (declared.quiet && declared.verbose) bad("give -q or -v, not both");
    options.verbosity = declared.quiet ? Verbosity::Quiet : declared.verbose ? Verbosity::Steps : Verbosity::Normal;
    if (options.listPorts) return options;

    const bool havePort = !declared.port.empty();
    if (havePort == !options.devicePaths.empty()) bad("give either --port N or --device PATH");
    if (!options.deviceType.empty() && !options.dryRun) bad("--device-type is for --dry-run");
    if (declared.reset && declared.logout) bad("give --reset or --logout, not both");
    if (!declared.elf.empty()) {
        if (!options.flashFile.empty() || !options.eepromFile.empty()) bad("give --elf or --flash/--eeprom, not both");
        options.flashFile = options.eepromFile = declared.elf;
    }
    options.finish = declared.reset ? Finish::Reset : Finish::Logout;

    const bool haveOption = declared.app.count("--password") > 0;
    const bool haveFile = !declared.passwordFile.empty();
    if (haveOption && haveFile) bad("give --password or --password-file, not both");
    if (haveOption) {
        options.password = *passwordBytes(declared.password);
    } else if (haveFile) {
        const std::vector<std::string> lines = fileLines("--password-file", declared.passwordFile);
        const auto bytes = passwordBytes(lines.empty() ? std::string() : lines.front());
        // The file's text stays off the terminal.
        if (!bytes) bad("--password-file: the first line of " + declared.passwordFile + " is not " + kNotationHint);
        options.password = *bytes;
    } else if (passwordVariable) {
        const auto bytes = passwordBytes(*passwordVariable);
        if (!bytes) bad(std::string("KORVID_PASSWORD is not ") + kNotationHint);
        options.password = *bytes;
    } else if (!options.dryRun) {
        bad("the password is missing: give --password, --password-file or KORVID_PASSWORD");
    }
    if (havePort) options.devicePaths.clear();
    return options;
}

std::string usageText() {
    Declared declared;
    return toolcli::helpText(declared.app, kUsage, kAbout, kExitCodes);
}

}  // namespace kvdrive
