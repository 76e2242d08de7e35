// SPDX-License-Identifier: MIT
// The hint lines: the password note, the cause of each "[E]" line, and terminal-safe text. The
// program's own runs are in korvid_e2e_test.cpp.

#include "korvid/app/JobHints.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Hints, APasswordWithoutSave) {
    EXPECT_EQ(hints::passwordNotSaved(true),
              "korvid: the password given is not stored without --save; the stored one is used");
    EXPECT_NE(hints::passwordNotSaved(false).find("the login will send an empty password"), std::string::npos);
}

TEST(Hints, TheUsualCauseOfEachError) {
    using hints::Step;
    struct Case {
        const char* cause;
        hints::JobFailure failure;
        std::string hint;  // the line begins with it; "" for no line
    };
    const auto failure = [](Step step, std::string message) {
        hints::JobFailure f;
        f.step = step;
        f.message = std::move(message);
        f.devicePath = "/dev/ttyUSB0";
        return f;
    };
    auto with = [](hints::JobFailure f, auto change) {
        change(f);
        return f;
    };
    const std::string open = "Error opening port COM1 at 9600 baud: Error (13): CommOpen (CreateFile) - x";
    const Case cases[] = {
        {"no permission", with(failure(Step::Login, open), [](auto& f) { f.systemError = EACCES; }),
         "korvid: hint: you may not open /dev/ttyUSB0: join the dialout group"},
        {"no such device", with(failure(Step::Login, open), [](auto& f) { f.systemError = ENOENT; }),
         "korvid: hint: /dev/ttyUSB0 does not exist: plug the adapter in, or map the port"},
        {"port in use (its message says so)", with(failure(Step::Login, open), [](auto& f) { f.systemError = EBUSY; }),
         ""},
        {"board left in its bootloader", failure(Step::Login, "Error connecting to the device, output was f"),
         "korvid: hint: the board answers \"f\": it is still in its bootloader after an earlier run that failed, or "
         "the password is wrong; reset the board and check the password"},
        {"no answer", failure(Step::Login, "Error connecting to the device, output was "),
         "korvid: hint: no answer to the password: reset the board just before the start or within its first 5 s, "
         "check the password, the wiring, and that the device's line is at 9600 baud"},
        {"no answer, no password stored",
         with(failure(Step::Login, "Error connecting to the device, output was "),
              [](auto& f) { f.passwordStored = false; }),
         "korvid: hint: no answer to the password: reset the board just before the start or within its first 5 s, "
         "check the password, the wiring, and that the device's line is at 9600 baud (no password is stored"},
        {"garbage at 9600", failure(Step::Login, "Error connecting to the device, output was \x80\x7f"),
         "korvid: hint: the answer is not the bootloader's"},
        {"unknown signature", failure(Step::Login, "Error reading the device type, output was 1987842"),
         "korvid: hint: the device's signature is 1E5502 (hexadecimal); the known ones are 1E9307 (ATMega8), "
         "1E9403 (ATMega16), 1E9404 (ATMega162) and 1E9501 (ATMega323)"},
        {"no signature", failure(Step::Login, "Error reading the device type, output was 0"),
         "korvid: hint: the device sent no signature"},
        {"baud rate refused", failure(Step::Login, "Error setting baud rate, output was 0x66"),
         "korvid: hint: the working rate was not set: --mhz must be the target's clock"},
        {"relative image path", failure(Step::Images, "Error opening the input file hello.hex"),
         "korvid: hint: the image file cannot be read: check that it exists and is a readable file (a relative "
         "path is taken from the folder korvid was started in)"},
        {"absolute image path", failure(Step::Images, "Error opening the input file /x/hello.hex"),
         "korvid: hint: the image file cannot be read: check that it exists and is a readable file"},
        {"bad record (its message says it)", failure(Step::Images, "Error in the input file a.hex, line 3: x"), ""},
        {"verify difference",
         with(failure(Step::Verify, "Error at address 1A2"), [](auto& f) { f.lastAddress = 0x1FF; }),
         "korvid: hint: the device holds other data than the image at address 1A2 (hexadecimal)"},
        {"write refused", failure(Step::Download, "Error at address 3C00"),
         "korvid: hint: the device could not write address 3C00 (hexadecimal)"},
        {"device stopped answering",
         with(failure(Step::Download, "Error at address 0"),
              [](auto& f) {
                  f.replyEmpty = true;
                  f.lastAddress = 0x5FF;
              }),
         "korvid: hint: no reply from the device at block ending 05FF"},
        {"difference at address 0 is no silence",
         with(failure(Step::Verify, "Error at address 0"), [](auto& f) { f.lastAddress = 0x1FF; }),
         "korvid: hint: the device holds other data than the image at address 0 (hexadecimal)"},
        {"silence after the end mark",
         with(failure(Step::Download, "Error finishing the operation, result was -1"),
              [](auto& f) { f.replyEmpty = true; }),
         "korvid: hint: no reply from the device after the end of the image"},
        {"damaged bytes", failure(Step::Verify, "Error comparing the CRCs, deviation detected"),
         "korvid: hint: bytes were damaged on the line: try a lower baud rate"},
        {"adapter unplugged", with(failure(Step::Download, "ERROR on SendByte!"), [](auto& f) { f.systemError = EIO; }),
         "korvid: hint: the device went away ("},
        {"a write that failed otherwise",
         with(failure(Step::Download, "ERROR on SendByte!"), [](auto& f) { f.systemError = ETIMEDOUT; }), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::optional<std::string> line = hints::afterError(c.failure);
        if (c.hint.empty()) {
            EXPECT_FALSE(line) << *line;
            continue;
        }
        ASSERT_TRUE(line);
        EXPECT_EQ(line->substr(0, c.hint.size()), c.hint);
        EXPECT_EQ(line->find('\n'), std::string::npos) << "one line";
    }
}

TEST(Hints, ControlBytesReachTheTerminalAsEscapes) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"[E] Error connecting to the device, output was f", "[E] Error connecting to the device, output was f"},
        {"output was \x1b[2J\x07"
         "a",
         "output was \\x1B[2J\\x07a"},
        {std::string("nul \0 tab \t cr \r del \x7f", 22), "nul \\x00 tab \\x09 cr \\x0D del \\x7F"},
        {"/home/j\xc3\xb6rg/\xe2\x82\xac.hex", "/home/j\xc3\xb6rg/\xe2\x82\xac.hex"},  // UTF-8 stays
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xC2\\x9B31m"},  // CSI as a C1 control
        {"lone \x9b and cut \xe2\x82", "lone \\x9B and cut \\xE2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
    };
    for (const Case& c : cases) EXPECT_EQ(hints::printable(c.text), c.expected);
}

}  // namespace
