// SPDX-License-Identifier: MIT
#pragma once
// serialtool: drives modCOMM from the command line, one command after another, printing each
// result and, on failure, CommGetError's text. Also a self-test over its own pseudo-terminal.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace serialtool {

enum class CommandKind { Open, Set, WriteText, WriteHex, Read, Flush, Line, ReadCD, Sleep, Close };
enum class ReadWait { No, Yes };

struct Command {
    CommandKind kind = CommandKind::Open;
    std::string text;         // settings for Set; the bytes for WriteText and WriteHex
    std::int32_t number = 0;  // read size, line number, modem mask or milliseconds
    bool state = false;       // Line: on or off
    ReadWait wait = ReadWait::No;
    std::string shown;  // the command as the user wrote it
};

struct Options {
    std::string device;
    std::string settings = "baud=9600 parity=N data=8 stop=1";
    std::int16_t port = 1;
    std::map<int, std::string> portMap;
    bool selfTest = false;
    bool help = false;
    std::vector<Command> commands;
};

// Reads the arguments (without the program name). nullopt and a message in `error` on bad usage.
std::optional<Options> parseArguments(const std::vector<std::string>& arguments, std::string& error);

// "RSI\r" with the escapes \r \n \t \\ \xHH; nullopt on a bad escape.
std::optional<std::string> unescapeText(const std::string& text);
// "52 53 49 0D" or "5253490D"; nullopt unless it is whole hexadecimal byte pairs.
std::optional<std::string> parseHexBytes(const std::string& text);

enum class Verify { No, EchoesMatch };

// Runs the commands on `options.port`, opening the port first unless the first command is
// "open", and closing it at the end if it is still open. Returns the exit code: 0 when every
// command succeeded (and, with EchoesMatch, every read returned what the write before it sent),
// else 1.
int runCommands(const Options& options, std::ostream& out, Verify verify = Verify::No);

// Opens a pseudo-terminal pair, runs an echoing device on its master side and talks to it
// through modCOMM on the slave side. Returns the exit code.
int runSelfTest(const Options& options, std::ostream& out);

std::string usage();

}  // namespace serialtool
