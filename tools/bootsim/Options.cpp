// SPDX-License-Identifier: MIT
#include "tools/bootsim/Options.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Notation.h"
#include "base/Text.h"
#include "tools/cli/CommandLine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

namespace bootsim {

namespace {

// Every error found while reading options is raised through here as ErrInvalidCall.
[[noreturn]] void bad(const std::string& message) { kv::raise(kv::ErrInvalidCall, message); }

// Decimal milliseconds are rounded to the nearest microsecond: "16" gives 16000, "1.5" gives 1500,
// and "0.0004" gives 0.
std::chrono::microseconds milliseconds(const std::string& text) {
    return std::chrono::microseconds(std::llround(toolcli::decimalNumberOf(text) * 1000.0));
}

// Splits the list at commas, matches each name case-insensitively and ORs its bit into the result.
// "dm8" and "dem8" both give Select, and "ack,End" gives 0x10 | 0x20 = 0x30. Because the loop runs
// while start <= size, an empty list, a trailing comma or ",," yields an empty name, which is not
// in the table and raises. The unknown name is quoted in lower case.
unsigned replyKinds(std::string_view list) {
    static const std::pair<std::string_view, ReplyKind> names[] = {
        {"login", ReplyKind::Login}, {"rsi", ReplyKind::Signature}, {"spe", ReplyKind::Speed},
        {"dm8", ReplyKind::Select},  {"dem8", ReplyKind::Select},   {"ack", ReplyKind::Ack},
        {"end", ReplyKind::End},     {"crc", ReplyKind::Crc},       {"f", ReplyKind::Refusal},
    };
    unsigned kinds = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        // When no comma is left, find returns npos and min clamps it to the size, so the last name
        // runs to the end and start becomes size + 1, which ends the loop.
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

// The lambda returns an empty string to accept and a message to refuse. The lookup ignores case,
// so "atmega16" passes.
CLI::Validator deviceName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (findDeviceModel(text)) return {};
            return "unknown device \"" + text + "\" (ATMega8, ATMega16, ATMega162, ATMega323)";
        },
        "", "device");
}

// Parses only to turn a failure into the validator's message; the bytes are discarded and parsed
// again in parseOptions.
CLI::Validator byteNotation() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                parseByteNotation(text);
            } catch (const kv::Failure& failure) {
                return failure.description();
            }
            return {};
        },
        "", "bytes");
}

// Every option's text, as given; converted once the whole line has been read.
struct Given {
    // A string stays empty when its option is not given, and parseOptions relies on that to keep
    // the defaults. The flags stay false.
    std::string device, signature, password, clock, pageMs, bootSize, noAck, failAt, silentAfter, vanishAfter;
    std::string ignoreLogins, noise, noiseOn, latencyMs, chunk, splitReplyMs;
    std::string appText, appPeriodMs, resetAfterMs;
    bool noPace = false, wholeReplies = false, exitAfterReset = false, refuseBaud = false, wrongCrc = false;
    bool verbose = false;
};

