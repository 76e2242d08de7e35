// SPDX-License-Identifier: MIT
// The simulator spoken to over its pseudo-terminal, as the PC would, with raw bytes.

#include "tools/bootsim/tests/PtyClient.h"
#include "tools/bootsim/tests/SimulatorThread.h"
#include "tools/bootsim/tests/Wire.h"

#include <gtest/gtest.h>

#include <thread>

namespace bootsim {
namespace {

using namespace test;

// Five raw bytes built with an explicit length, sent as-is as the password.
const std::string kPassword("\x3A\x91\x5C\x07\xD2", 5);

TEST(Protocol, LoginAndWrongPasswordSilence) {
    SimulatorThread sim(configFor("ATMega16", kPassword));
    PtyClient pc(sim.path());
    // A password that differs from kPassword only in its last byte, then other text and an empty
    // line: none of them gets any reply.
    pc.send("\x3A\x91\x5C\x07\xD3\r");
    pc.send("hello\r");
    pc.send("\r");
    EXPECT_EQ(pc.readFor(kSilence), "");
    EXPECT_EQ(pc.exchange(kPassword + "\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
}

TEST(Protocol, IgnoredLoginsFault) {
    DeviceConfig config = configFor("ATMega16", kPassword);
    // The first two correct logins are ignored without a reply; only the third is answered.
    config.faults.ignoredLogins = 2;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    pc.send(kPassword + "\r" + kPassword + "\r");
    EXPECT_EQ(pc.readFor(kSilence), "");
    EXPECT_EQ(pc.exchange(kPassword + "\r"), "a");
}

TEST(Protocol, SignatureOfEachDevice) {
    const std::pair<const char*, const char*> cases[] = {
        {"ATMega8", "1E9307a"}, {"ATMega16", "1E9403a"}, {"ATMega162", "1E9404a"}, {"ATMega323", "1E9501a"}};
    for (const auto& [model, reply] : cases) {
        SCOPED_TRACE(model);
        SimulatorThread sim(configFor(model));
        PtyClient pc(sim.path());
        EXPECT_EQ(pc.exchange("\r"), "a");
        EXPECT_EQ(pc.exchange("RSI\r"), reply);
    }
    // The wrong-signature fault.
    DeviceConfig config = configFor("ATMega16");
    // The forced signature is printed as six hex digits, leading zeros included, then "a".
    config.signature = 0x00ABCD;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "00ABCDa");
}

TEST(Protocol, SpeedChangeAndRefusal) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "accepted");
        DeviceConfig config = configFor("ATMega16");
        config.faults.refuseBaud = refuse;
        SimulatorThread sim(config);
        PtyClient pc(sim.path());
        EXPECT_EQ(pc.exchange("\r"), "a");
        // SPE0001 selects 115200 baud; the refuse-baud fault answers "f" and keeps 9600.
        EXPECT_EQ(pc.exchange("SPE0001\r"), refuse ? "f" : "a");
        sim.finish();
        EXPECT_EQ(sim.device().baud(), refuse ? 9600 : 115200);
    }
}

