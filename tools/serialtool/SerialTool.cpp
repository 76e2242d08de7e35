// SPDX-License-Identifier: MIT
#include "tools/serialtool/SerialTool.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Notation.h"
#include "base/Text.h"
#include "base/UniqueFd.h"
#include "korvid/serial/modCOMM.h"
#include "tools/cli/CommandLine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace serialtool {

namespace {

// Only decimal digits pass, so "-5", "+5" and " 5" are refused before conversion. Any
// `kv::Failure` from `toInt32` also becomes nullopt.
std::optional<std::int32_t> wholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    try {
        return kv::toInt32(std::string_view(text));
    } catch (const kv::Failure&) {
        return std::nullopt;
    }
}

// High bytes are escaped too, so any received data prints as quoted, readable text.
std::string printable(const std::string& bytes) {
    return "\"" + kv::writeEscaped(bytes, kv::HighBytes::Escaped) + "\"";
}

}  // namespace

namespace {

// Holds the CLI11 declaration together with the variables its options write into. Both `usage` and
// `parseArguments` build a fresh one, so the help text and the parser share one set of
// declarations and defaults.
struct Declared {
    CLI::App app{"", "serialtool"};
    Options options;
    std::string port;
    std::vector<std::string> maps;

    Declared() {
        toolcli::prepare(app);
        app.add_option("--device", options.device,
                       "COMn (resolved through --map, else /dev/ttyS<n-1>) or a device path")
            ->type_name("DEVICE");
        app.add_option("--settings", options.settings, "line settings for open")
            ->type_name("TEXT")
            ->default_str("\"" + options.settings + "\"");
        // The slot stays text here and is converted only after parsing; the check keeps it within
        // 1 to `kPortSlots`. The shown default "1" matches `Options::port`, which is used when the
        // option is absent.
        app.add_option("--port", port, "port slot of the serial layer")
            ->type_name("N")
            ->check(toolcli::wholeNumber(1, modCOMM::kPortSlots))
            ->default_str("1");
        // Each `--map` takes exactly one value, and `TakeAll` keeps every repetition. The
        // `COMn=PATH` form itself is checked after parsing, in `parseArguments`.
        app.add_option("--map", maps, "where COMn leads")
            ->type_name("COMn=PATH")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        app.add_flag("--selftest", options.selfTest,
                     "round trip through a pseudo-terminal pair with an echoing device");
        app.add_flag("-h,--help", options.help, "show this text");
    }
};

constexpr char kUsage[] =
    "serialtool --device DEVICE [--settings TEXT] [--port N] [--map COMn=PATH]... COMMAND...\n"
    "       serialtool --selftest [--settings TEXT]";

// The words after a command's own: taken one by one, each added to the command as shown.
class Operands {
public:
    // `next` indexes the word after the command's own and is moved on past each word taken.
    Operands(const std::vector<std::string>& words, std::size_t& next, Command& command, std::string& error)
        : m_words(words), m_next(next), m_command(command), m_error(error), m_word(words[next - 1]) {}

    // The next word, which the command cannot do without.
    std::optional<std::string> required() {
        // The error names the command word taken from `words[next - 1]`, for example "write-text
        // needs an operand" when the command is the last word.
        if (m_next >= m_words.size()) {
            m_error = m_word + " needs an operand";
            return std::nullopt;
        }
        return take();
    }

    // The next word, taken only when `wanted` says it belongs to the command.
    template <class Wanted>
    bool optional(Wanted wanted) {
        // A word the predicate refuses stays in place and is read next as a command. The predicate
        // may fill `command` as a side effect, as `readRead` and `readCd` do.
        if (m_next >= m_words.size() || !wanted(m_words[m_next])) return false;
        take();
        return true;
    }

    // Returns false so that a reader can end with `return operands.refuse(...)`.
    bool refuse(std::string text) {
        m_error = std::move(text);
        return false;
    }

private:
    // Each taken word is appended to `shown`, so results print the command as typed, for example
    // "read wait" or "read-wait 10".
    std::string take() {
        m_command.shown += " " + m_words[m_next];
        return m_words[m_next++];
    }

