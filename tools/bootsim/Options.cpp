#include "tools/bootsim/Options.h"
#include "base/ArgumentVector.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"

#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <vector>

namespace bootsim {

namespace {

[[noreturn]] void bad(const std::string& message) { kv::raise(kv::ErrInvalidCall, message); }

std::uint32_t hexArgument(const std::string& option, std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() > 8) bad(option + " wants a hexadecimal number, not \"" + std::string(text) + "\"");
    for (char c : text)
        if (kv::hexDigitValue(c) < 0) bad(option + " wants a hexadecimal number, not \"" + std::string(text) + "\"");
    return kv::hexToUnsigned(text);
}

double decimalArgument(const std::string& option, std::string_view text, double low, double high) {
    const std::optional<double> value = text.starts_with("&") ? std::nullopt : kv::parseNumber(text);
    if (!value || !std::isfinite(*value) || *value < low || *value > high)
        bad(option + " wants a number from " + kv::numberText(low, '.') + " to " + kv::numberText(high, '.') +
            ", not \"" + std::string(text) + "\"");
    return *value;
}

std::uint64_t countArgument(const std::string& option, std::string_view text, double high = 1e15, double low = 0) {
    const double value = decimalArgument(option, text, low, high);
    if (value != std::floor(value)) bad(option + " wants a whole number, not \"" + std::string(text) + "\"");
    return static_cast<std::uint64_t>(value);
}

std::chrono::microseconds millisecondsArgument(const std::string& option, std::string_view text) {
    return std::chrono::microseconds(std::llround(decimalArgument(option, text, 0, 10000) * 1000.0));
}

unsigned replyKinds(std::string_view list) {
    static const std::pair<std::string_view, ReplyKind> names[] = {
        {"login", ReplyKind::Login}, {"rsi", ReplyKind::Signature}, {"spe", ReplyKind::Speed},
        {"dm8", ReplyKind::Select},  {"dem8", ReplyKind::Select},   {"ack", ReplyKind::Ack},
        {"end", ReplyKind::End},     {"crc", ReplyKind::Crc},       {"f", ReplyKind::Refusal},
    };
    unsigned kinds = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view name = list.substr(start, comma - start);
        const auto found = std::find_if(std::begin(names), std::end(names),
                                        [name](const auto& entry) { return kv::equalsIgnoreCase(entry.first, name); });
        if (found == std::end(names)) {
            std::string lower(name);
            for (char& c : lower) c = kv::toLowerAscii(c);
            bad("--noise-on: unknown reply \"" + lower + "\" (login, RSI, SPE, DM8, ack, end, CRC, f)");
        }
        kinds |= static_cast<unsigned>(found->second);
        start = comma + 1;
    }
    return kinds;
}

// Long options' codes, above every character so that they never meet a short option's.
enum OptionCode : int {
    kDevice = 256,
    kSignature,
    kPassword,
    kClock,
    kPageMs,
    kBootSize,
    kFlashIn,
    kEepromIn,
    kFlashOut,
    kEepromOut,
    kLink,
    kNoAck,
    kFailAt,
    kSilentAfter,
    kVanishAfter,
    kIgnoreLogins,
    kNoise,
    kNoiseOn,
    kNoPace,
    kWholeReplies,
    kLatencyMs,
    kChunk,
    kSplitReplyMs,
    kExitAfterReset,
    kRefuseBaud,
    kWrongCrc,
};

constexpr option kLongOptions[] = {
    {"device", required_argument, nullptr, kDevice},
    {"signature", required_argument, nullptr, kSignature},
    {"password", required_argument, nullptr, kPassword},
    {"clock", required_argument, nullptr, kClock},
    {"page-ms", required_argument, nullptr, kPageMs},
    {"boot-size", required_argument, nullptr, kBootSize},
    {"flash-in", required_argument, nullptr, kFlashIn},
    {"eeprom-in", required_argument, nullptr, kEepromIn},
    {"flash-out", required_argument, nullptr, kFlashOut},
    {"eeprom-out", required_argument, nullptr, kEepromOut},
    {"link", required_argument, nullptr, kLink},
    {"no-ack", required_argument, nullptr, kNoAck},
    {"fail-at", required_argument, nullptr, kFailAt},
    {"silent-after", required_argument, nullptr, kSilentAfter},
    {"vanish-after", required_argument, nullptr, kVanishAfter},
    {"ignore-logins", required_argument, nullptr, kIgnoreLogins},
    {"noise", required_argument, nullptr, kNoise},
    {"noise-on", required_argument, nullptr, kNoiseOn},
    {"no-pace", no_argument, nullptr, kNoPace},
    {"whole-replies", no_argument, nullptr, kWholeReplies},
    {"latency-ms", required_argument, nullptr, kLatencyMs},
    {"chunk", required_argument, nullptr, kChunk},
    {"split-reply-ms", required_argument, nullptr, kSplitReplyMs},
    {"exit-after-reset", no_argument, nullptr, kExitAfterReset},
    {"refuse-baud", no_argument, nullptr, kRefuseBaud},
    {"wrong-crc", no_argument, nullptr, kWrongCrc},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

std::string optionName(int code) {
    for (const option& entry : kLongOptions)
        if (entry.name && entry.val == code) return std::string("--") + entry.name;
    return std::string("-") + static_cast<char>(code);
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
        const bool pair = i + 1 < text.size() && kv::hexDigitValue(text[i]) >= 0 &&
                          kv::hexDigitValue(text[i + 1]) >= 0 && (i + 2 == text.size() || text[i + 2] == ' ');
        if (!pair)
            bad("bytes are written as pairs of hexadecimal digits separated by blanks, e.g. \"3A 91 5C \", not \"" +
                std::string(text) + "\"");
        bytes.push_back(static_cast<char>(kv::hexDigitValue(text[i]) * 16 + kv::hexDigitValue(text[i + 1])));
        i += 2;
    }
    return bytes;
}

