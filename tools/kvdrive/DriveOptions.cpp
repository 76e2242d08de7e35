// SPDX-License-Identifier: MIT
#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/LineOptions.h"

#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/engine/modHexConv.h"
#include "tools/cli/CommandLine.h"
#include "korvid/engine/Devices.h"

#include "base/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace kvdrive {

namespace {

// Every command-line error goes through here: it throws kv::Failure with ErrInvalidCall, which
// parseDriveOptions lets through or raises again with the preset's name.
[[noreturn]] void bad(const std::string& what) { kv::raise(kv::ErrInvalidCall, what); }

constexpr char kNotationHint[] = "hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \"";

// Upper- or lower-case pairs, each followed by one blank (the last one may be left out); no text
// at all is no password.
std::optional<std::string> passwordBytes(std::string_view notation) {
    // Blank text, even text of blanks only, is an empty password rather than a refused one, so an
    // empty KORVID_PASSWORD or an empty first line means no password.
    if (kv::trimBlanks(notation).empty()) return std::string();
    const modHexConv::Notation read = modHexConv::readNotation(notation);
    // Anything but exact pairs with their blanks, in either case, is refused; nullopt lets each
    // caller raise its own message.
    if (!read.exactInAnyCase()) return std::nullopt;
    return read.bytes;
}

CLI::Validator passwordNotation() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The validator only checks the text; the bytes are converted again after parsing,
            // where --password is handled.
            return passwordBytes(text) ? std::string() : std::string("wants ") + kNotationHint;
        },
        "", "password notation");
}

CLI::Validator deviceTypeName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Checks against the engine's device list, not against findDeviceSizes; an empty
            // string tells CLI11 the value is accepted.
            if (engine::deviceByName(text)) return {};
            return "wants one of " + engine::knownDeviceNames() + ", not \"" + text + "\"";
        },
        "", "device type");
}

// A password file or a device list is a small text: anything that is not a regular file of
// sane size (a FIFO, /dev/zero, a log by mistake) is refused instead of read without end.
constexpr std::size_t kMaxListFile = 1u << 20;