    // The first four are references into the caller's state, so an `Operands` must not outlive the
    // word list, index, command and error it was built with. `m_word` is a copy.
    const std::vector<std::string>& m_words;
    std::size_t& m_next;
    Command& m_command;
    std::string& m_error;
    std::string m_word;
};

bool readSet(Operands& operands, Command& command) {
    const auto text = operands.required();
    if (!text) return false;
    command.text = *text;
    return true;
}

bool readWriteText(Operands& operands, Command& command) {
    const auto text = operands.required();
    if (!text) return false;
    // An unknown escape such as "\q" or an incomplete one such as "\x4" makes `unescapeText`
    // return nullopt.
    const auto bytes = unescapeText(*text);
    if (!bytes) return operands.refuse("write-text: bad escape in \"" + *text + "\" (known: \\r \\n \\t \\\\ \\xHH)");
    command.text = *bytes;
    return true;
}

bool readWriteHex(Operands& operands, Command& command) {
    const auto text = operands.required();
    if (!text) return false;
    const auto bytes = parseHexBytes(*text);
    if (!bytes) return operands.refuse("write-hex: \"" + *text + "\" is not hexadecimal byte pairs");
    command.text = *bytes;
    return true;
}

// The size defaults to 2048. "wait" is recognised only before the size. For "read 100 wait", the
// first check sees "100" and does not take it, the size check takes 100, and "wait" is then looked
// up as a command and fails as unknown.
bool readRead(Operands& operands, Command& command) {
    command.number = 2048;
    if (operands.optional([](const std::string& word) { return word == "wait"; })) command.wait = ReadWait::Yes;
    // The size is set only when the word is a whole number. Any other word, for example "close",
    // is left to be the next command.
    operands.optional([&](const std::string& word) {
        const auto size = wholeNumber(word);
        if (size) command.number = *size;
        return size.has_value();
    });
    return true;
}

// `wait` is set before delegating, so a following "wait" word is also accepted by `readRead` and
// changes nothing.
bool readReadWait(Operands& operands, Command& command) {
    command.wait = ReadWait::Yes;
    return readRead(operands, command);
}

bool readLine(Operands& operands, Command& command) {
    const auto which = operands.required();
    if (!which) return false;
    const auto state = operands.required();
    if (!state) return false;
    if (*which == "break")
        command.number = modCOMM::LINE_BREAK;
    else if (*which == "dtr")
        command.number = modCOMM::LINE_DTR;
    else if (*which == "rts")
        command.number = modCOMM::LINE_RTS;
    else
        return operands.refuse("line: \"" + *which + "\" is not dtr, rts or break");
    // The line name is checked before the state, so "line cts maybe" reports "cts" and not
    // "maybe".
    if (*state != "on" && *state != "off") return operands.refuse("line: \"" + *state + "\" is not on or off");
    command.state = *state == "on";
    return true;
}

bool readCd(Operands& operands, Command& command) {
    // The mask defaults to F0 and is replaced only by exactly one hexadecimal byte. "80" gives
    // 0x80, while "80 81" is left for the command loop. The cast through `unsigned char` makes
    // "FF" 255 rather than a negative number.
    command.number = 0xF0;
    operands.optional([&](const std::string& word) {
        const auto mask = parseHexBytes(word);
        if (!mask || mask->size() != 1) return false;
        command.number = static_cast<unsigned char>((*mask)[0]);
        return true;
    });
    return true;
}

bool readSleep(Operands& operands, Command& command) {
    const auto text = operands.required();
    if (!text) return false;
    // `wholeNumber` refuses signs, so "sleep -5" fails here with the milliseconds message.
    const auto ms = wholeNumber(*text);
    if (!ms) return operands.refuse("sleep: \"" + *text + "\" is not a number of milliseconds");
    command.number = *ms;
    return true;
}

struct CommandWord {
    std::string_view word;
    CommandKind kind;                   // what runCommands does
    std::string_view operands;          // as the usage shows them
    std::string_view help;              // "" keeps the word out of the usage
    bool (*read)(Operands&, Command&);  // nullptr for a word without operands
};

// Rows appear in the usage in this order. Lookup takes the first row whose word matches.
// "read-wait" has no help text, so it parses but is not listed.
const CommandWord kCommandWords[] = {
    {"open", CommandKind::Open, "", "open the port with the settings", nullptr},
    {"set", CommandKind::Set, "TEXT", "change the settings", readSet},
    {"write-text", CommandKind::WriteText, "TEXT", "write text; escapes \\r \\n \\t \\\\ \\xHH", readWriteText},
    {"write-hex", CommandKind::WriteHex, "HEX", "write bytes given as hexadecimal pairs (\"52 53 49 0D\")",
     readWriteHex},
    {"read", CommandKind::Read, "[wait] [SIZE]",
     "read what has arrived (SIZE default 2048); \"wait\" waits 800 ms first", readRead},
    {"read-wait", CommandKind::Read, "", "", readReadWait},
    {"flush", CommandKind::Flush, "", "discard unsent and unread bytes", nullptr},
    {"line", CommandKind::Line, "dtr|rts|break on|off", "switch a line", readLine},
    {"cd", CommandKind::ReadCD, "[MASK]", "read the modem status against MASK (hexadecimal, default F0)", readCd},
    {"sleep", CommandKind::Sleep, "MS", "pause", readSleep},
    {"close", CommandKind::Close, "", "close the port", nullptr},
};

std::string commandsHelp() {
    // The command column is 26 wide; the longest entry keeps one blank before its help.
    constexpr std::size_t kColumn = 26;
    std::string text =
        "Commands run in order; the port is opened first unless the first command is \"open\",\n"
        "and closed at the end if it is still open:\n";
    for (const CommandWord& command : kCommandWords) {
        if (command.help.empty()) continue;
        std::string shown(command.word);
        if (!command.operands.empty()) shown += " " + std::string(command.operands);
        // Pads to at least 26 columns, keeping one blank after longer entries. "line dtr|rts|break
        // on|off" is 25 characters and becomes 26, so its help follows a single blank.
        shown.resize(std::max(kColumn, shown.size() + 1), ' ');
        text += "  " + shown + std::string(command.help) + "\n";
    }
    return text +
           "Each result is printed; a failure adds the serial layer's error text. Exit code 0 when\n"
           "every command succeeded, 1 when one failed, 2 on bad usage.\n"
           "KORVID_TRACE=1 prints every byte on the wire to standard error.\n";
}

}  // namespace