// An image from 1F0 to 20F: a block end after 16 bytes, A5 bytes on both sides of it.
TEST(Protocol, WriteVerifyAndCrcAcrossABlockEnd) {
    SimulatorThread sim(configFor("ATMega16"));
    PtyClient pc(sim.path());
    const std::string image = pattern(32, 0x1F0);
    ASSERT_GE(std::count(image.begin(), image.end(), '\xA5'), 4);

    ASSERT_EQ(pc.exchange("\r"), "a");
    std::string sent;  // everything since the login, for the CRC
    // Sends through pc and records the bytes in sent, so the expected CRC covers exactly what the
    // device received.
    auto exchange = [&](const std::string& bytes) {
        sent += bytes;
        return pc.exchange(bytes);
    };
    EXPECT_EQ(exchange("SPE0001\r"), "a");
    EXPECT_EQ(exchange("DM8\r"), "a");
    // 16 bytes from 0x1F0 reach the 0x200 block boundary, so the device answers "c" mid-stream.
    EXPECT_EQ(exchange("PRO01F0\r" + escaped(image.substr(0, 16))), "c");
    EXPECT_EQ(exchange(escaped(image.substr(16)) + kEndMark), "a");
    std::string crc = exchange("CRC\r");  // sent now ends with "CRC" and CR
    EXPECT_EQ(crc, crcReply(sent));

    // Clearing sent here means the next CRC is expected over only the bytes after the previous CRC
    // command.
    sent.clear();
    EXPECT_EQ(exchange("DM8\r"), "a");
    EXPECT_EQ(exchange("VER01F0\r" + escaped(image.substr(0, 16))), "c");
    EXPECT_EQ(exchange(escaped(image.substr(16)) + kEndMark), "a");
    crc = exchange("CRC\r");
    EXPECT_EQ(crc, crcReply(sent));

    // A difference after the block end shows at the end mark, one before it at the block end.
    std::string changed = image;
    // Index 0x15 is address 0x1F0 + 0x15 = 0x205, past the block end, so the mismatch is reported
    // at the end mark as "0205f".
    changed[0x15] = '\x00';
    EXPECT_EQ(pc.exchange("VER01F0\r" + escaped(changed.substr(0, 16))), "c");
    EXPECT_EQ(pc.exchange(escaped(changed.substr(16)) + kEndMark), "0205f");
    changed = image;
    // Index 0x05 is address 0x1F5, before the block end, so the mismatch is reported there as
    // "01F5f" in place of "c", and the next command is served normally.
    changed[0x05] = '\x00';
    EXPECT_EQ(pc.exchange("VER01F0\r" + escaped(changed.substr(0, 16))), "01F5f");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");

    sim.finish();
    const auto& flash = sim.device().memory(Memory::Flash);
    std::vector<std::uint8_t> expected(16 * 1024, 0xFF);
    // Flash is 16 KiB of 0xFF with only the image at 0x1F0; the failed verifies changed nothing.
    std::copy(image.begin(), image.end(), expected.begin() + 0x1F0);
    EXPECT_EQ(flash, expected);
}

TEST(Protocol, EepromWrittenByteExact) {
    SimulatorThread sim(configFor("ATMega323"));
    PtyClient pc(sim.path());
    // 1024 bytes fill the whole EEPROM of this device, from 0 to 0x3FF.
    const std::string image = pattern(1024);
    ASSERT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("DEM8\r"), "a");
    // Each 512 bytes reach a block boundary (0x200, then 0x400) and get "c"; the end mark sent
    // alone then gets "a".
    EXPECT_EQ(pc.exchange("PRO0000\r" + escaped(image.substr(0, 512))), "c");
    EXPECT_EQ(pc.exchange(escaped(image.substr(512))), "c");
    EXPECT_EQ(pc.exchange(kEndMark), "a");
    sim.finish();
    EXPECT_EQ(sim.device().memory(Memory::Eeprom), std::vector<std::uint8_t>(image.begin(), image.end()));
    // Writing to the EEPROM leaves the device's 32 KiB of flash untouched.
    EXPECT_EQ(sim.device().memory(Memory::Flash), std::vector<std::uint8_t>(32 * 1024, 0xFF));
}

TEST(Protocol, BootSectionRefusesWrites) {
    SimulatorThread sim(configFor("ATMega8"));  // boot section 1C00..1FFF
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("DM8\r"), "a");
    // 16 bytes from 0x1BF0 end at the boot section's first address, 0x1C00, and are acknowledged
    // with "c".
    EXPECT_EQ(pc.exchange("PRO1BF0\r" + std::string(16, '\x11')), "c");
    // The next byte would go to 0x1C00, inside the boot section, so the write fails there with
    // "1C00f".
    EXPECT_EQ(pc.exchange(std::string(16, '\x22') + kEndMark), "1C00f");
    sim.finish();
    const auto& flash = sim.device().memory(Memory::Flash);
    EXPECT_EQ(flash[0x1BFF], 0x11);
    EXPECT_EQ(flash[0x1C00], 0xFF);
}

TEST(Protocol, FailAtFault) {
    DeviceConfig config = configFor("ATMega16");
    config.faults.failAt = 0x0123;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("DM8\r"), "a");
    // 512 bytes from 0000 fail at 0x0123 before the block end, so "0123f" is the only reply.
    EXPECT_EQ(pc.exchange("PRO0000\r" + std::string(512, '\x33')), "0123f");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");  // the stream ended with the failure
    sim.finish();
    const auto& flash = sim.device().memory(Memory::Flash);
    // Bytes below the failing address are written; the failing address and everything after it
    // stay 0xFF.
    EXPECT_EQ(flash[0x122], 0x33);
    EXPECT_EQ(flash[0x123], 0xFF);
    EXPECT_EQ(flash[0x124], 0xFF);
}

