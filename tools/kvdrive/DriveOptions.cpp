#include "tools/kvdrive/DriveOptions.h"
#include "base/ArgumentVector.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "korvid/engine/modHexConv.h"

#include <getopt.h>

#include <cmath>
#include <optional>
#include <vector>

namespace kvdrive {

namespace {

[[noreturn]] void bad(const std::string& what) { kv::raise(kv::ErrInvalidCall, what); }

std::int64_t wholeNumber(const std::string& option, const std::string& text, std::int64_t lowest,
                         std::int64_t highest) {
    const std::optional<double> value = kv::parseNumber(text);
    if (!value || *value != std::floor(*value) || *value < static_cast<double>(lowest) ||
        *value > static_cast<double>(highest))
        bad(option + " wants a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
            ", not \"" + text + "\"");
    return static_cast<std::int64_t>(*value);
}

std::string passwordBytes(const std::string& notation) {
    // The notation is exact: upper- or lower-case pairs, each followed by one blank.
    std::string bytes;
    try {
        bytes = modHexConv::DeHex(notation);
    } catch (const kv::Failure&) {
        bad("--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \"");
    }
    std::string canonical = modHexConv::EnHex(bytes);
    std::string given = notation;
    for (auto& ch : given) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!given.empty() && given.back() != ' ') given.push_back(' ');
    if (given != canonical)
        bad("--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \"");
    return bytes;
}

}  // namespace

DriveOptions parseDriveOptions(std::span<const std::string> arguments) {
    DriveOptions options;
    bool havePort = false;
    bool havePassword = false;
    bool haveReset = false;
    bool haveLogout = false;

    enum Option : int {
        Port = 256,
        Device,
        Baud,
        Mhz,
        Password,
        Flash,
        Eeprom,
        Verify,
        NoDownload,
        Reset,
        Logout,
        Trace,
        Help
    };
    static const option kOptions[] = {
        {"port", required_argument, nullptr, Port},
        {"device", required_argument, nullptr, Device},
        {"baud", required_argument, nullptr, Baud},
        {"mhz", required_argument, nullptr, Mhz},
        {"password", required_argument, nullptr, Password},
        {"flash", required_argument, nullptr, Flash},
        {"eeprom", required_argument, nullptr, Eeprom},
        {"verify", no_argument, nullptr, Verify},
        {"no-download", no_argument, nullptr, NoDownload},
        {"reset", no_argument, nullptr, Reset},
        {"logout", no_argument, nullptr, Logout},
        {"trace", no_argument, nullptr, Trace},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    auto nameOf = [](int value) {
        for (const option& o : kOptions)
            if (o.name && o.val == value) return "--" + std::string(o.name);
        return std::string("-") + static_cast<char>(value);
    };

    kv::ArgumentVector args("kvdrive", arguments);

    optind = 0;  // a fresh scan on every call
    opterr = 0;
    for (;;) {
        const int found = ::getopt_long(args.argc(), args.argv(), "+:h", kOptions, nullptr);
        if (found == -1) break;
        const std::string value = optarg ? optarg : "";
        switch (found) {
            case Port:
                options.port = static_cast<std::int16_t>(wholeNumber(nameOf(found), value, 1, 32767));
                havePort = true;
                break;
            case Device:
                if (value.empty()) bad(nameOf(found) + " wants the path of a serial device");
                options.devicePath = value;
                break;
            case Baud:
                options.baud = static_cast<std::int32_t>(wholeNumber(nameOf(found), value, 1, 4000000));
                break;
            case Mhz:
                options.clockHz = static_cast<std::int32_t>(wholeNumber(nameOf(found), value, 1, 2147483647));
                break;
            case Password:
                options.password = passwordBytes(value);
                havePassword = true;
                break;
            case Flash:
                options.flashFile = value;
                break;
            case Eeprom:
                options.eepromFile = value;
                break;
            case Verify:
                options.verify = Verification::Yes;
                break;
            case NoDownload:
                options.download = Download::No;
                break;
            case Reset:
                haveReset = true;
                break;
            case Logout:
                haveLogout = true;
                break;
            case Trace:
                options.trace = WireTrace::On;
                break;
            case Help:
            case 'h':
                options.help = true;
                break;
            case ':':
                bad(nameOf(optopt) + " wants a value");
            default: {
                // A known option given a value it does not take, or an unknown one.
                const std::string given = args.argv()[optind - 1];
                if (optopt >= Port && given.find('=') != std::string::npos) bad(nameOf(optopt) + " takes no value");
                bad("unknown option \"" + given + "\"");
            }
        }
    }
    if (optind < args.argc()) bad("unknown option \"" + std::string(args.argv()[optind]) + "\"");
    if (options.help) return options;
    if (havePort == !options.devicePath.empty()) bad("give either --port N or --device PATH");
    if (!havePassword) bad("--password is missing");
    if (haveReset && haveLogout) bad("give --reset or --logout, not both");
    if (!options.devicePath.empty()) options.port = 1;
    options.finish = haveReset ? Finish::Reset : Finish::Logout;
    return options;
}

std::string usageText() {
    return R"(Usage: kvdrive (--port N | --device PATH) --password "HH HH ... " [options]

Logs in to the serial bootloader of an AVR target, optionally downloads and verifies
Intel HEX images, then resets the target or returns the line to 9600 baud.

  --port N             COM port number (COMn, default device /dev/ttyS<n-1>)
  --device PATH        serial device to use instead of a port number
  --password "HH HH "  bootloader password, hexadecimal pairs each followed by a blank
  --baud B             working baud rate (default 115200)
  --mhz HZ             target clock in Hz, despite the name (default 3686400)
  --flash F.hex        flash image to download
  --eeprom F.eep       EEPROM image to download
  --no-download        do not download (for --verify alone)
  --verify             compare the images with the device after the download
  --reset              reset the target at the end
  --logout             return the line to 9600 baud at the end (the default)
  --trace              print every byte written and read to standard error
                       (the same as KORVID_TRACE=1)
  -h, --help           show this text

Exit code: 0 when every step succeeded, 1 when a step failed, 2 for a bad command line.
)";
}

}  // namespace kvdrive
