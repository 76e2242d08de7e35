// SPDX-License-Identifier: MIT
// The hint lines: the password note, the cause of each "[E]" line, and terminal-safe text. The
// program's own runs are in korvid_e2e_test.cpp.

#include "korvid/app/JobHints.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// With a stored password the note is checked in full; without one, only its warning about the
// empty login is checked.
TEST(Hints, APasswordWithoutSave) {
    EXPECT_EQ(hints::passwordNotSaved(true),
              "korvid: the password given is not stored without --save; the stored one is used");
    EXPECT_NE(hints::passwordNotSaved(false).find("the login will send an empty password"), std::string::npos);
}

TEST(Hints, TheUsualCauseOfEachError) {
    using engine::Reason;
    using job::Step;
    // One error situation: its description for the trace, the outcome, whether a password is
    // stored, and the expected start of the hint.
    struct Case {
        const char* cause;
        job::JobOutcome outcome;
        // Passed to afterError; only the no-answer cases are checked with it both true and false.
        bool passwordStored;
        std::string hint;  // the line begins with it; "" for no line
    };
    // Builds an outcome with only a step and a reason; other fields keep their defaults unless a
    // case changes them.
    const auto outcome = [](Step step, Reason reason) {
        job::JobOutcome o;
        o.step = step;
        o.reason = reason;
        // The message is filled with text that no expected hint contains, so a hint built from the
        // message would fail the prefix checks.
        o.message = "words that no hint may read";
        // The port path that the permission and missing-device hints quote.
        o.devicePath = "/dev/ttyUSB0";
        return o;
    };
    // Takes the outcome by value, lets the lambda edit the copy and returns it, so a case changes
    // a field without a named variable.
    auto with = [](job::JobOutcome o, auto change) {
        change(o);
        return o;
    };
    // Cases with an empty hint assert that no line is printed, usually because the outcome's own
    // message already says enough.
    const Case cases[] = {
        {"no permission", with(outcome(Step::Login, Reason::PortRefused), [](auto& o) { o.systemError = EACCES; }),
         true, "korvid: hint: you may not open /dev/ttyUSB0: join the dialout group"},
        {"no such device", with(outcome(Step::Login, Reason::PortRefused), [](auto& o) { o.systemError = ENOENT; }),
         true, "korvid: hint: /dev/ttyUSB0 does not exist: plug the adapter in, or map the port"},
        {"port in use (its message says so)",
         with(outcome(Step::Login, Reason::PortRefused), [](auto& o) { o.systemError = EBUSY; }), true, ""},
        {"board left in its bootloader", outcome(Step::Login, Reason::LoginRefused), true,
         "korvid: hint: the board answers \"f\": it is still in its bootloader after an earlier run that failed, or "
         "the password is wrong; reset the board and check the password"},
        {"no answer", outcome(Step::Login, Reason::LoginNoAnswer), true,
         "korvid: hint: no answer to the password: reset the board just before the start or within its first 5 s, "
         "check the password, the wiring, and that the device's line is at 9600 baud"},
        {"no answer, no password stored", outcome(Step::Login, Reason::LoginNoAnswer), false,
         "korvid: hint: no answer to the password: reset the board just before the start or within its first 5 s, "
         "check the password, the wiring, and that the device's line is at 9600 baud (no password is stored"},
        {"the application's text", outcome(Step::Login, Reason::LoginApplicationText), true,
         "korvid: hint: the board answers with its application's text: it runs its application, not the bootloader"},
        {"garbage at 9600", outcome(Step::Login, Reason::LoginWrongAnswer), true,
         "korvid: hint: the answer is not the bootloader's"},
        {"unknown signature", with(outcome(Step::Login, Reason::DeviceUnknown), [](auto& o) { o.signature = 1987842; }),
         true,
         "korvid: hint: the device's signature is 1E5502 (hexadecimal); the known ones are 1E9307 (ATMega8), "
         "1E9403 (ATMega16), 1E9404 (ATMega162) and 1E9501 (ATMega323)"},
        {"no signature", outcome(Step::Login, Reason::DeviceUnknown), true,
         "korvid: hint: the device sent no signature"},
        {"no reply to the signature", outcome(Step::Login, Reason::DeviceNoReply), true,
         "korvid: hint: the device sent no signature"},
        {"baud rate refused", outcome(Step::Login, Reason::BaudRefused), true,
         "korvid: hint: the working rate was not set: --mhz must be the target's clock"},
        {"baud rate not confirmed", outcome(Step::Login, Reason::BaudNotSet), true,
         "korvid: hint: the working rate was not set: --mhz must be the target's clock"},
        {"relative image path",
         with(outcome(Step::Images, Reason::ImageUnreadable), [](auto& o) { o.imageFile = "hello.hex"; }), true,
         "korvid: hint: the image file cannot be read: check that it exists and is a readable file (a relative "
         "path is taken from the folder korvid was started in)"},
        {"absolute image path",
         with(outcome(Step::Images, Reason::ImageUnreadable), [](auto& o) { o.imageFile = "/x/hello.hex"; }), true,
         "korvid: hint: the image file cannot be read: check that it exists and is a readable file"},
        {"bad record (its message says it)", outcome(Step::Images, Reason::ImageInvalid), true, ""},
        {"an ELF file",
         with(outcome(Step::Images, Reason::ImageInvalid),
              [](auto& o) {
                  // The name and the recognised format together; the expected hint quotes the name
                  // in the conversion commands.
                  o.imageFile = "app.elf";
                  o.imageFormat = elf::Format::Elf;
              }),
         true,
         "korvid: hint: app.elf is an ELF file, not Intel HEX: kvdrive reads it directly (--elf), or convert it with "
         "avr-objcopy -O ihex -R .eeprom app.elf app.hex (flash) and avr-objcopy -j .eeprom --change-section-lma "
         ".eeprom=0 -O ihex app.elf app.eep (EEPROM)"},
        {"an ELF file for another machine",
         with(outcome(Step::Images, Reason::ImageInvalid),
              [](auto& o) {
                  o.imageFile = "app.elf";
                  // Unlike the case above, the format says the ELF file is for another machine, so
                  // the hint asks for an AVR build instead.
                  o.imageFormat = elf::Format::ForeignElf;
              }),
         true, "korvid: hint: app.elf is an ELF file for another machine, not for the AVR: build the firmware with"},
        {"S-records",
         with(outcome(Step::Images, Reason::ImageInvalid),
              [](auto& o) {
                  o.imageFile = "app.s19";
                  // The hint names the S-record input format in the avr-objcopy command line.
                  o.imageFormat = elf::Format::SRecord;
              }),
         true,
         "korvid: hint: app.s19 holds Motorola S-records: convert it with avr-objcopy -I srec -O ihex app.s19 app.hex"},
        {"raw binary with a C1 byte in its name",
         with(outcome(Step::Images, Reason::ImageInvalid),
              [](auto& o) {
                  // The name holds the bytes C2 9B; the expected hint shows them as escaped text
                  // in quotes, so no raw control byte reaches the terminal.
                  o.imageFile = "app\xC2\x9B.bin";
                  // Raw binary gets its own avr-objcopy conversion with -I binary.
                  o.imageFormat = elf::Format::RawBinary;
              }),
         true, "korvid: hint: 'app\\xC2\\x9B.bin' holds raw binary: convert it with avr-objcopy -I binary -O ihex"},
        {"image too large (its message gives the sizes)", outcome(Step::Download, Reason::ImageTooLarge), true, ""},
        {"verify difference",
         with(outcome(Step::Verify, Reason::BlockRefused),
              [](auto& o) {
                  // The hint quotes failingAddress, 1A2 in hexadecimal; lastAddress is set as
                  // well, so a hint that quoted it instead would show 1FF and fail.
                  o.failingAddress = 0x1A2;
                  // Compare "difference at address 0 is no silence": there failingAddress is left
                  // at 0, and the hint must report address 0 rather than a block with no reply.
                  o.lastAddress = 0x1FF;
              }),
         true, "korvid: hint: the device holds other data than the image at address 1A2 (hexadecimal)"},
        {"write refused",
         with(outcome(Step::Download, Reason::BlockRefused), [](auto& o) { o.failingAddress = 0x3C00; }), true,
         "korvid: hint: the device could not write address 3C00 (hexadecimal)"},
        {"device stopped answering",
         with(outcome(Step::Download, Reason::BlockNoReply), [](auto& o) { o.lastAddress = 0x5FF; }), true,
         "korvid: hint: no reply from the device at block ending 05FF"},
        {"difference at address 0 is no silence",
         with(outcome(Step::Verify, Reason::BlockRefused), [](auto& o) { o.lastAddress = 0x1FF; }), true,
         "korvid: hint: the device holds other data than the image at address 0 (hexadecimal)"},
        {"silence after the end mark", outcome(Step::Download, Reason::EndMarkNoReply), true,
         "korvid: hint: no reply from the device after the end of the image"},
        {"silence after CRC", outcome(Step::Verify, Reason::CrcNoReply), true,
         "korvid: hint: no reply from the device after the end of the image"},
        {"end mark refused", outcome(Step::Download, Reason::EndMarkRefused), true, ""},
        {"damaged bytes", outcome(Step::Verify, Reason::CrcMismatch), true,
         "korvid: hint: bytes were damaged on the line: try a lower baud rate"},
        {"adapter unplugged", with(outcome(Step::Download, Reason::LineFailed), [](auto& o) { o.systemError = EIO; }),
         true, "korvid: hint: the device went away ("},
        {"a write that failed otherwise",
         with(outcome(Step::Download, Reason::LineFailed), [](auto& o) { o.systemError = ETIMEDOUT; }), true, ""},
        {"interrupted", outcome(Step::Login, Reason::Interrupted), true, ""},
    };
    // Each case is checked in turn; SCOPED_TRACE adds its cause to every failure reported inside
    // the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // The 1987842 of the unknown-signature case is 0x1E5502, which its hint must show in
        // hexadecimal.
        const std::optional<std::string> line = hints::afterError(c.outcome, c.passwordStored);
        if (c.hint.empty()) {
            // The streamed line is evaluated only on failure, that is, when a line exists.
            EXPECT_FALSE(line) << *line;
            continue;
        }
        ASSERT_TRUE(line);
        EXPECT_EQ(line->substr(0, c.hint.size()), c.hint);
        // A hint must be a single line, with no newline inside it.
        EXPECT_EQ(line->find('\n'), std::string::npos) << "one line";
    }
}

}  // namespace
