#include "tools/kvdrive/DriveOptions.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "korvid/engine/modHexConv.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace kvdrive {

namespace {

[[noreturn]] void bad(const std::string& what) { kv::raise(kv::ErrInvalidCall, what); }

std::int64_t wholeNumber(const std::string& option, const std::string& text, std::int64_t lowest, std::int64_t highest) {
    const std::optional<double> value = kv::parseNumber(text);
    if (!value || *value != std::floor(*value) || *value < static_cast<double>(lowest) || *value > static_cast<double>(highest))
        bad(option + " wants a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not \"" + text + "\"");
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
    if (given != canonical) bad("--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \"");
    return bytes;
}

}  // namespace

DriveOptions parseDriveOptions(std::span<const std::string> arguments) {
    DriveOptions options;
    bool havePort = false;
    bool havePassword = false;
    bool haveReset = false;
    bool haveLogout = false;

    const std::map<std::string, std::function<void(const std::string&, const std::string&)>> withValue = {
        {"--port", [&](const std::string& o, const std::string& v) {
             options.port = static_cast<std::int16_t>(wholeNumber(o, v, 1, 32767));
             havePort = true;
         }},
        {"--device", [&](const std::string& o, const std::string& v) {
             if (v.empty()) bad(o + " wants the path of a serial device");
             options.devicePath = v;
         }},
        {"--baud", [&](const std::string& o, const std::string& v) { options.baud = static_cast<std::int32_t>(wholeNumber(o, v, 1, 4000000)); }},
        {"--mhz", [&](const std::string& o, const std::string& v) { options.clockHz = static_cast<std::int32_t>(wholeNumber(o, v, 1, 2147483647)); }},
        {"--password", [&](const std::string&, const std::string& v) {
             options.password = passwordBytes(v);
             havePassword = true;
         }},
        {"--flash", [&](const std::string&, const std::string& v) { options.flashFile = v; }},
        {"--eeprom", [&](const std::string&, const std::string& v) { options.eepromFile = v; }},
    };
    const std::map<std::string, std::function<void()>> flags = {
        {"--verify", [&] { options.verify = Verification::Yes; }},
        {"--no-download", [&] { options.download = Download::No; }},
        {"--reset", [&] { haveReset = true; }},
        {"--logout", [&] { haveLogout = true; }},
        {"--help", [&] { options.help = true; }},
        {"-h", [&] { options.help = true; }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inlineValue;
        if (const auto equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
            inlineValue = option.substr(equals + 1);
            option.resize(equals);
        }
        if (const auto flag = flags.find(option); flag != flags.end()) {
            if (inlineValue) bad(option + " takes no value");
            flag->second();
            continue;
        }
        const auto handler = withValue.find(option);
        if (handler == withValue.end()) bad("unknown option \"" + arguments[i] + "\"");
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) bad(option + " wants a value");
            inlineValue = arguments[++i];
        }
        handler->second(option, *inlineValue);
    }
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
  -h, --help           show this text

Exit code: 0 when every step succeeded, 1 when a step failed, 2 for a bad command line.
)";
}

}  // namespace kvdrive