// Reads at most kMaxListFile bytes and splits them at newlines; a failure raises with the option's
// name, so the user sees which file was refused.
std::vector<std::string> fileLines(const std::string& option, const std::string& path) {
    const kv::FileRead read = kv::readWholeFile(path, kMaxListFile);
    if (!read.ok()) {
        // EFBIG and ENODEV get words matching the size limit and the regular-file rule above; any
        // other errno is shown through strerror.
        const std::string why = read.error == EFBIG    ? "it is larger than 1 MiB"
                                : read.error == ENODEV ? "it is not a regular file"
                                                       : std::strerror(read.error);
        bad(option + ": cannot read " + path + ": " + why);
    }
    std::vector<std::string> lines;
    std::istringstream in(read.content);
    for (std::string line; std::getline(in, line);) {
        // Drops the carriage return of a CRLF line, so a file saved with Windows line ends gives
        // the same paths and password bytes.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The device list: "PATH [LABEL]" a line; "#" starts a comment anywhere, blank lines are skipped.
// The label is the rest of the line after the path's blanks (it may hold blanks itself).
void readDeviceList(const std::string& path, std::vector<std::string>& paths, std::vector<std::string>& labels) {
    // Counts only this file's entries: a list that names nothing is an error even when --device
    // gave paths.
    std::size_t found = 0;
    for (std::string line : fileLines("--device-list", path)) {
        // Cuts at the first '#', so neither a path nor a label can hold that character.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::string_view entry = kv::trimBlanks(line);
        if (entry.empty()) continue;
        // The path ends at the first blank or tab; e.g. "/dev/ttyUSB2   slot 3 " gives the path
        // "/dev/ttyUSB2" and, trimmed, the label "slot 3".
        const std::size_t blank = entry.find_first_of(" \t");
        paths.emplace_back(entry.substr(0, blank));
        // A line without a blank gets an empty label, so paths and labels grow together and stay
        // index for index.
        labels.emplace_back(blank == std::string_view::npos ? std::string_view() : kv::trimBlanks(entry.substr(blank)));
        ++found;
    }
    if (found == 0) bad("--device-list: " + path + " names no device");
}

// Each preset key, the options that stand for the same setting (given on the command line, they
// win), and the arguments its value becomes.
struct PresetKey {
    // The name in the settings section, matched in any letter case.
    std::string_view key;
    // Giving any one of these on the command line makes the preset's key be skipped.
    std::vector<std::string_view> options;
    // Turns the key's text into command-line arguments, which the second parse then checks like
    // typed ones.
    std::vector<std::string> (*arguments)(const std::string& value);
};

// Only the exact texts "1" and "0" are accepted; anything else raises, and presetArguments adds
// the preset and key to the message.
bool yes(const std::string& value) {
    if (value == "1") return true;
    if (value == "0") return false;
    bad("wants 0 or 1, not \"" + value + "\"");
}

// Each key maps to the option that reads the same value, while switches become one option or none:
// e.g. Verify=0 becomes --no-verify and Download=1 adds nothing.
const PresetKey kPresetKeys[] = {
    {"Baud",
     {"--baud"},
     [](const std::string& v) {
         return std::vector<std::string>{"--baud", v};
     }},
    {"MHz",
     {"--mhz"},
     [](const std::string& v) {
         return std::vector<std::string>{"--mhz", v};
     }},
    {"Flash",
     {"--flash"},
     [](const std::string& v) {
         return std::vector<std::string>{"--flash", v};
     }},
    {"EEPROM",
     {"--eeprom"},
     [](const std::string& v) {
         return std::vector<std::string>{"--eeprom", v};
     }},
    {"Verify",
     {"--verify", "--no-verify"},
     [](const std::string& v) { return std::vector<std::string>{yes(v) ? "--verify" : "--no-verify"}; }},
    {"Reset",
     {"--reset", "--logout"},
     [](const std::string& v) { return std::vector<std::string>{yes(v) ? "--reset" : "--logout"}; }},
    {"Download",
     {"--no-download"},
     [](const std::string& v) {
         return yes(v) ? std::vector<std::string>{} : std::vector<std::string>{"--no-download"};
     }},
    {"PasswordFile",
     {"--password", "--password-file"},
     [](const std::string& v) {
         // A preset can name only a password file, never the bytes; it also steps aside for
         // --password, which is among its options.
         return std::vector<std::string>{"--password-file", v};
     }},
    {"DeviceType",
     {"--device-type"},
     [](const std::string& v) {
         return std::vector<std::string>{"--device-type", v};
     }},
};

const std::vector<std::string_view>& presetKeyNames() {
    // Built once from kPresetKeys, so the span that presetKeys returns points into storage that
    // lasts until the program ends.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const PresetKey& key : kPresetKeys) all.push_back(key.key);
        return all;
    }();
    return names;
}

CLI::Validator presentLineName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Any letter case passes, e.g. "dsr"; presentLineOf maps the checked text afterwards.
            for (const char* name : {"CTS", "DSR", "DCD"})
                if (kv::equalsIgnoreCase(text, name)) return {};
            return "wants CTS, DSR or DCD, not \"" + text + "\"";
        },
        "", "modem line");
}

PresentLine presentLineOf(const std::string& name) {
    // Empty means --present-line was not given.
    if (name.empty()) return PresentLine::None;
    if (kv::equalsIgnoreCase(name, "CTS")) return PresentLine::Cts;
    // Relies on the validator: a non-empty name that is neither CTS nor DSR can only be DCD.
    return kv::equalsIgnoreCase(name, "DSR") ? PresentLine::Dsr : PresentLine::Dcd;
}

// One parse's worth of state: a CLI11 app whose options write straight into these fields, so each
// parse needs a fresh Declared.
struct Declared {
    CLI::App app{"", "kvdrive"};
    // Numbers are kept as text and converted after parsing; an empty string tells that the option
    // was not given.
    std::string port, baud, mhz, password, passwordFile, deviceList, elf, watchFolder, presentLine;
    std::vector<std::string> devices;
    DriveOptions options;
    // Both flags of each opposite pair are stored, so that giving both can be refused after
    // parsing.
    bool verify = false, noVerify = false, noDownload = false, reset = false, logout = false, trace = false;
    bool json = false, quiet = false, verbose = false;
    LineArguments line;