// Binds most options to the texts in `g`; only paths and --help go straight into `o`. The
// validators check each value's form while parsing. Rules spanning several options (--chunk needs
// --latency-ms, the application options need --app-text, and the boot size must fit the flash) are
// left to parseOptions. The group strings only sort the help text into sections.
void declare(CLI::App& app, Options& o, Given& g) {
    toolcli::prepare(app);
    const std::string device = "Device";
    // The default shown here is applied by parseOptions when the text is empty, which keeps the
    // model non-null.
    app.add_option("--device", g.device, "the device played")
        ->type_name("NAME")
        ->check(deviceName())
        ->default_str("ATMega16")
        ->group(device);
    app.add_option("--signature", g.signature,
                   "answer RSI with this signature instead of the device's (an unknown one plays a wrong device)")
        ->type_name("HEX")
        ->check(toolcli::hexNumber())
        ->group(device);
    // Checked by byteNotation; without it the password is empty, so a bare CR is the right line.
    app.add_option("--password", g.password,
                   "password bytes in the settings notation (default: none, a bare CR logs in)")
        ->type_name("\"HH HH \"")
        ->check(byteNotation())
        ->group(device);
    app.add_option("--clock", g.clock, "target clock for the SPE divisor")
        ->type_name("HZ")
        ->check(toolcli::count(0, 4294967295.0))
        ->default_str("3686400")
        ->group(device);
    app.add_option("--boot-size", g.bootSize,
                   "protected boot section at the top of flash (default per device); writes there fail with "
                   "\"<address>f\"")
        ->type_name("BYTES")
        ->check(toolcli::count(0, 1 << 20))
        ->group(device);

    const std::string memories = "Memories";
    app.add_option("--flash-in", o.flashIn, "load the flash before serving")->type_name("PATH")->group(memories);
    app.add_option("--eeprom-in", o.eepromIn, "load the EEPROM before serving")->type_name("PATH")->group(memories);
    app.add_option("--flash-out", o.flashOut,
                   "write the flash after each session (RES, PC closing the line) and on exit")
        ->type_name("PATH")
        ->group(memories);
    app.add_option("--eeprom-out", o.eepromOut, "the same for the EEPROM")->type_name("PATH")->group(memories);

    const std::string line = "Line";
    app.add_flag("--whole-replies", g.wholeReplies,
                 "hand each reply over in one piece once its last byte has crossed the line")
        ->group(line);
    // A value of 0 counts as no adapter at all; parseOptions then refuses --chunk.
    app.add_option("--latency-ms", g.latencyMs,
                   "a USB serial adapter in between: it hands the bytes over MS after the first one of a chunk "
                   "arrived (common adapters use 16)")
        ->type_name("MS")
        ->check(toolcli::decimalNumber(0, 10000))
        ->group(line);
    app.add_option("--chunk", g.chunk, "... or as soon as it holds N bytes (default 64; needs --latency-ms)")
        ->type_name("N")
        ->check(toolcli::count(1, 4096))
        ->group(line);
    // Sets Pacing::None; the reply delay options still apply.
    app.add_flag("--no-pace", g.noPace,
                 "the line and the device take no time: replies leave whole and at once, page writes cost nothing; "
                 "--latency-ms and --split-reply-ms still delay replies")
        ->group(line);
    app.add_option("--page-ms", g.pageMs, "time per flash page programmed")
        ->type_name("MS")
        ->check(toolcli::decimalNumber(0, 10000))
        ->default_str("4")
        ->group(line);
    // Stored as given; parsed no further here.
    app.add_option("--link", o.link,
                   "also make PATH a symbolic link to the pseudo-terminal (for a port map entry such as COM1=PATH); "
                   "removed on exit")
        ->type_name("PATH")
        ->group(line);
    app.add_flag("--exit-after-reset", g.exitAfterReset, "end the program after RES (memories written first)")
        ->group(line);
    app.add_flag("-v,--verbose", g.verbose, "log each command and reply to standard error")->group(line);
    app.add_flag("-h,--help", o.help, "show this text")->group(line);

    const std::string application = "Application (a chip without an auto-reset line)";
    app.add_option("--app-text", g.appText,
                   "start in the chip's application, which writes TEXT (escapes \\r \\n \\t \\\\ \\xHH) at the "
                   "line rate and ignores the line, until a reset starts the bootloader")
        ->type_name("TEXT")
        ->group(application);
    // Checked here, but parseOptions refuses it without --app-text.
    app.add_option("--app-period-ms", g.appPeriodMs,
                   "the application writes its text every MS while the line is open (back to back when the text "
                   "takes longer)")
        ->type_name("MS")
        ->check(toolcli::decimalNumber(1, 3600000))
        ->default_str("500")
        ->group(application);
    app.add_option("--reset-after-ms", g.resetAfterMs,
                   "reset the chip MS after the PC first opened the line (SIGUSR1 resets it at any time)")
        ->type_name("MS")
        ->check(toolcli::decimalNumber(0, 3600000))
        ->group(application);

    const std::string faults = "Faults (for testing the PC side)";
    app.add_flag("--refuse-baud", g.refuseBaud, "answer SPE with \"f\" and keep the line speed")->group(faults);
    // Parsed as hex into Faults::noAckAt.
    app.add_option("--no-ack", g.noAck,
                   "withhold the report (\"c\", or the final \"a\") due at the first block end or end mark at or "
                   "after this address")
        ->type_name("HEX")
        ->check(toolcli::hexNumber())
        ->group(faults);
    app.add_option("--fail-at", g.failAt, "writing or comparing this address fails; the next report is \"<address>f\"")
        ->type_name("HEX")
        ->check(toolcli::hexNumber())
        ->group(faults);
    app.add_flag("--wrong-crc", g.wrongCrc, "report a CRC one higher than the true one")->group(faults);
    // 1e15 caps the count below the range a double holds exactly, so the uint64 cast keeps the
    // number.
    app.add_option("--silent-after", g.silentAfter, "serve N received bytes, then ignore everything")
        ->type_name("N")
        ->check(toolcli::count(0, 1e15))
        ->group(faults);
    app.add_option("--vanish-after", g.vanishAfter, "serve N received bytes, then close the pseudo-terminal and end")
        ->type_name("N")
        ->check(toolcli::count(0, 1e15))
        ->group(faults);
    app.add_option("--ignore-logins", g.ignoreLogins, "ignore the first N correct passwords")
        ->type_name("N")
        ->check(toolcli::count(0, 1000000))
        ->group(faults);
    app.add_option("--noise", g.noise, "send these bytes in front of replies")
        ->type_name("\"HH HH \"")
        ->check(byteNotation())
        ->group(faults);
    // No validator: the list is checked by replyKinds once parsing is done.
    app.add_option("--noise-on", g.noiseOn,
                   "only in front of these replies (comma list of login, RSI, SPE, DM8, ack, end, CRC, f; default "
                   "all)")
        ->type_name("LIST")
        ->group(faults);
    // Converted to microseconds and stored as the reply split pause.
    app.add_option("--split-reply-ms", g.splitReplyMs,
                   "every reply of two or more bytes leaves in two halves with a pause of MS between them (the "
                   "first half is the shorter one)")
        ->type_name("MS")
        ->check(toolcli::decimalNumber(0, 10000))
        ->group(faults);
}