// A fresh `Declared` lets the option help show the same defaults the parser uses.
std::string usage() {
    Declared declared;
    return toolcli::helpText(declared.app, kUsage, "", commandsHelp());
}

std::optional<std::string> unescapeText(const std::string& text) {
    kv::NotationRead read = kv::readEscaped(text);
    if (!read) return std::nullopt;
    return std::move(read.bytes);
}

// An empty result is refused even when `readBytePairs` succeeds, so "" gives nullopt.
std::optional<std::string> parseHexBytes(const std::string& text) {
    kv::NotationRead read = kv::readBytePairs(text, kv::PairSpacing::Loose);
    if (!read || read.bytes.empty()) return std::nullopt;
    return std::move(read.bytes);
}

std::optional<Options> parseArguments(const std::vector<std::string>& arguments, std::string& error) {
    Declared declared;
    std::vector<std::string> rest;
    try {
        // `Rest::Kept` returns the words that are not options; these are read as commands below.
        rest = toolcli::parse(declared.app, arguments, toolcli::Rest::Kept);
        // Each map is split at its first '='. A missing '=', a name `portNumberOf` rejects, COM0
        // or an empty path all raise. A later map for the same number replaces an earlier one.
        for (const std::string& map : declared.maps) {
            const std::size_t equals = map.find('=');
            const std::optional<int> number =
                equals == std::string::npos ? std::nullopt : modCOMM::portNumberOf(map.substr(0, equals));
            if (!number || *number == 0 || equals + 1 == map.size())
                kv::raise(kv::ErrInvalidCall, "--map needs COMn=PATH, not \"" + map + "\"");
            declared.options.portMap[*number] = map.substr(equals + 1);
        }
    } catch (const kv::Failure& failure) {
        error = failure.description();
        return std::nullopt;
    }
    Options options = std::move(declared.options);
    // Converted only when given; the range check has already run, so 1 stays the default
    // otherwise.
    if (!declared.port.empty()) options.port = static_cast<std::int16_t>(toolcli::wholeNumberOf(declared.port));
    const std::vector<std::string>& words = rest;
    std::size_t i = 0;

    while (i < words.size()) {
        const std::string& word = words[i++];
        const auto found = std::find_if(std::begin(kCommandWords), std::end(kCommandWords),
                                        [&](const CommandWord& entry) { return entry.word == word; });
        if (found == std::end(kCommandWords)) {
            error = "unknown command \"" + word + "\"";
            return std::nullopt;
        }
        Command command;
        command.kind = found->kind;
        command.shown = word;
        // `i` has already moved past the command word, so `Operands` names that word in its errors
        // and continues from the next one.
        Operands operands(words, i, command, error);
        // A row without a reader takes no operands, so the following word is read as the next
        // command.
        if (found->read && !found->read(operands, command)) return std::nullopt;
        options.commands.push_back(std::move(command));
    }

    // Command words are read first, so an unknown command is reported before a missing `--device`.
    // Help and self-test need no device.
    if (!options.help && !options.selfTest && options.device.empty()) {
        error = "--device is missing";
        return std::nullopt;
    }
    return options;
}

