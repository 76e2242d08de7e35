// SPDX-License-Identifier: MIT
#include "tools/serialtool/SerialTool.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "base/UniqueFd.h"
#include "korvid/serial/modCOMM.h"
#include "tools/cli/CommandLine.h"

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

bool isHexDigit(char c) { return kv::hexDigitValue(c) >= 0; }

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

std::string printable(const std::string& bytes) {
    std::string result = "\"";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            result += "\\r";
        else if (c == '\n')
            result += "\\n";
        else if (c == '\\')
            result += "\\\\";
        else if (c == '"')
            result += "\\\"";
        else if (byte >= 0x20 && byte < 0x7F)
            result += c;
        else
            result += "\\x" + kv::hexBytes(std::string_view(&c, 1));
    }
    return result + "\"";
}

}  // namespace

namespace {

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
        app.add_option("--port", port, "port slot of the serial layer")
            ->type_name("N")
            ->check(toolcli::wholeNumber(1, modCOMM::kPortSlots))
            ->default_str("1");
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

constexpr char kCommands[] =
    "Commands run in order; the port is opened first unless the first command is \"open\",\n"
    "and closed at the end if it is still open:\n"
    "  open                      open the port with the settings\n"
    "  set TEXT                  change the settings\n"
    "  write-text TEXT           write text; escapes \\r \\n \\t \\\\ \\xHH\n"
    "  write-hex HEX             write bytes given as hexadecimal pairs (\"52 53 49 0D\")\n"
    "  read [wait] [SIZE]        read what has arrived (SIZE default 2048); \"wait\" waits 800 ms first\n"
    "  flush                     discard unsent and unread bytes\n"
    "  line dtr|rts|break on|off switch a line\n"
    "  cd [MASK]                 read the modem status against MASK (hexadecimal, default F0)\n"
    "  sleep MS                  pause\n"
    "  close                     close the port\n"
    "Each result is printed; a failure adds the serial layer's error text. Exit code 0 when\n"
    "every command succeeded, 1 when one failed, 2 on bad usage.\n"
    "KORVID_TRACE=1 prints every byte on the wire to standard error.\n";

}  // namespace

std::string usage() {
    Declared declared;
    return toolcli::helpText(declared.app, kUsage, "", kCommands);
}

std::optional<std::string> unescapeText(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r':
                result += '\r';
                break;
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            case '\\':
                result += '\\';
                break;
            case 'x':
                if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
                result += static_cast<char>(kv::hexToUnsigned(std::string_view(text).substr(i + 1, 2)));
                i += 2;
                break;
            default:
                return std::nullopt;
        }
    }
    return result;
}