// kUsage, kAbout and kAfter are handed, with the declared options, to toolcli::helpText.
constexpr char kUsage[] = "bootsim [options]";

constexpr char kAbout[] =
    "A simulated serial bootloader on a pseudo-terminal. Prints \"PTY /dev/pts/N\" on the first\n"
    "line of standard output, then serves the bootloader protocol on that pseudo-terminal until it\n"
    "is stopped (Ctrl+C, SIGTERM). Point the PC side at the printed path (or at the --link path).\n"
    "\n"
    "Devices (flash/EEPROM/page/boot section): ATMega8 8 KiB/512/64/1 KiB, ATMega16\n"
    "16 KiB/512/128/1 KiB, ATMega162 16 KiB/512/128/2 KiB, ATMega323 32 KiB/1 KiB/128/2 KiB.\n"
    "Memories: erased bytes are FF; names ending in .hex .eep .fls .ihx are Intel HEX, anything\n"
    "else raw binary from address 0.\n"
    "Line: by default like a real one, 8N1 at the current baud, 10 bits per byte each way; replies\n"
    "leave the device's UART byte by byte and reach the PC one byte at a time; programming a flash\n"
    "page costs --page-ms.\n";

// "Sessions" here means logins: the byte count is not reset by a new password.
constexpr char kAfter[] =
    "Received bytes are counted from the start, over all sessions, the password included.\n"
    "\n"
    "Protocol as served: commands end in CR; numbers are four upper-case hex digits.\n"
    "  password CR  -> \"a\" (nothing for a wrong one); the CRC starts over\n"
    "  RSI          -> signature (6 hex digits) + \"a\"\n"
    "  SPEdddd      -> \"a\"; the line moves to clock / (16 * (dddd + 1)) baud\n"
    "                  (divisors above 0FFF are refused with \"f\")\n"
    "  DM8, DEM8    -> \"a\" (select flash, EEPROM)\n"
    "  PROaaaa, VERaaaa -> no reply; data follows, A5 00 for a data A5, A5 FF ends it;\n"
    "                  \"c\" after every address ending in 1FF, \"a\" after the end mark,\n"
    "                  or \"<address>f\" (4 hex digits) instead of either at the first\n"
    "                  report after a failed write or compare; that ends the stream\n"
    "  CRC          -> CRC-16/ARC of all bytes received since the login or the last\n"
    "                  CRC command, this \"CRC\" and CR included, as 4 hex digits + \"a\"\n"
    "  RES          -> no reply; memories are written and the session ends\n"
    "  anything else -> \"f\"\n"
    "\n"
    "With --app-text the chip runs its application first. A reset (--reset-after-ms, or SIGUSR1\n"
    "to the program) stops its text at once, the floating line gives the PC one 00 byte, and the\n"
    "bootloader answers from 65 ms later (the button's press and the part's start-up time);\n"
    "what the PC sends before that is lost. The application does not come back after RES.\n"
    "\n"
    "Exit code: 0 when stopped or after RES with --exit-after-reset, 1 when serving failed, 2 for a\n"
    "bad option or file (said on standard error before serving).\n";

}  // namespace