    Declared() {
        toolcli::prepare(app);
        DriveOptions& o = options;
        app.add_option("--port", port, "COM port number (COMn, through the settings' [Ports] map; else /dev/ttyS<n-1>)")
            ->type_name("N")
            ->check(toolcli::wholeNumber(1, 32767));
        app.add_option("--device", devices, "serial device; give it again for more boards at once")
            ->type_name("PATH")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check(toolcli::notEmpty("the path of a serial device"));
        app.add_option("--device-list", deviceList,
                       "file naming one serial device a line (\"PATH [LABEL]\", # comments), for more boards at once")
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
        app.add_flag("--verify", verify, "compare the images with the device after the download (the default)");
        app.add_flag("--no-verify", noVerify, "do not compare the images after the download");
        app.add_flag("--reset", reset, "reset the target at the end (the default)");
        app.add_flag("--logout", logout, "return the line to 9600 baud at the end instead of resetting");
        app.add_option("--preset", o.preset,
                       "take what the command line does not give from section [Preset NAME] of the settings")
            ->type_name("NAME")
            ->check(toolcli::notEmpty("the name of a preset"));
        app.add_flag("--list-presets", o.listPresets, "list the presets of the settings files and where each is");
        app.add_flag("--dry-run", o.dryRun,
                     "check the images and the port and show what would be sent; touch no device");
        app.add_option("--watch", watchFolder,
                       "run until stopped, programming every device that appears in FOLDER (default "
                       "/dev/serial/by-id); with --device, every board put into the fixtures on those ports")
            ->type_name("[FOLDER]")
            ->expected(0, 1);
        app.add_flag("--watch-present", o.watchPresent,
                     "with --watch: also program the devices (or boards) there when watching starts");
        app.add_option("--present-line", presentLine,
                       "with --watch --device: the fixture's line that says a board is in (else Enter on the "
                       "terminal starts the boards)")
            ->type_name("CTS|DSR|DCD")
            ->check(presentLineName());
        app.add_option("--device-type", o.deviceType,
                       "the chip the board holds: another one answering ends the job before a byte is written "
                       "(with --dry-run: check that the images fit it)")
            ->type_name("NAME")
            ->check(deviceTypeName());
        app.add_flag("--list-ports", o.listPorts, "list this machine's serial ports and whether you may open them");
        app.add_flag("--json", json, "one JSON object per port on standard output instead of the step lines");
        app.add_flag("-q,--quiet", quiet, "print errors only");
        app.add_flag("-v,--verbose", verbose, "print each step with its time on standard error");
        app.add_flag("--trace", trace, "print every byte written and read to standard error (KORVID_TRACE=1)");
        // Adds the serial line's own options into line; readLineOptions copies them into the
        // result at the end of parsing.
        declareLineOptions(app, line);
        app.add_flag("-h,--help", o.help, "show this text");
    }
};

constexpr char kUsage[] =
    "kvdrive (--port N | --device PATH... | --device-list FILE) [--password \"HH HH \"] [options]\n"
    "       kvdrive --watch [FOLDER] [--password \"HH HH \"] [options]\n"
    "       kvdrive --watch (--device PATH... | --device-list FILE) [--present-line LINE] [options]";

constexpr char kAbout[] =
    "Logs in to the serial bootloader of an AVR target, downloads and verifies Intel HEX\n"
    "or ELF images, then resets the target (or, with --logout, returns the line to 9600 baud). With\n"
    "several devices, one job runs per device at once; with --watch, one per board as it arrives,\n"
    "until SIGINT, SIGTERM or SIGHUP ends the watch. The password may also come from\n"
    "--password-file or the KORVID_PASSWORD variable. Settings (the [Ports] map, presets) come\n"
    "from common.ini: the user's, $XDG_CONFIG_DIRS/korvid, /etc/korvid, beside the program.\n";

