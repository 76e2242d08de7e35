// SPDX-License-Identifier: MIT
// The device driven byte by byte, without a pseudo-terminal: protocol details that need no line.

#include "tools/bootsim/Device.h"
#include "tools/bootsim/tests/SimulatorThread.h"
#include "tools/bootsim/tests/Wire.h"

#include <gtest/gtest.h>

namespace bootsim {
namespace {

using test::configFor;
using test::escaped;
using test::kEndMark;

// Feeds bytes and collects the replies and what else happened.
struct Feed {
    // All reply bytes, concatenated in the order the device produced them.
    std::string replies;
    // Sum of the pages written over all the bytes fed.
    std::uint32_t pages = 0;
    // Only events other than None are kept, so an empty vector means nothing happened.
    std::vector<Reaction::Event> events;
};

// Feeds the bytes one at a time, exactly as a line delivers them, and merges every reaction into
// one Feed.
Feed feed(Device& device, std::string_view bytes) {
    Feed out;
    for (char c : bytes) {
        const Reaction r = device.receive(static_cast<std::uint8_t>(c));
        out.replies += r.reply;
        out.pages += r.pagesWritten;
        if (r.event != Reaction::Event::None) out.events.push_back(r.event);
    }
    return out;
}

Device loggedIn(DeviceConfig config) {
    // The password is copied because config is moved into the device on the next line.
    const std::string password = config.password;
    Device device(std::move(config));
    EXPECT_EQ(feed(device, password + "\r").replies, "a");
    return device;
}

// Covers three things: the application ignores the line, hangUp leaves it running, and only reset
// starts the bootloader, which then sees just the bytes that come after it.
TEST(Device, TheApplicationIgnoresTheLineUntilAReset) {
    DeviceConfig config = configFor("ATMega16", "pw");
    config.inApplication = true;
    Device device(config);
    EXPECT_TRUE(device.inApplication());
    EXPECT_EQ(feed(device, "pw\r").replies, "") << "the application does not answer the password";
    device.hangUp();
    EXPECT_TRUE(device.inApplication()) << "closing the line resets no chip";
    // A password cut by the reset: the bootloader sees only its tail.
    EXPECT_EQ(feed(device, "p").replies, "");
    device.reset();
    EXPECT_FALSE(device.inApplication());
    // The "w" left over after the reset makes a wrong password, and a wrong password gets no
    // reply.
    EXPECT_EQ(feed(device, "w\r").replies, "");
    EXPECT_EQ(feed(device, "pw\r").replies, "a");
    EXPECT_EQ(feed(device, "RSI\r").replies, "1E9403a");
}

// Each case uses a fresh, logged-in device. The RSI check after it shows that no refusal leaves
// command mode. Case by case: lower case, a trailing space, too few or too many hex digits, a
// non-hex digit and a stray LF are all refused, while an empty line gets no reply at all.
TEST(Device, CommandsAreStrict) {
    const std::pair<const char*, const char*> cases[] = {
        {"rsi\r", "f"},     {"RSI \r", "f"},    {"SPE001\r", "f"}, {"SPE00a1\r", "f"}, {"SPE00011\r", "f"},
        {"SPE1000\r", "f"}, {"SPE0FFF\r", "a"}, {"PRO12\r", "f"},  {"VERx000\r", "f"}, {"XYZ\r", "f"},
        {"\r", ""},         {"DM8\n\r", "f"},   {"DEM8\r", "a"},   {"DM8\r", "a"},
    };
    for (const auto& [line, reply] : cases) {
        SCOPED_TRACE(line);
        Device device = loggedIn(configFor("ATMega16", "pw"));
        EXPECT_EQ(feed(device, line).replies, reply);
        EXPECT_EQ(feed(device, "RSI\r").replies, "1E9403a");  // still in command mode
    }
}

// A signature of the fault option keeps all its digits; a short one is padded to six.
TEST(Device, SignatureDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x1E9403, "1E9403a"}, {0xABC, "000ABCa"}, {0x1234567, "1234567a"}, {0xFEDCBA98, "FEDCBA98a"}};
    for (const auto& [signature, reply] : cases) {
        DeviceConfig config = configFor("ATMega16");
        config.signature = signature;
        Device device = loggedIn(config);
        EXPECT_EQ(feed(device, "RSI\r").replies, reply);
    }
}

TEST(Device, OverlongLineIsRefusedOnce) {
    Device device = loggedIn(configFor("ATMega8"));
    // Two hundred bytes of an overlong line draw a single "f", not one per byte or per buffer.
    EXPECT_EQ(feed(device, std::string(200, 'X') + "\r").replies, "f");
    EXPECT_EQ(feed(device, "RSI\r").replies, "1E9307a");
}

