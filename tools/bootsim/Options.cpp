#include "tools/bootsim/Options.h"

#include "base/Convert.h"
#include "base/Failure.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <map>

namespace bootsim {

namespace {

[[noreturn]] void bad(const std::string& message) { kv::raise(kv::ErrInvalidCall, message); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::uint32_t hexArgument(const std::string& option, std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() > 8) bad(option + " wants a hexadecimal number, not \"" + std::string(text) + "\"");
    for (char c : text)
        if (hexValue(c) < 0) bad(option + " wants a hexadecimal number, not \"" + std::string(text) + "\"");
    return kv::hexToUnsigned(text);
}

double decimalArgument(const std::string& option, std::string_view text, double low, double high) {
    const std::optional<double> value = text.starts_with("&") ? std::nullopt : kv::parseNumber(text);
    if (!value || !std::isfinite(*value) || *value < low || *value > high)
        bad(option + " wants a number from " + kv::numberText(low, '.') + " to " + kv::numberText(high, '.') +
            ", not \"" + std::string(text) + "\"");
    return *value;
}

std::uint64_t countArgument(const std::string& option, std::string_view text, double high = 1e15) {
    const double value = decimalArgument(option, text, 0, high);
    if (value != std::floor(value)) bad(option + " wants a whole number, not \"" + std::string(text) + "\"");
    return static_cast<std::uint64_t>(value);
}

unsigned replyKinds(std::string_view list) {
    static const std::map<std::string, ReplyKind> names{
        {"login", ReplyKind::Login}, {"rsi", ReplyKind::Signature}, {"spe", ReplyKind::Speed},
        {"dm8", ReplyKind::Select},  {"dem8", ReplyKind::Select},   {"ack", ReplyKind::Ack},
        {"end", ReplyKind::End},     {"crc", ReplyKind::Crc},       {"f", ReplyKind::Refusal},
    };
    unsigned kinds = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string name(list.substr(start, comma - start));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto found = names.find(name);
        if (found == names.end())
            bad("--noise-on: unknown reply \"" + name + "\" (login, RSI, SPE, DM8, ack, end, CRC, f)");
        kinds |= static_cast<unsigned>(found->second);
        start = comma + 1;
    }
    return kinds;
}

}  // namespace

std::string parseByteNotation(std::string_view text) {
    std::string bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const bool pair = i + 1 < text.size() && hexValue(text[i]) >= 0 && hexValue(text[i + 1]) >= 0 &&
                          (i + 2 == text.size() || text[i + 2] == ' ');
        if (!pair)
            bad("bytes are written as pairs of hexadecimal digits separated by blanks, e.g. \"3A 91 5C \", not \"" +
                std::string(text) + "\"");
        bytes.push_back(static_cast<char>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
        i += 2;
    }
    return bytes;
}