// Shown in the help text; these codes have to stay in step with the codes the jobs and the gang
// return.
constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  every step succeeded (on every device)\n"
    "  1  an unexpected failure, or interrupted\n"
    "  2  bad command line\n"
    "  3  the port could not be opened (--watch: the folder cannot be watched)\n"
    "  4  the login failed (no reply, wrong password, baud rate refused, unknown device)\n"
    "  5  an image was refused (not valid Intel HEX or ELF, or too large for the device)\n"
    "  6  writing, verifying or the CRC check failed\n"
    "  7  several devices: some failed (each device's code is in its status line)\n"
    "     (a watch ends with 0 or 7, or 1 when its stop cut a job short)\n"
    "  8  another chip than --device-type answered; nothing was written\n"
    "  9  the job's record or serial number could not be kept (the port was not opened)\n"
    "\n"
    "Each job is recorded (--records, --no-records); \"kvdrive records --help\" reads the records.\n";

}  // namespace

std::span<const std::string_view> presetKeys() { return presetKeyNames(); }

namespace {

// The arguments a preset adds: its keys whose options the command line does not give.
std::vector<std::string> presetArguments(const std::string& name, const PresetEntries& entries, const CLI::App& given) {
    // Keeps the preset's order of keys; an unknown key stops the whole parse and lists the known
    // keys.
    std::vector<std::string> arguments;
    for (const auto& [key, value] : entries) {
        const PresetKey* known = nullptr;
        // A case-insensitive linear search over the table of keys.
        for (const PresetKey& candidate : kPresetKeys)
            if (kv::equalsIgnoreCase(candidate.key, key)) known = &candidate;
        if (!known) {
            std::string keys;
            for (const PresetKey& candidate : kPresetKeys)
                keys += (keys.empty() ? "" : ", ") + std::string(candidate.key);
            bad("[Preset " + name + "]: unknown key \"" + key + "\" (known: " + keys + ")");
        }
        // A key is skipped when any of its options was given, e.g. PasswordFile yields to
        // --password as well as to --password-file, so the command line wins without two values
        // clashing.
        const bool onCommandLine =
            std::any_of(known->options.begin(), known->options.end(),
                        [&](std::string_view option) { return given.count(std::string(option)) > 0; });
        if (onCommandLine) continue;
        // A conversion that raises, such as Verify=yes, is reported with the preset and key, e.g.
        // "[Preset NAME] Verify wants 0 or 1, not "yes"".
        try {
            for (std::string& argument : known->arguments(value)) arguments.push_back(std::move(argument));
        } catch (const kv::Failure& failure) {
            bad("[Preset " + name + "] " + key + " " + failure.description());
        }
    }
    return arguments;
}

}  // namespace

