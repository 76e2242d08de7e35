// SPDX-License-Identifier: MIT
#include "tools/serialtool/SerialTool.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace serialtool;

namespace {

// The script has no "open", so parsing yields commands starting at write-text; `runCommands` adds
// the open later. "read wait" and "read 100" check that each optional operand is taken in its
// place.
TEST(SerialToolArguments, TheScriptedExampleReadsAsItsCommands) {
    std::string error;
    const auto options = parseArguments({"--device",   "/dev/pts/3", "--settings", "baud=19200 parity=N data=8 stop=1",
                                         "write-text", "RSI\\r",     "read",       "wait",
                                         "read",       "100",        "write-hex",  "52 53",
                                         "line",       "dtr",        "off",        "cd",
                                         "80",         "flush",      "sleep",      "5",
                                         "close"},
                                        error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->device, "/dev/pts/3");
    EXPECT_EQ(options->settings, "baud=19200 parity=N data=8 stop=1");
    const std::vector<Command>& commands = options->commands;
    // Nine commands come from the script; no open is inserted at parse time.
    ASSERT_EQ(commands.size(), 9u);
    EXPECT_EQ(commands[0].kind, CommandKind::WriteText);
    EXPECT_EQ(commands[0].text, "RSI\r");
    EXPECT_EQ(commands[1].kind, CommandKind::Read);
    EXPECT_EQ(commands[1].wait, ReadWait::Yes);
    EXPECT_EQ(commands[1].number, 2048);
    EXPECT_EQ(commands[2].wait, ReadWait::No);
    EXPECT_EQ(commands[2].number, 100);
    EXPECT_EQ(commands[3].text, "RS");
    EXPECT_EQ(commands[4].kind, CommandKind::Line);
    // 2 is the value of `modCOMM::LINE_DTR` that "dtr" maps to.
    EXPECT_EQ(commands[4].number, 2);
    EXPECT_FALSE(commands[4].state);
    EXPECT_EQ(commands[5].kind, CommandKind::ReadCD);
    EXPECT_EQ(commands[5].number, 0x80);
    EXPECT_EQ(commands[6].kind, CommandKind::Flush);
    EXPECT_EQ(commands[7].number, 5);
    EXPECT_EQ(commands[8].kind, CommandKind::Close);
}

TEST(SerialToolArguments, BadUsageIsNamed) {
    struct Case {
        std::vector<std::string> arguments;
        const char* complaint;
    };
    // Each complaint is matched as a substring of the error. Some messages come from the toolcli
    // layer, such as the port range and unknown options. "\x4" has one hex digit and "5 2" has
    // single digits, so both are refused.
    const Case cases[] = {
        {{"read"}, "--device is missing"},
        {{"--device"}, "--device needs a value"},
        {{"--device", "COM1", "--port", "0"}, "--port wants a whole number from 1 to 16, not \"0\""},
        {{"--device", "COM1", "--map", "COMx=/dev/ttyUSB0"}, "--map needs COMn=PATH"},
        {{"--device", "COM1", "--map", "COM1="}, "--map needs COMn=PATH"},
        {{"--device", "COM1", "--speed", "9600"}, "unknown option \"--speed\" (see --help)"},
        {{"--device", "COM1", "fly"}, "unknown command \"fly\""},
        {{"--device", "COM1", "write-text"}, "write-text needs an operand"},
        {{"--device", "COM1", "write-text", "RSI\\q"}, "bad escape"},
        {{"--device", "COM1", "write-text", "\\x4"}, "bad escape"},
        {{"--device", "COM1", "write-hex", "5 2"}, "\"5 2\" is not hexadecimal byte pairs"},
        {{"--device", "COM1", "write-hex", "5G"}, "is not hexadecimal byte pairs"},
        {{"--device", "COM1", "line", "cts", "on"}, "\"cts\" is not dtr, rts or break"},
        {{"--device", "COM1", "line", "dtr", "maybe"}, "\"maybe\" is not on or off"},
        {{"--device", "COM1", "sleep", "-5"}, "is not a number of milliseconds"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseArguments(c.arguments, error)) << c.complaint;
        EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
    }
}

// The expected text must match `commandsHelp` exactly, including the 26-wide column. The check on
// "\n\n" also requires a blank line between the option help and the commands.
TEST(SerialToolArguments, TheUsageListsTheCommandsByteForByte) {
    const std::string commands =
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
    const std::string text = usage();
    EXPECT_TRUE(text.ends_with("\n\n" + commands)) << text;

    // "read-wait", the older spelling of "read wait", still reads but is not shown.
    std::string error;
    // The hidden word still parses: `shown` keeps the spelling used, and the size operand still
    // follows it.
    const auto options = parseArguments({"--device", "COM1", "read-wait", "10", "close"}, error);
    ASSERT_TRUE(options) << error;
    ASSERT_EQ(options->commands.size(), 2u);
    EXPECT_EQ(options->commands[0].kind, CommandKind::Read);
    EXPECT_EQ(options->commands[0].wait, ReadWait::Yes);
    EXPECT_EQ(options->commands[0].number, 10);
    EXPECT_EQ(options->commands[0].shown, "read-wait 10");
    EXPECT_EQ(text.find("read-wait"), std::string::npos);
}

TEST(SerialToolArguments, TextEscapesAndHexBytes) {
    EXPECT_EQ(unescapeText("RSI\\r"), "RSI\r");
    // "\x00" yields a NUL byte, so the expected string is built with an explicit length of 6.
    EXPECT_EQ(unescapeText("a\\n\\t\\\\\\x00\\xa5"), std::string("a\n\t\\\x00\xA5", 6));
    EXPECT_EQ(unescapeText("trailing\\"), std::nullopt);
    EXPECT_EQ(parseHexBytes("52 53 49 0d"), "RSI\r");
    EXPECT_EQ(parseHexBytes("A500FF"), std::string("\xA5\x00\xFF", 3));
    EXPECT_EQ(parseHexBytes(""), std::nullopt);
    EXPECT_EQ(kv::hexBytes(std::string("\x00\x11\xFF", 3)), "00 11 FF");
}

TEST(SerialToolRun, AMissingDeviceShowsTheSerialLayersText) {
    std::string error;
    // COM3 is mapped to a path that does not exist. The open fails with 2 and the read on the
    // unopened port returns -1. There is no final close because no open succeeded.
    auto options = parseArguments({"--device", "COM3", "--map", "COM3=/nonexistent/korvid/ttyUSB3", "read"}, error);
    ASSERT_TRUE(options) << error;
    std::ostringstream out;
    // The exit code is 1 because at least one command failed.
    EXPECT_EQ(runCommands(*options, out), 1);
    const std::string text = out.str();
    EXPECT_NE(text.find("device /nonexistent/korvid/ttyUSB3, settings \"baud=9600 parity=N data=8 stop=1\"\n"
                        "open -> 2\n"
                        "  Error (2): CommOpen (CreateFile) - No such file or directory: /nonexistent/korvid/ttyUSB3\n"
                        "read -> -1\n"
                        "  Error (9): CommRead (ClearCommError) - Bad file descriptor\n"),
              std::string::npos)
        << text;
}

// Runs the real pseudo-terminal and echo thread. `shown` keeps "RSI\r" as typed, while 4 bytes are
// written.
TEST(SerialToolRun, SelfTestMakesARoundTrip) {
    std::ostringstream out;
    Options options;
    options.selfTest = true;
    EXPECT_EQ(runSelfTest(options, out), 0) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("write-text RSI\\r -> 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("read -> "), std::string::npos) << text;
    EXPECT_NE(text.find("read wait -> "), std::string::npos) << text;
    EXPECT_EQ(text.find("ECHO DIFFERS"), std::string::npos) << text;
    EXPECT_NE(text.find("selftest passed"), std::string::npos) << text;
}

}  // namespace