int runCommands(const Options& options, std::ostream& out, Verify verify) {
    // The map is installed before any command, so COMn names resolve on the first open.
    modCOMM::setPortMap(options.portMap);
    const std::int16_t port = options.port;
    std::vector<Command> commands = options.commands;
    // A default `Command` has kind `Open`, so this prepends an open. An empty command list
    // therefore still opens the port and then closes it at the end.
    if (commands.empty() || commands.front().kind != CommandKind::Open) {
        Command open;
        open.shown = "open";
        commands.insert(commands.begin(), open);
    }
    bool open = false;
    bool allGood = true;
    std::string lastWritten;

    // Prints "shown -> result". When `good` is false it appends `CommGetError`'s text and makes
    // the exit code 1. Each command decides for itself what `good` means.
    auto report = [&](const Command& command, std::int32_t result, bool good) {
        out << command.shown << " -> " << result << '\n';
        if (!good) {
            std::string text;
            modCOMM::CommGetError(text);
            out << "  " << text << '\n';
            allGood = false;
        }
    };

    for (const Command& command : commands) {
        switch (command.kind) {
            case CommandKind::Open: {
                out << "device " << modCOMM::resolveDevice(options.device) << ", settings \"" << options.settings
                    << "\"\n";
                const std::int32_t result = modCOMM::CommOpen(port, options.device, options.settings);
                // A failed second open does not clear an earlier successful one.
                open = open || result == 0;
                report(command, result, result == 0);
                break;
            }
            case CommandKind::Set: {
                const std::int32_t result = modCOMM::CommSet(port, command.text);
                report(command, result, result == 0);
                break;
            }
            case CommandKind::WriteText:
            case CommandKind::WriteHex: {
                const std::int32_t result = modCOMM::CommWrite(port, command.text);
                // A write counts as good only when every byte went out, for example 4 for "RSI\r".
                report(command, result, result == static_cast<std::int32_t>(command.text.size()));
                // Kept even when the write fails; the next reads compare their data with it under
                // `EchoesMatch`.
                lastWritten = command.text;
                break;
            }
            case CommandKind::Read: {
                std::string data;
                const auto start = std::chrono::steady_clock::now();
                const std::int32_t result =
                    modCOMM::CommRead(port, data, command.number, command.wait == ReadWait::Yes);
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                // Zero bytes is still success; only a negative result is a failure.
                report(command, result, result >= 0);
                if (result > 0) out << "  hex: " << kv::hexBytes(data) << "\n  text: " << printable(data) << '\n';
                out << "  took " << ms.count() << " ms\n";
                if (verify == Verify::EchoesMatch && result >= 0) {
                    // A busy machine may pass the echo back in pieces: read on for the rest of it.
                    std::string echo = data;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                    // Reads on without waiting while what has arrived is a shorter prefix of
                    // `lastWritten`, for at most 2 s or until an error. After writing "RSI\r", a
                    // first read of "RS" continues until 4 bytes arrive. A diverging byte ends the
                    // loop at once and the echo is reported as different.
                    while (echo.size() < lastWritten.size() && lastWritten.compare(0, echo.size(), echo) == 0 &&
                           std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        std::string more;
                        const std::int32_t count = modCOMM::CommRead(port, more, command.number, false);
                        if (count < 0) break;
                        if (count > 0) out << "  read on -> " << count << "\n  hex: " << kv::hexBytes(more) << '\n';
                        echo += more;
                    }
                    const bool echoed = echo == lastWritten;
                    out << "  " << (echoed ? "echo matches what was written" : "ECHO DIFFERS from what was written")
                        << '\n';
                    allGood = allGood && echoed;
                }
                break;
            }
            case CommandKind::Flush: {
                const std::int32_t result = modCOMM::CommFlush(port);
                report(command, result, result == 0);
                break;
            }
            case CommandKind::Line: {
                const std::int32_t result =
                    modCOMM::CommSetLine(port, static_cast<std::int16_t>(command.number), command.state);
                report(command, result, result == 0);
                break;
            }
            case CommandKind::ReadCD: {
                bool state = false;
                const std::int32_t result = modCOMM::CommReadCD(port, static_cast<std::int16_t>(command.number), state);
                report(command, result, result == 0);
                if (result == 0) out << "  state: " << (state ? "on" : "off") << '\n';
                break;
            }
            case CommandKind::Sleep:
                // Sleep has no result code; it prints only its text and never changes the exit
                // code.
                std::this_thread::sleep_for(std::chrono::milliseconds(command.number));
                out << command.shown << '\n';
                break;
            case CommandKind::Close: {
                const std::int32_t result = modCOMM::CommClose(port);
                // A successful close clears `open`. A failed one leaves it set, so the end of the
                // run tries to close again.
                open = open && result != 0;
                report(command, result, result == 0);
                break;
            }
        }
    }
    // This final close is reported like any command, and its failure also makes the exit code 1.
    if (open) {
        Command close;
        close.kind = CommandKind::Close;
        close.shown = "close";
        const std::int32_t result = modCOMM::CommClose(port);
        report(close, result, result == 0);
    }
    return allGood ? 0 : 1;
}