DriveOptions parseDriveOptions(std::span<const std::string> arguments,
                               const std::optional<std::string>& passwordVariable, const PresetReader& presets) {
    // First pass, over the command line alone: it finds --preset and records which options were
    // given, for presetArguments.
    Declared first;
    toolcli::parse(first.app, arguments);
    std::vector<std::string> combined;
    // With --help no preset is read, so asking for help never fails on a missing section.
    if (!first.options.preset.empty() && !first.options.help) {
        const std::string& name = first.options.preset;
        // An empty reader answers like a missing section.
        const std::optional<PresetEntries> entries = presets ? presets(name) : std::nullopt;
        if (!entries)
            bad("--preset: no settings file has a section [Preset " + name + "] (kvdrive --list-presets lists them)");
        combined = presetArguments(name, *entries, first.app);
    }
    // The preset's arguments come first and the command line after; the keys the command line
    // gives were already left out.
    combined.insert(combined.end(), arguments.begin(), arguments.end());
    // A second, fresh app is needed because the first one's fields already hold the command line's
    // values.
    Declared declared;
    try {
        toolcli::parse(declared.app, combined);
    } catch (const kv::Failure& failure) {
        // Only the preset's values can fail here: the command line alone was read above.
        bad("[Preset " + first.options.preset + "]: " + failure.description());
    }
    DriveOptions options = std::move(declared.options);
    // Help returns before any consistency check, so it works together with any other options.
    if (options.help) return options;

    // The validators ran during the parse, so each of these conversions fits its cast.
    if (!declared.port.empty()) options.port = static_cast<std::int16_t>(toolcli::wholeNumberOf(declared.port));
    if (!declared.baud.empty()) options.baud = static_cast<std::int32_t>(toolcli::wholeNumberOf(declared.baud));
    if (!declared.mhz.empty()) options.clockHz = static_cast<std::int32_t>(toolcli::wholeNumberOf(declared.mhz));
    options.devicePaths = declared.devices;
    // An empty label for each --device path keeps deviceLabels beside devicePaths before the list
    // file appends its own.
    options.deviceLabels.assign(options.devicePaths.size(), std::string());
    if (!declared.deviceList.empty()) readDeviceList(declared.deviceList, options.devicePaths, options.deviceLabels);
    if (declared.verify && declared.noVerify) bad("give --verify or --no-verify, not both");
    // Verifying is the default; --verify only restates it, so only --no-verify changes the value.
    options.verify = declared.noVerify ? Verification::No : Verification::Yes;
    options.download = declared.noDownload ? Download::No : Download::Yes;
    options.trace = declared.trace ? WireTrace::On : WireTrace::Off;
    options.report = declared.json ? Report::Json : Report::Lines;
    if (declared.quiet && declared.verbose) bad("give -q or -v, not both");
    options.verbosity = declared.quiet ? Verbosity::Quiet : declared.verbose ? Verbosity::Steps : Verbosity::Normal;
    // Listing ports or presets needs neither a port nor a password, so it returns before those
    // checks.
    if (options.listPorts || options.listPresets) return options;

    const bool havePort = !declared.port.empty();
    // Counted rather than read from watchFolder, since --watch without a folder leaves it empty.
    options.watch = declared.app.count("--watch") > 0;
    if (options.watchPresent && !options.watch) bad("--watch-present goes with --watch");
    options.presentLine = presentLineOf(declared.presentLine);
    if (options.presentLine != PresentLine::None && !(options.watch && !options.devicePaths.empty()))
        bad("--present-line goes with --watch --device PATH");
    if (options.watch) {
        if (options.dryRun) bad("give --watch or --dry-run, not both");
        if (havePort) bad("--watch watches a folder, or the fixtures given with --device; not --port");
        if (!declared.watchFolder.empty() && !options.devicePaths.empty())
            bad("give --watch FOLDER or --watch --device PATH, not both");
        // Only folder watching sets watchFolder, using kWatchFolder when no folder was named.
        if (options.devicePaths.empty()) options.watchFolder = declared.watchFolder.empty() ? kWatchFolder : declared.watchFolder;
    } else if (havePort == !options.devicePaths.empty()) {
        bad("give either --port N or --device PATH");
    }
    if (declared.reset && declared.logout) bad("give --reset or --logout, not both");
    if (!declared.elf.empty()) {
        if (!options.flashFile.empty() || !options.eepromFile.empty()) bad("give --elf or --flash/--eeprom, not both");
        // An ELF file holds both memories, so the one file serves as the flash and the EEPROM
        // image.
        options.flashFile = options.eepromFile = declared.elf;
    }
    options.finish = declared.logout ? Finish::Logout : Finish::Reset;

    // Counted rather than tested for text, since --password "" is a valid empty password.
    const bool haveOption = declared.app.count("--password") > 0;
    const bool haveFile = !declared.passwordFile.empty();
    if (haveOption && haveFile) bad("give --password or --password-file, not both");
    if (haveOption) {
        // The validator already accepted this text, so the optional holds a value.
        options.password = *passwordBytes(declared.password);
    } else if (haveFile) {
        const std::vector<std::string> lines = fileLines("--password-file", declared.passwordFile);
        // An empty file reads as an empty first line, which gives an empty password.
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
    // For a --port run both lists are cleared, so the port alone says where the job goes.
    if (havePort) {
        options.devicePaths.clear();
        options.deviceLabels.clear();
    }
    readLineOptions(declared.line, options);
    return options;
}

std::string usageText() {
    // A fresh Declared supplies the options' help lines; its values are never used.
    Declared declared;
    return toolcli::helpText(declared.app, kUsage, kAbout, kExitCodes);
}

}  // namespace kvdrive