// Expected rates follow clock / 16 / (divisor + 1), with the divisor in hex. For example, 3686400
// Hz with 0x17 gives 230400 / 24 = 9600, and 16000000 Hz with 0x67 gives 1000000 / 104 ≈ 9615.38.
TEST(Device, SpeedFollowsTheDivisor) {
    struct Case {
        std::uint32_t clock;
        const char* command;
        double baud;
    };
    const Case cases[] = {
        {3686400, "SPE0001\r", 115200},
        {3686400, "SPE0017\r", 9600},
        {3686400, "SPE0000\r", 230400},
        {8000000, "SPE0003\r", 125000},
        {16000000, "SPE0067\r", 9615.384615384615},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DeviceConfig config = configFor("ATMega16");
        config.clockHz = c.clock;
        Device device = loggedIn(config);
        // Every session starts at 9600 baud, whatever the clock.
        EXPECT_EQ(device.baud(), 9600);
        EXPECT_EQ(feed(device, c.command).replies, "a");
        EXPECT_DOUBLE_EQ(device.baud(), c.baud);
    }
}

TEST(Device, PasswordWithCarriageReturnInside) {
    Device device(configFor("ATMega16", "AB\rCD"));
    // The first CR is part of the password here, so it does not end the login.
    EXPECT_EQ(feed(device, "AB\r").replies, "");
    EXPECT_EQ(feed(device, "CD\r").replies, "a");
    EXPECT_TRUE(device.loggedIn());

    Device other(configFor("ATMega16", "AB\rCD"));
    // "AB\rCX\r" is a wrong attempt and draws no reply; the correct password after it draws
    // exactly one "a".
    EXPECT_EQ(feed(other, "AB\rCX\rAB\rCD\r").replies, "a");
}

TEST(Device, PasswordAgainIsANewLoginThatRestartsTheCrc) {
    Device device(configFor("ATMega16", "\x3A\x91"));
    EXPECT_EQ(feed(device, "\x3A\x91\r").replies, "a");
    feed(device, "RSI\r");
    EXPECT_EQ(feed(device, "\x3A\x91\r").replies, "a");
    // After the new login, the CRC matches the value a fresh start gives, the same value as after
    // the CRC command and the hang-up in the other tests.
    EXPECT_EQ(feed(device, "CRC\r").replies, "A044a");
}

TEST(Device, CrcRestartsAfterEachCrcCommand) {
    Device device = loggedIn(configFor("ATMega16"));
    EXPECT_EQ(feed(device, "RSI\r").replies, "1E9403a");
    // The CRC covers every byte received since login, including the CRC command itself.
    EXPECT_EQ(feed(device, "CRC\r").replies, test::crcReply("RSI\rCRC\r"));
    EXPECT_EQ(feed(device, "CRC\r").replies, "A044a");
}

TEST(Device, BrokenEscapeEndsTheStreamWithItsAddress) {
    Device device = loggedIn(configFor("ATMega16"));
    EXPECT_EQ(feed(device, "DM8\r").replies, "a");
    // A5 followed by 12 is neither an escaped A5 nor the end mark, so the stream ends. The reply
    // gives the address reached, 0x102, followed by "f".
    EXPECT_EQ(feed(device, std::string("PRO0100\r\x01\x02\xA5\x12", 12)).replies, "0102f");
    EXPECT_EQ(feed(device, "RSI\r").replies, "1E9403a");
    EXPECT_EQ(device.memory(Memory::Flash)[0x100], 0x01);
    EXPECT_EQ(device.memory(Memory::Flash)[0x101], 0x02);
}

// A 0x200-byte block is acknowledged with "c", and its pages are written at once: 8 pages of 64
// bytes on ATMega8, 4 pages of 128 bytes on the other models.
TEST(Device, PagesProgrammedPerBlock) {
    struct Case {
        const char* model;
        std::uint32_t pagesPerBlock;
    };
    for (const Case c : {Case{"ATMega8", 8}, Case{"ATMega16", 4}, Case{"ATMega323", 4}}) {
        SCOPED_TRACE(c.model);
        Device device = loggedIn(configFor(c.model));
        feed(device, "DM8\r");
        const std::string image = test::pattern(0x280);
        const Feed write = feed(device, "PRO0000\r" + escaped(image.substr(0, 0x200)));
        EXPECT_EQ(write.replies, "c");
        EXPECT_EQ(write.pages, c.pagesPerBlock);
        const Feed rest = feed(device, escaped(image.substr(0x200)) + kEndMark);
        EXPECT_EQ(rest.replies, "a");
        // The remaining 0x80 bytes take 2 pages of 64 or 1 page of 128.
        EXPECT_EQ(rest.pages, (0x80 + 63) / (c.pagesPerBlock == 8 ? 64 : 128));
        // Comparing programs nothing.
        const Feed compare = feed(device, "VER0000\r" + escaped(image) + kEndMark);
        // "c" acknowledges the full block and "a" the end mark.
        EXPECT_EQ(compare.replies, "ca");
        EXPECT_EQ(compare.pages, 0u);
    }
}