Options parseOptions(std::span<const std::string> arguments) {
    Options options;
    options.device.model = findDeviceModel("ATMega16");
    Faults& faults = options.device.faults;

    using Handler = std::function<void(const std::string& option, const std::string& value)>;
    const std::map<std::string, Handler> withValue{
        {"--device", [&](const std::string&, const std::string& v) {
             options.device.model = findDeviceModel(v);
             if (!options.device.model) bad("--device: unknown device \"" + v + "\" (ATMega8, ATMega16, ATMega162, ATMega323)");
         }},
        {"--signature", [&](const std::string& o, const std::string& v) { options.device.signature = hexArgument(o, v); }},
        {"--password", [&](const std::string&, const std::string& v) { options.device.password = parseByteNotation(v); }},
        {"--clock", [&](const std::string& o, const std::string& v) {
             options.device.clockHz = static_cast<std::uint32_t>(countArgument(o, v, 4294967295.0));
             if (options.device.clockHz == 0) bad("--clock wants a frequency in Hz above 0");
         }},
        {"--page-ms", [&](const std::string& o, const std::string& v) { options.server.pageMs = decimalArgument(o, v, 0, 10000); }},
        {"--boot-size", [&](const std::string& o, const std::string& v) {
             options.device.bootSize = static_cast<std::uint32_t>(countArgument(o, v, 1 << 20));
         }},
        {"--flash-in", [&](const std::string&, const std::string& v) { options.flashIn = v; }},
        {"--eeprom-in", [&](const std::string&, const std::string& v) { options.eepromIn = v; }},
        {"--flash-out", [&](const std::string&, const std::string& v) { options.flashOut = v; }},
        {"--eeprom-out", [&](const std::string&, const std::string& v) { options.eepromOut = v; }},
        {"--link", [&](const std::string&, const std::string& v) { options.link = v; }},
        {"--no-ack", [&](const std::string& o, const std::string& v) { faults.noAckAt = hexArgument(o, v); }},
        {"--fail-at", [&](const std::string& o, const std::string& v) { faults.failAt = hexArgument(o, v); }},
        {"--silent-after", [&](const std::string& o, const std::string& v) { faults.silentAfter = countArgument(o, v); }},
        {"--vanish-after", [&](const std::string& o, const std::string& v) { faults.vanishAfter = countArgument(o, v); }},
        {"--ignore-logins", [&](const std::string& o, const std::string& v) {
             faults.ignoredLogins = static_cast<unsigned>(countArgument(o, v, 1000000));
         }},
        {"--noise", [&](const std::string&, const std::string& v) {
             faults.noise = parseByteNotation(v);
             if (faults.noise.empty()) bad("--noise wants at least one byte");
         }},
        {"--noise-on", [&](const std::string&, const std::string& v) { faults.noiseOn = replyKinds(v); }},
    };
    const std::map<std::string, std::function<void()>> flags{
        {"--no-pace", [&] { options.server.pacing = Pacing::None; }},
        {"--exit-after-reset", [&] { options.server.afterReset = AfterReset::Exit; }},
        {"--refuse-baud", [&] { faults.refuseBaud = true; }},
        {"--wrong-crc", [&] { faults.wrongCrc = true; }},
        {"-v", [&] { options.verbosity = Verbosity::Commands; }},
        {"--verbose", [&] { options.verbosity = Verbosity::Commands; }},
        {"-h", [&] { options.help = true; }},
        {"--help", [&] { options.help = true; }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> value;
        if (const std::size_t equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        if (const auto flag = flags.find(option); flag != flags.end()) {
            if (value) bad(option + " takes no value");
            flag->second();
            continue;
        }
        const auto handler = withValue.find(option);
        if (handler == withValue.end()) bad("unknown option \"" + arguments[i] + "\" (see --help)");
        if (!value) {
            if (i + 1 >= arguments.size()) bad(option + " needs a value");
            value = arguments[++i];
        }
        handler->second(option, *value);
    }

    if (options.device.bootSize && *options.device.bootSize > options.device.model->flashSize)
        bad("--boot-size is larger than the " + std::to_string(options.device.model->flashSize) + "-byte flash");
    return options;
}

std::string helpText() {
    return R"(bootsim: a simulated serial bootloader on a pseudo-terminal.

Usage: bootsim [options]

Prints "PTY /dev/pts/N" on the first line of standard output, then serves the
bootloader protocol on that pseudo-terminal until it is stopped (Ctrl+C, SIGTERM).
Point the PC side at the printed path (or at the --link path).

Device:
  --device NAME        ATMega8, ATMega16 (default), ATMega162 or ATMega323
                       flash/EEPROM/page/boot section: ATMega8 8 KiB/512/64/1 KiB,
                       ATMega16 16 KiB/512/128/1 KiB, ATMega162 16 KiB/512/128/2 KiB,
                       ATMega323 32 KiB/1 KiB/128/2 KiB
  --signature HEX      answer RSI with this signature instead of the device's
                       (an unknown one plays a wrong device)
  --password "HH HH "  password bytes in the settings notation (default: none,
                       a bare CR logs in)
  --clock HZ           target clock for the SPE divisor (default 3686400)
  --boot-size BYTES    protected boot section at the top of flash (default per device);
                       writes there fail with "<address>f"

Memories (erased bytes are FF; names ending in .hex .eep .fls .ihx are Intel HEX,
anything else raw binary from address 0):
  --flash-in PATH      load the flash before serving
  --eeprom-in PATH     load the EEPROM before serving
  --flash-out PATH     write the flash after each session (RES, PC closing the
                       line) and on exit
  --eeprom-out PATH    the same for the EEPROM

Line:
  --no-pace            serve as fast as possible; by default the line behaves like a
                       real one at the current baud (10 bits per byte each way) and
                       programming a flash page costs --page-ms
  --page-ms MS         time per flash page programmed (default 4)
  --link PATH          also make PATH a symbolic link to the pseudo-terminal
                       (for a port map entry such as COM1=PATH); removed on exit
  --exit-after-reset   end the program after RES (memories written first)
  -v, --verbose        log each command and reply to standard error
  -h, --help           show this text

Faults (for testing the PC side):
  --signature HEX      wrong signature (see above)
  --refuse-baud        answer SPE with "f" and keep the line speed
  --no-ack HEX         withhold the report ("c", or the final "a") due at the first
                       block end or end mark at or after this address
  --fail-at HEX        writing or comparing this address fails; the next report is
                       "<address>f"
  --wrong-crc          report a CRC one higher than the true one
  --silent-after N     serve N received bytes, then ignore everything
  --vanish-after N     serve N received bytes, then close the pseudo-terminal and end
  --ignore-logins N    ignore the first N correct passwords
  --noise "HH HH "     send these bytes in front of replies
  --noise-on LIST      only in front of these replies (comma list of login, RSI,
                       SPE, DM8, ack, end, CRC, f; default all)
  Received bytes are counted from the start, over all sessions, the password included.

Protocol as served: commands end in CR; numbers are four upper-case hex digits.
  password CR  -> "a" (nothing for a wrong one); the CRC starts over
  RSI          -> signature (6 hex digits) + "a"
  SPEdddd      -> "a"; the line moves to clock / (16 * (dddd + 1)) baud
                  (divisors above 0FFF are refused with "f")
  DM8, DEM8    -> "a" (select flash, EEPROM)
  PROaaaa, VERaaaa -> no reply; data follows, A5 00 for a data A5, A5 FF ends it;
                  "c" after every address ending in 1FF, "a" after the end mark,
                  or "<address>f" (4 hex digits) instead of either at the first
                  report after a failed write or compare; that ends the stream
  CRC          -> CRC-16/ARC of all bytes received since the login or the last
                  CRC command, this "CRC" and CR included, as 4 hex digits + "a"
  RES          -> no reply; memories are written and the session ends
  anything else -> "f"
)";
}

}  // namespace bootsim