// Returns the decoded bytes or raises. The character after the reported error position is shown as
// the escape. When the text ends right there, `next` is '\0', a zero-length string is inserted,
// and the message shows a lone backslash.
std::string parseEscapedText(std::string_view text) {
    const kv::NotationRead read = kv::readEscaped(text);
    if (!read.error) return read.bytes;
    if (read.error->problem == kv::NotationError::Problem::ShortHexEscape)
        bad("--app-text: \\x wants two hexadecimal digits, as in \\x0D");
    const std::size_t after = read.error->position + 1;
    const char next = after < text.size() ? text[after] : '\0';
    bad("--app-text: unknown escape \"\\" + std::string(next ? 1 : 0, next) +
        "\" (\\r \\n \\t \\\\ \\xHH; write a backslash as \\\\)");
}

// On any error the whole given text is quoted back, not just the bad pair.
std::string parseByteNotation(std::string_view text) {
    kv::NotationRead read = kv::readBytePairs(text, kv::PairSpacing::Settings);
    if (read.error)
        bad("bytes are written as pairs of hexadecimal digits separated by blanks, e.g. \"3A 91 5C \", not \"" +
            std::string(text) + "\"");
    return std::move(read.bytes);
}

// Declares, parses, then converts each given text in turn; an empty text leaves the struct's
// default. --noise, --noise-on and --app-text are tested with app.count instead, so an option
// given with an empty value is still handled. Cross-option rules are checked after the single
// values.
Options parseOptions(std::span<const std::string> arguments) {
    Options options;
    Given given;
    CLI::App app;
    declare(app, options, given);
    toolcli::parse(app, arguments);

    // Never null: the validator rejected unknown names, and the fallback name is in the table.
    options.device.model = findDeviceModel(given.device.empty() ? "ATMega16" : given.device);
    Faults& faults = options.device.faults;
    if (!given.signature.empty()) options.device.signature = toolcli::hexNumberOf(given.signature);
    if (!given.password.empty()) options.device.password = parseByteNotation(given.password);
    if (!given.clock.empty()) {
        // In range of uint32 because of the count check on --clock.
        options.device.clockHz = static_cast<std::uint32_t>(toolcli::wholeNumberOf(given.clock));
        if (options.device.clockHz == 0) bad("--clock wants a frequency in Hz above 0");
    }
    if (!given.pageMs.empty()) options.server.pageMs = toolcli::decimalNumberOf(given.pageMs);
    if (!given.bootSize.empty())
        options.device.bootSize = static_cast<std::uint32_t>(toolcli::wholeNumberOf(given.bootSize));
    if (!given.noAck.empty()) faults.noAckAt = toolcli::hexNumberOf(given.noAck);
    if (!given.failAt.empty()) faults.failAt = toolcli::hexNumberOf(given.failAt);
    if (!given.silentAfter.empty())
        faults.silentAfter = static_cast<std::uint64_t>(toolcli::wholeNumberOf(given.silentAfter));
    if (!given.vanishAfter.empty())
        faults.vanishAfter = static_cast<std::uint64_t>(toolcli::wholeNumberOf(given.vanishAfter));
    if (!given.ignoreLogins.empty())
        faults.ignoredLogins = static_cast<unsigned>(toolcli::wholeNumberOf(given.ignoreLogins));
    // app.count tells that --noise was given even when its text parses to no bytes; that case is
    // refused instead of being taken as absent.
    if (app.count("--noise")) {
        faults.noise = parseByteNotation(given.noise);
        if (faults.noise.empty()) bad("--noise wants at least one byte");
    }
    // Without --noise-on, noiseOn stays kAllReplyKinds.
    if (app.count("--noise-on")) faults.noiseOn = replyKinds(given.noiseOn);
    if (given.noPace) options.server.pacing = Pacing::None;
    if (given.wholeReplies) options.server.replies.delivery = ReplyDelivery::Whole;
    if (!given.splitReplyMs.empty()) options.server.replies.splitPause = milliseconds(given.splitReplyMs);
    if (given.exitAfterReset) options.server.afterReset = AfterReset::Exit;
    // Copied unconditionally; false is also their default.
    faults.refuseBaud = given.refuseBaud;
    faults.wrongCrc = given.wrongCrc;
    if (given.verbose) options.verbosity = Verbosity::Commands;

    // A latency of 0 is treated like no latency: "--latency-ms 0 --chunk 8" is refused below.
    const double latencyMs = given.latencyMs.empty() ? 0 : toolcli::decimalNumberOf(given.latencyMs);
    if (latencyMs > 0) {
        Adapter adapter;
        adapter.latency = milliseconds(given.latencyMs);
        // Without --chunk, the Adapter keeps its own default chunk size.
        if (!given.chunk.empty()) adapter.chunk = static_cast<std::size_t>(toolcli::wholeNumberOf(given.chunk));
        options.server.replies.adapter = adapter;
    } else if (!given.chunk.empty()) {
        bad("--chunk is the size of an adapter's chunks and needs --latency-ms above 0");
    }
    // Giving --app-text is what puts the device into its application. The period and the reset
    // delay are set only when given, else Application keeps its defaults.
    if (app.count("--app-text")) {
        Application application;
        application.text = parseEscapedText(given.appText);
        if (application.text.empty()) bad("--app-text wants at least one character");
        if (!given.appPeriodMs.empty()) application.period = milliseconds(given.appPeriodMs);
        if (!given.resetAfterMs.empty()) application.resetAfter = milliseconds(given.resetAfterMs);
        options.server.application = application;
        options.device.inApplication = true;
    } else if (!given.appPeriodMs.empty() || !given.resetAfterMs.empty()) {
        bad(std::string(given.appPeriodMs.empty() ? "--reset-after-ms" : "--app-period-ms") +
            " belongs to an application and needs --app-text");
    }
    // Checked last, since it needs the model chosen above. A size equal to the flash passes: on
    // the ATMega8, 8192 is accepted and 8193 raises "larger than the 8192-byte flash".
    if (options.device.bootSize && *options.device.bootSize > options.device.model->flashSize)
        bad("--boot-size is larger than the " + std::to_string(options.device.model->flashSize) + "-byte flash");
    return options;
}

// Declares the same options on throwaway objects, so the help lists exactly what parseOptions
// accepts; nothing is parsed.
std::string helpText() {
    Options options;
    Given given;
    CLI::App app;
    declare(app, options, given);
    return toolcli::helpText(app, kUsage, kAbout, kAfter);
}

}  // namespace bootsim