TEST(Device, EepromWritesCostNothingAndEndAtItsSize) {
    Device device = loggedIn(configFor("ATMega16"));
    EXPECT_EQ(feed(device, "DEM8\r").replies, "a");
    // Addresses 1FE, 1FF, 200: the block end is acknowledged, 200 lies beyond the 512 bytes.
    const Feed write = feed(device, "PRO01FE\r" + escaped("\x01\xA5\x03") + kEndMark);
    // The block end at 0x200 draws "c", and the third byte, which lies beyond the memory, ends the
    // stream with its address and "f".
    EXPECT_EQ(write.replies, "c0200f");
    EXPECT_EQ(write.pages, 0u);
    const auto& eeprom = device.memory(Memory::Eeprom);
    EXPECT_EQ(eeprom[0x1FE], 0x01);
    EXPECT_EQ(eeprom[0x1FF], 0xA5);
    // Flash keeps its 0xFF content, so the EEPROM write went only where it was meant to.
    EXPECT_EQ(device.memory(Memory::Flash)[0x1FE], 0xFF);
}

TEST(Device, ResetEndsTheSession) {
    Device device = loggedIn(configFor("ATMega16"));
    feed(device, "SPE0001\r");
    const Feed reset = feed(device, "RES\r");
    EXPECT_EQ(reset.replies, "");
    EXPECT_EQ(reset.events, std::vector<Reaction::Event>{Reaction::Event::SessionEnd});
    EXPECT_FALSE(device.loggedIn());
    EXPECT_EQ(device.baud(), 9600);
    // Only a CR completes a password line, and the empty password logs in.
    EXPECT_EQ(feed(device, "RSI\r").replies, "");  // a wrong password now
    EXPECT_EQ(feed(device, "\r").replies, "a");
}

TEST(Device, WithheldReportAtTheEndMark) {
    DeviceConfig config = configFor("ATMega16");
    config.faults.noAckAt = 0x0210;
    Device device = loggedIn(config);
    feed(device, "DM8\r");
    const std::string image = test::pattern(0x220);
    // With the report withheld, the first block's "c" is the only reply, and the "a" that would
    // follow the end mark never comes.
    EXPECT_EQ(feed(device, "PRO0000\r" + escaped(image) + kEndMark).replies, "c");
    EXPECT_EQ(feed(device, "RSI\r").replies, "1E9403a");  // the stream is over all the same
}

TEST(Device, SilenceAndVanishCountReceivedBytes) {
    DeviceConfig config = configFor("ATMega16");
    // The fault counts received bytes: "\r" and "RSI\r" make five, and every byte after them goes
    // unanswered.
    config.faults.silentAfter = 5;  // CR, then "RSI" CR
    Device silent(config);
    EXPECT_EQ(feed(silent, "\rRSI\r").replies, "a1E9403a");
    EXPECT_EQ(feed(silent, "RSI\r\r").replies, "");
    silent.hangUp();
    EXPECT_EQ(feed(silent, "\r").replies, "");  // a hung device stays hung

    config = configFor("ATMega16");
    // The first byte is answered normally, and the second one makes the device vanish.
    config.faults.vanishAfter = 1;
    Device vanishing(config);
    const Feed first = feed(vanishing, "\r");
    EXPECT_EQ(first.replies, "a");
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(feed(vanishing, "R").events, std::vector<Reaction::Event>{Reaction::Event::Vanish});
}

TEST(Device, HangUpReturnsToThePasswordAtStartSpeed) {
    Device device = loggedIn(configFor("ATMega16"));
    // The hang-up comes in the middle of a programming stream, after the speed has been changed.
    feed(device, "SPE0001\rDM8\rPRO0000\r\x01");
    device.hangUp();
    EXPECT_FALSE(device.loggedIn());
    EXPECT_EQ(device.baud(), 9600);
    EXPECT_EQ(feed(device, "\r").replies, "a");
    // The CRC starts again after a hang-up, just as it does after a login.
    EXPECT_EQ(feed(device, "CRC\r").replies, "A044a");
}

}  // namespace
}  // namespace bootsim