TEST(Protocol, NoAckFault) {
    DeviceConfig config = configFor("ATMega16");
    config.faults.noAckAt = 0x0100;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("DM8\r"), "a");
    // noAckAt 0x0100 falls in the first block, so the "c" at its end is withheld; the PC sees
    // silence.
    pc.send("PRO0000\r" + std::string(512, '\x44'));
    EXPECT_EQ(pc.readFor(kSilence), "");
    // The data is still taken: the second block reaches 0x400 and is acknowledged normally.
    EXPECT_EQ(pc.exchange(std::string(512, '\x44')), "c");
    EXPECT_EQ(pc.exchange(kEndMark), "a");
}

TEST(Protocol, WrongCrcFault) {
    DeviceConfig config = configFor("ATMega16");
    config.faults.wrongCrc = true;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");
    char expected[8];
    // The expected reply is the CRC of "CRC\r" plus one, kept to 16 bits, as four uppercase hex
    // digits and "a"; the login CR is not part of it.
    std::snprintf(expected, sizeof expected, "%04Xa", (arcCrc("CRC\r") + 1) & 0xFFFF);
    EXPECT_EQ(pc.exchange("CRC\r"), expected);
}

TEST(Protocol, SilentAfterFault) {
    DeviceConfig config = configFor("ATMega16");
    // "\r" and "RSI\r" make five bytes, all answered; from the sixth byte on the device stays
    // silent.
    config.faults.silentAfter = 5;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
    pc.send("RSI\r");
    EXPECT_EQ(pc.readFor(kSilence), "");
}

TEST(Protocol, VanishAfterFault) {
    DeviceConfig config = configFor("ATMega16");
    // The same five bytes are served, and the sixth, "R", makes the device hang up the line.
    config.faults.vanishAfter = 5;
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
    pc.send("R");
    EXPECT_TRUE(pc.hungUp());
    EXPECT_EQ(sim.join(), ServeEnd::Vanished);
    EXPECT_EQ(sim.sessionEnds(), std::vector<SessionEnd>{SessionEnd::Vanished});
}

TEST(Protocol, NoiseFault) {
    DeviceConfig config = configFor("ATMega16");
    config.faults.noise = "\x78\r";
    // Noise is put in front of signature and CRC replies only; the SPE reply has none.
    config.faults.noiseOn = static_cast<unsigned>(ReplyKind::Signature) | static_cast<unsigned>(ReplyKind::Crc);
    SimulatorThread sim(config);
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "\x78\r1E9403a");
    EXPECT_EQ(pc.exchange("SPE0001\r"), "a");
    // The CRC covers the commands since login and is not changed by the noise sent before earlier
    // replies.
    EXPECT_EQ(pc.exchange("CRC\r"), "\x78\r" + crcReply("RSI\rSPE0001\rCRC\r"));
}

TEST(Protocol, NextSessionAfterThePcClosesTheLine) {
    SimulatorThread sim(configFor("ATMega16", kPassword));
    // Polls every 5 ms until the simulator has recorded count session ends or kReplyTimeout
    // passes, then returns what it has.
    auto waitForSessionEnds = [&sim](std::size_t count) {
        const auto deadline = TestClock::now() + kReplyTimeout;
        while (sim.sessionEnds().size() < count && TestClock::now() < deadline) std::this_thread::sleep_for(5ms);
        return sim.sessionEnds();
    };
    {
        PtyClient pc(sim.path());
        EXPECT_EQ(pc.exchange(kPassword + "\r"), "a");
        EXPECT_EQ(pc.exchange("SPE0001\r"), "a");
        EXPECT_EQ(pc.exchange("DM8\r"), "a");
        // The one data byte taken before the hang-up is checked at the end as flash[0] == 0x55.
        pc.send("PRO0000\r\x55");  // left in the middle of a stream
    }
    EXPECT_EQ(waitForSessionEnds(1), std::vector<SessionEnd>{SessionEnd::HangUp});

    for (std::size_t session = 2; session <= 3; ++session) {
        SCOPED_TRACE(session);
        PtyClient pc(sim.path());
        pc.send("RSI\r");  // not logged in any more
        EXPECT_EQ(pc.readFor(kSilence), "");
        EXPECT_EQ(pc.exchange(kPassword + "\r"), "a");
        EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
        // The CRC covers only this session's bytes, so each new session starts its count afresh.
        EXPECT_EQ(pc.exchange("CRC\r"), crcReply("RSI\rCRC\r"));
        pc.close();
        EXPECT_EQ(waitForSessionEnds(session).size(), session);
    }
    sim.finish();
    EXPECT_EQ(sim.device().memory(Memory::Flash)[0], 0x55);
}