std::optional<std::string> parseHexBytes(const std::string& text) {
    // Blanks may separate groups of whole pairs ("52 53 49 0D", "5253 490D"), never split a pair.
    std::string bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ' || text[pos] == '\t') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        const std::string_view group = std::string_view(text).substr(pos, end - pos);
        if (group.size() % 2 != 0) return std::nullopt;
        for (char c : group)
            if (!isHexDigit(c)) return std::nullopt;
        for (std::size_t i = 0; i < group.size(); i += 2)
            bytes += static_cast<char>(kv::hexToUnsigned(group.substr(i, 2)));
        pos = end;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<Options> parseArguments(const std::vector<std::string>& arguments, std::string& error) {
    Declared declared;
    std::vector<std::string> rest;
    try {
        rest = toolcli::parse(declared.app, arguments, toolcli::Rest::Kept);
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
    if (!declared.port.empty()) options.port = static_cast<std::int16_t>(toolcli::wholeNumberOf(declared.port));
    const std::vector<std::string>& words = rest;
    std::size_t i = 0;

    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        Command command;
        command.shown = word;
        auto operand = [&]() -> std::optional<std::string> {
            if (i + 1 >= words.size()) {
                error = word + " needs an operand";
                return std::nullopt;
            }
            command.shown += " " + words[i + 1];
            return words[++i];
        };
        if (word == "open") {
            command.kind = CommandKind::Open;
        } else if (word == "close") {
            command.kind = CommandKind::Close;
        } else if (word == "flush") {
            command.kind = CommandKind::Flush;
        } else if (word == "set") {
            command.kind = CommandKind::Set;
            auto text = operand();
            if (!text) return std::nullopt;
            command.text = *text;
        } else if (word == "write-text") {
            command.kind = CommandKind::WriteText;
            auto text = operand();
            if (!text) return std::nullopt;
            auto bytes = unescapeText(*text);
            if (!bytes) {
                error = "write-text: bad escape in \"" + *text + "\" (known: \\r \\n \\t \\\\ \\xHH)";
                return std::nullopt;
            }
            command.text = *bytes;
        } else if (word == "write-hex") {
            command.kind = CommandKind::WriteHex;
            auto text = operand();
            if (!text) return std::nullopt;
            auto bytes = parseHexBytes(*text);
            if (!bytes) {
                error = "write-hex: \"" + *text + "\" is not hexadecimal byte pairs";
                return std::nullopt;
            }
            command.text = *bytes;
        } else if (word == "read" || word == "read-wait") {
            command.kind = CommandKind::Read;
            command.number = 2048;
            if (word == "read-wait") command.wait = ReadWait::Yes;
            if (i + 1 < words.size() && words[i + 1] == "wait") {
                command.wait = ReadWait::Yes;
                command.shown += " wait";
                ++i;
            }
            if (i + 1 < words.size()) {
                if (auto size = wholeNumber(words[i + 1])) {
                    command.number = *size;
                    command.shown += " " + words[i + 1];
                    ++i;
                }
            }
        } else if (word == "line") {
            command.kind = CommandKind::Line;
            auto which = operand();
            if (!which) return std::nullopt;
            auto state = operand();
            if (!state) return std::nullopt;
            if (*which == "break")
                command.number = modCOMM::LINE_BREAK;
            else if (*which == "dtr")
                command.number = modCOMM::LINE_DTR;
            else if (*which == "rts")
                command.number = modCOMM::LINE_RTS;
            else {
                error = "line: \"" + *which + "\" is not dtr, rts or break";
                return std::nullopt;
            }
            if (*state != "on" && *state != "off") {
                error = "line: \"" + *state + "\" is not on or off";
                return std::nullopt;
            }
            command.state = *state == "on";
        } else if (word == "cd") {
            command.kind = CommandKind::ReadCD;
            command.number = 0xF0;
            if (i + 1 < words.size()) {
                if (auto mask = parseHexBytes(words[i + 1]); mask && mask->size() == 1) {
                    command.number = static_cast<unsigned char>((*mask)[0]);
                    command.shown += " " + words[i + 1];
                    ++i;
                }
            }
        } else if (word == "sleep") {
            command.kind = CommandKind::Sleep;
            auto text = operand();
            if (!text) return std::nullopt;
            auto ms = wholeNumber(*text);
            if (!ms) {
                error = "sleep: \"" + *text + "\" is not a number of milliseconds";
                return std::nullopt;
            }
            command.number = *ms;
        } else {
            error = "unknown command \"" + word + "\"";
            return std::nullopt;
        }
        options.commands.push_back(std::move(command));
    }

    if (!options.help && !options.selfTest && options.device.empty()) {
        error = "--device is missing";
        return std::nullopt;
    }
    return options;
}

int runCommands(const Options& options, std::ostream& out, Verify verify) {
    modCOMM::setPortMap(options.portMap);
    const std::int16_t port = options.port;
    std::vector<Command> commands = options.commands;
    if (commands.empty() || commands.front().kind != CommandKind::Open) {
        Command open;
        open.shown = "open";
        commands.insert(commands.begin(), open);
    }
    bool open = false;
    bool allGood = true;
    std::string lastWritten;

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
                report(command, result, result == static_cast<std::int32_t>(command.text.size()));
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
                report(command, result, result >= 0);
                if (result > 0) out << "  hex: " << kv::hexBytes(data) << "\n  text: " << printable(data) << '\n';
                out << "  took " << ms.count() << " ms\n";
                if (verify == Verify::EchoesMatch && result >= 0) {
                    // A busy machine may pass the echo back in pieces: read on for the rest of it.
                    std::string echo = data;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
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
                std::this_thread::sleep_for(std::chrono::milliseconds(command.number));
                out << command.shown << '\n';
                break;
            case CommandKind::Close: {
                const std::int32_t result = modCOMM::CommClose(port);
                open = open && result != 0;
                report(command, result, result == 0);
                break;
            }
        }
    }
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
    if (::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
        out << "selftest: openpty failed: " << modCOMM::GetSystemMessage({errno, "", ""}) << '\n';
        return 1;
    }
    const kv::UniqueFd master(masterFd);
    // Held open so that the terminal lives while modCOMM opens and closes it by its name.
    const kv::UniqueFd slave(slaveFd);
    termios tio{};
    ::tcgetattr(master.get(), &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master.get(), TCSANOW, &tio);

    // The device: sends back every byte it receives.
    std::atomic<bool> stop{false};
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
    Options run = options;
    run.device = name;
    run.port = 1;
    std::string error;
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
    stop = true;
    device.join();
    out << (code == 0 ? "selftest passed: every byte went out and came back unchanged\n" : "selftest FAILED\n");
    return code;
}

}  // namespace serialtool