int runSelfTest(const Options& options, std::ostream& out) {
    int masterFd = -1;
    int slaveFd = -1;
    char name[256] = {};
    // On success, `name` holds the path of the slave side, which is later given to modCOMM as the
    // device.
    if (::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
        out << "selftest: openpty failed: " << modCOMM::GetSystemMessage({errno, "", ""}) << '\n';
        return 1;
    }
    const kv::UniqueFd master(masterFd);
    // Held open so that the terminal lives while modCOMM opens and closes it by its name.
    const kv::UniqueFd slave(slaveFd);
    // Raw mode turns off line-discipline processing, so bytes such as 0D, 11, 13, 03 and 7F come
    // back exactly as written.
    termios tio{};
    ::tcgetattr(master.get(), &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master.get(), TCSANOW, &tio);

    // The device: sends back every byte it receives.
    std::atomic<bool> stop{false};
    // The 20 ms poll timeout lets the loop see `stop` at least that often. Short writes are
    // continued until the whole chunk has been sent back.
    std::thread device([&] {
        char buffer[4096];
        while (!stop) {
            pollfd watch{master.get(), POLLIN, 0};
            if (::poll(&watch, 1, 20) <= 0 || !(watch.revents & POLLIN)) continue;
            const ssize_t count = ::read(master.get(), buffer, sizeof buffer);
            for (ssize_t done = 0; count > 0 && done < count;) {
                const ssize_t written = ::write(master.get(), buffer + done, static_cast<std::size_t>(count - done));
                if (written <= 0) break;
                done += written;
            }
        }
    });

    out << "selftest: pseudo-terminal " << name << " with an echoing device on its other side\n";
    // A copy keeps the caller's settings but forces the pseudo-terminal as the device and port
    // slot 1.
    Options run = options;
    run.device = name;
    run.port = 1;
    std::string error;
    // Passing the script through `parseArguments` tests the same readers as the command line.
    // `--device` is included so the device check passes.
    const auto script =
        parseArguments({"--device", name, "open", "line", "rts", "on", "line", "dtr", "on", "flush", "cd",
                        // The echo needs a moment to come back: a read counts what waits when it starts.
                        "write-text", "RSI\\r", "sleep", "50", "read", "write-hex", "11 13 A5 00 FF 0D 0A 03 7F 1A",
                        "sleep", "50", "read", "wait", "line", "rts", "off", "line", "dtr", "off", "close"},
                       error);
    int code = 1;
    if (script) {
        run.commands = script->commands;
        code = runCommands(run, out, Verify::EchoesMatch);
    } else {
        out << "selftest: " << error << '\n';
    }
    // Stopped and joined whether or not the script parsed, and before `master` and `slave` close,
    // so the thread never reads a closed descriptor.
    stop = true;
    device.join();
    out << (code == 0 ? "selftest passed: every byte went out and came back unchanged\n" : "selftest FAILED\n");
    return code;
}

}  // namespace serialtool