// "RES" followed at once by closing the line, as a PC does when it resets the target and ends.
TEST(Protocol, BytesWrittenJustBeforeClosingAreServed) {
    // Five rounds, each with a new simulator, run the write-then-close order more than once.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SimulatorThread sim(configFor("ATMega16"), serverConfig(Pacing::None, AfterReset::Exit));
        {
            PtyClient pc(sim.path());
            EXPECT_EQ(pc.exchange("\r"), "a");
            pc.send("RES\r");
        }
        EXPECT_EQ(sim.join(), ServeEnd::Reset);
        EXPECT_EQ(sim.sessionEnds(), std::vector<SessionEnd>{SessionEnd::Reset});
    }
}

TEST(Protocol, ResetEndsTheSessionAndCanEndServing) {
    SimulatorThread sim(configFor("ATMega16"), serverConfig(Pacing::None, AfterReset::Exit));
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    pc.send("RES\r");
    EXPECT_EQ(sim.join(), ServeEnd::Reset);
    EXPECT_EQ(sim.sessionEnds(), std::vector<SessionEnd>{SessionEnd::Reset});
}

// One 4 KiB flash write at 115200 baud: the time from the first byte sent to the final "a".
double timedWrite(Pacing pacing, std::size_t& wireBytes) {
    SimulatorThread sim(configFor("ATMega16"), serverConfig(pacing));
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    EXPECT_EQ(pc.exchange("SPE0001\r"), "a");
    EXPECT_EQ(pc.exchange("DM8\r"), "a");
    const std::string image = pattern(4096);
    const auto start = TestClock::now();
    wireBytes = 0;
    // Eight 512-byte blocks make 4096 bytes; each block end is answered "c", and only the first
    // carries the PRO command.
    for (std::size_t block = 0; block < 8; ++block) {
        std::string bytes = escaped(image.substr(block * 512, 512));
        if (block == 0) bytes = "PRO0000\r" + bytes;
        // wireBytes counts the bytes after escaping, which is what crosses the line.
        wireBytes += bytes.size();
        EXPECT_EQ(pc.exchange(bytes), "c") << block;
    }
    wireBytes += kEndMark.size();
    EXPECT_EQ(pc.exchange(kEndMark), "a");
    return std::chrono::duration<double>(TestClock::now() - start).count();
}

TEST(Pacing, FourKilobytesTakeTheirWireTimeAndNoPaceIsMuchFaster) {
    std::size_t wireBytes = 0;
    const double paced = timedWrite(Pacing::RealLine, wireBytes);
    // Bytes in and eight one-byte replies out at 10 bits each, 32 pages of 4 ms.
    const double minimum = (static_cast<double>(wireBytes) + 9) * 10.0 / 115200.0 + 32 * 0.004;
    // 2 ms of slack, since only a lower bound on the paced time is checked.
    EXPECT_GE(paced, minimum - 0.002) << "wire bytes " << wireBytes;
    const double unpaced = timedWrite(Pacing::None, wireBytes);
    // Without pacing the same write must take less than half the paced time.
    EXPECT_LT(unpaced, paced / 2) << "paced " << paced << " s";
}

TEST(Pacing, RepliesAtStartSpeedTakeTheirWireTime) {
    SimulatorThread sim(configFor("ATMega16"), serverConfig(Pacing::RealLine));
    PtyClient pc(sim.path());
    EXPECT_EQ(pc.exchange("\r"), "a");
    const auto start = TestClock::now();
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
    const double seconds = std::chrono::duration<double>(TestClock::now() - start).count();
    // Four command bytes in and seven reply bytes out at 9600 baud: 11 × 10 / 9600 ≈ 11.5 ms, less
    // 1 ms of slack.
    EXPECT_GE(seconds, (4 + 7) * 10.0 / 9600.0 - 0.001);
}

}  // namespace
}  // namespace bootsim