Options parseOptions(std::span<const std::string> arguments) {
    Options options;
    options.device.model = findDeviceModel("ATMega16");
    Faults& faults = options.device.faults;
    std::optional<double> latencyMs;
    std::optional<std::size_t> chunk;

    kv::ArgumentVector args("bootsim", arguments);

    optind = 0;  // a fresh scan, also when called again
    opterr = 0;  // its messages are ours
    for (;;) {
        const int code = ::getopt_long(args.argc(), args.argv(), ":vh", kLongOptions, nullptr);
        if (code == -1) break;
        const std::string value = optarg ? optarg : "";
        const std::string name = optionName(code);
        switch (code) {
            case '?':
                if (optopt >= kDevice) bad(optionName(optopt) + " takes no value");
                if (optopt != 0)
                    bad("unknown option \"-" + std::string(1, static_cast<char>(optopt)) + "\" (see --help)");
                bad("unknown option \"" + std::string(args.argv()[optind - 1]) + "\" (see --help)");
            case ':':
                bad(optionName(optopt) + " needs a value");
            case 'v':
                options.verbosity = Verbosity::Commands;
                break;
            case 'h':
                options.help = true;
                break;
            case kDevice:
                options.device.model = findDeviceModel(value);
                if (!options.device.model)
                    bad("--device: unknown device \"" + value + "\" (ATMega8, ATMega16, ATMega162, ATMega323)");
                break;
            case kSignature:
                options.device.signature = hexArgument(name, value);
                break;
            case kPassword:
                options.device.password = parseByteNotation(value);
                break;
            case kClock:
                options.device.clockHz = static_cast<std::uint32_t>(countArgument(name, value, 4294967295.0));
                if (options.device.clockHz == 0) bad("--clock wants a frequency in Hz above 0");
                break;
            case kPageMs:
                options.server.pageMs = decimalArgument(name, value, 0, 10000);
                break;
            case kBootSize:
                options.device.bootSize = static_cast<std::uint32_t>(countArgument(name, value, 1 << 20));
                break;
            case kFlashIn:
                options.flashIn = value;
                break;
            case kEepromIn:
                options.eepromIn = value;
                break;
            case kFlashOut:
                options.flashOut = value;
                break;
            case kEepromOut:
                options.eepromOut = value;
                break;
            case kLink:
                options.link = value;
                break;
            case kNoAck:
                faults.noAckAt = hexArgument(name, value);
                break;
            case kFailAt:
                faults.failAt = hexArgument(name, value);
                break;
            case kSilentAfter:
                faults.silentAfter = countArgument(name, value);
                break;
            case kVanishAfter:
                faults.vanishAfter = countArgument(name, value);
                break;
            case kIgnoreLogins:
                faults.ignoredLogins = static_cast<unsigned>(countArgument(name, value, 1000000));
                break;
            case kNoise:
                faults.noise = parseByteNotation(value);
                if (faults.noise.empty()) bad("--noise wants at least one byte");
                break;
            case kNoiseOn:
                faults.noiseOn = replyKinds(value);
                break;
            case kNoPace:
                options.server.pacing = Pacing::None;
                break;
            case kWholeReplies:
                options.server.replies.delivery = ReplyDelivery::Whole;
                break;
            case kLatencyMs:
                latencyMs = decimalArgument(name, value, 0, 10000);
                break;
            case kChunk:
                chunk = static_cast<std::size_t>(countArgument(name, value, 4096, 1));
                break;
            case kSplitReplyMs:
                options.server.replies.splitPause = millisecondsArgument(name, value);
                break;
            case kExitAfterReset:
                options.server.afterReset = AfterReset::Exit;
                break;
            case kRefuseBaud:
                faults.refuseBaud = true;
                break;
            case kWrongCrc:
                faults.wrongCrc = true;
                break;
            default:
                bad("unknown option \"" + name + "\" (see --help)");
        }
    }
    if (optind < args.argc()) bad("unexpected argument \"" + std::string(args.argv()[optind]) + "\" (see --help)");

    if (latencyMs && *latencyMs > 0) {
        Adapter adapter;
        adapter.latency = std::chrono::microseconds(std::llround(*latencyMs * 1000.0));
        if (chunk) adapter.chunk = *chunk;
        options.server.replies.adapter = adapter;
    } else if (chunk) {
        bad("--chunk is the size of an adapter's chunks and needs --latency-ms above 0");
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
Exit code: 0 when stopped or after RES with --exit-after-reset, 1 when serving
failed, 2 for a bad option or file (said on standard error before serving).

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

Line (by default like a real one: 8N1 at the current baud, 10 bits per byte each way):
  Replies leave the device's UART byte by byte, one byte every character time, and
  reach the PC one byte at a time. Programming a flash page costs --page-ms.
  --whole-replies      hand each reply over in one piece once its last byte has
                       crossed the line (how the simulator used to answer)
  --latency-ms MS      a USB serial adapter in between: it gathers the bytes and
                       hands them over MS after the first one of a chunk arrived
                       (the common adapters use 16)
  --chunk N            ... or as soon as it holds N bytes (default 64; needs
                       --latency-ms)
  --no-pace            the line and the device take no time: replies leave whole and
                       at once, page writes cost nothing; --latency-ms and
                       --split-reply-ms still delay replies as asked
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
  --split-reply-ms MS  every reply of two or more bytes leaves in two halves with a
                       pause of MS between them (the first half is the shorter one)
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
