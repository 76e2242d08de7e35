// SPDX-License-Identifier: MIT
// The engine's exact bytes on a pseudo-terminal, with the test playing the device.

#include "korvid/engine/clsCRC.h"
#include "korvid/engine/tests/KorvidProbe.h"
#include "korvid/engine/tests/ScriptedDevice.h"
#include "korvid/serial/modCOMM.h"

#include "base/EventPump.h"
#include "base/tests/ExpectFailure.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

class RecordingProgress : public ProgressIndicator {
public:
    void setProperty(std::string_view name, std::int32_t value) override {
        calls.emplace_back(std::string(name), value);
    }
    std::vector<std::pair<std::string, std::int32_t>> calls;
};

class ThrowingProgress : public ProgressIndicator {
public:
    void setProperty(std::string_view, std::int32_t) override { throw std::runtime_error("no such property"); }
};

std::string crcReply(const std::string& bytes) { return clsCRC().Calculate(bytes) + "a"; }

class WireTest : public ::testing::Test {
protected:
    void SetUp() override {
        modCOMM::setFaultHook(nullptr);
        modCOMM::setPortMap({{1, device.path()}});
        std::string error;
        ASSERT_TRUE(probe.PortOpen(1, 9600, error)) << error;
    }
    void TearDown() override { modCOMM::setPortMap({}); }

    std::string writeHexFile(const std::string& text) {
        const std::string path = m_folder.path("image" + std::to_string(m_files++) + ".hex");
        kvtest::writeText(path, text);
        return path;
    }

    ScriptedDevice device;
    clsKorvid engine;
    clsKorvidProbe probe{engine};
    std::string error;

private:
    kvtest::ScratchFolder m_folder;
    int m_files = 0;
};

TEST_F(WireTest, SetBaudSendsTheRoundedDivisor) {
    struct Case {
        std::int32_t clock, baud;
        const char* command;
    };
    const Case cases[] = {
        {3686400, 115200, "SPE0001\r"},
        {3686400, 9600, "SPE0017\r"},
        {16000000, 38400, "SPE0019\r"},        // 25.04 rounds down
        {537600, 9600, "SPE0002\r"},           // 2.5: halves go to even
        {691200, 9600, "SPE0004\r"},           // 3.5: halves go to even
        {0, 9600, "SPEFFFF\r"},                // -1 as 16-bit two's complement
        {16 * 32768 * 300, 300, "SPE7FFF\r"},  // the largest divisor
    };
    // The device refuses every change, so the line stays at 9600 and the table runs fast.
    std::size_t total = 0;
    for (const auto& c : cases) {
        total += std::string(c.command).size();
        device.replyAt(total, "f");
        EXPECT_FALSE(probe.SetBaud(c.clock, c.baud, error)) << c.command;
        EXPECT_EQ(error, "Error setting baud rate, output was 0x66");
        ASSERT_TRUE(device.waitForBytes(total));
        EXPECT_EQ(device.received().substr(total - std::string(c.command).size()), c.command);
    }
    EXPECT_EQ(device.lineSpeed(), B9600);
}

TEST_F(WireTest, SetBaudRaisesOnOverflowBeforeSendingAnything) {
    EXPECT_FAILURE(probe.SetBaud(16 * 32769 * 300, 300, error), kv::ErrOverflow, "clsKorvid.SetBaud(");
    EXPECT_FAILURE(probe.SetBaud(3686400, 0, error), kv::ErrDivisionByZero, "clsKorvid.SetBaud(");
    EXPECT_EQ(device.received(), "");
}

TEST_F(WireTest, SetBaudFollowsTheDeviceOrStaysOnRefusal) {
    device.replyAt(8, "a");
    ASSERT_TRUE(probe.SetBaud(3686400, 115200, error)) << error;
    EXPECT_EQ(device.lineSpeed(), B115200);

    // Silence counts as consent.
    ASSERT_TRUE(probe.SetBaud(3686400, 38400, error)) << error;
    EXPECT_EQ(device.lineSpeed(), B38400);

    device.replyAt(24, "xa");
    EXPECT_FALSE(probe.SetBaud(3686400, 9600, error));
    EXPECT_EQ(error, "Error setting baud rate, output was 0x78");
    EXPECT_EQ(device.lineSpeed(), B38400);
}

TEST_F(WireTest, GetValueReadsTheReplyTable) {
    struct Case {
        std::string reply;
        std::int16_t result;
        std::int32_t value;
    };
    const Case cases[] = {
        {"1E9307a", 1, 0x1E9307},
        {"a", 0, 0},
        {"1FFf", -2, 0x1FF},
        {"f", -3, 0},
        {"c", 2, 0},
        {"12c", 2, 0},         // characters before "c" are ignored
        {"", -1, 0},           // silence: no status letter
        {"a\r\n", -1, 0},      // the status letter must come last
        {"A044a", 1, 0xA044},  // four digits from 8000 hex up stay positive
        {"ffffa", 1, 0xFFFF},  // lower-case digits
        {"FFFFFFFFa", 1, -1},  // eight digits fill the 32-bit value
    };
    for (const auto& c : cases) {
        if (!c.reply.empty()) device.send(c.reply);
        std::int16_t result = 99;
        std::int32_t value = 99;
        ASSERT_TRUE(probe.GetValue(result, value, error)) << c.reply;
        EXPECT_EQ(result, c.result) << c.reply;
        EXPECT_EQ(value, c.value) << c.reply;
    }
}

// However the line hands a reply over, it is read whole: a chip's UART byte by byte, a USB
// adapter in chunks after its latency timer, a device that pauses in the middle.
TEST_F(WireTest, RepliesAreReadWholeHoweverTheLineDeliversThem) {
    using Delivery = ScriptedDevice::Delivery;
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        Delivery delivery;
        milliseconds pause;
        std::size_t chunk;
    };
    const Case cases[] = {
        {"byte at line rate", Delivery::ByteAtLineRate, milliseconds(0), 1},
        {"adapter chunks of 64 after 16 ms", Delivery::AdapterChunks, milliseconds(16), 64},
        {"adapter chunks of 3 after 16 ms", Delivery::AdapterChunks, milliseconds(16), 3},
        {"two halves 30 ms apart", Delivery::TwoHalves, milliseconds(30), 0},
        {"two halves 90 ms apart", Delivery::TwoHalves, milliseconds(90), 0},
    };
    struct Reply {
        std::string text;
        std::int16_t result;
        std::int32_t value;
    };
    const Reply replies[] = {{"1E9403a", 1, 0x1E9403}, {"1FFf", -2, 0x1FF}, {"A044a", 1, 0xA044}, {"c", 2, 0}};
    std::size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.setDelivery(c.delivery, c.pause, c.chunk);
        for (const Reply& r : replies) {
            SCOPED_TRACE(r.text);
            total += 4;
            device.replyAt(total, r.text);
            ASSERT_TRUE(probe.SendString("RSI", error)) << error;
            std::int16_t result = 99;
            std::int32_t value = 99;
            ASSERT_TRUE(probe.GetValue(result, value, error)) << error;
            EXPECT_EQ(result, r.result);
            EXPECT_EQ(value, r.value);
        }
    }
}

// The reply window keeps its shape: a reply that comes after the first look's short grace is read
// when the first step ends, and silence takes all four steps.
TEST_F(WireTest, ALateReplyWaitsForTheStepAndSilenceForAllFour) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::optional<milliseconds> replyAfter;
        const char* reply;
        milliseconds atLeast;
    };
    const Case cases[] = {
        {"reply 30 ms after the command", milliseconds(30), "c", milliseconds(100)},
        {"silence", std::nullopt, "", milliseconds(400)},
    };
    std::size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        total += 4;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(probe.SendString("RSI", error)) << error;
        std::thread late;
        if (c.replyAfter) {
            late = std::thread([&, total] {
                if (device.waitForBytes(total)) {
                    std::this_thread::sleep_for(*c.replyAfter);
                    device.send(c.reply);
                }
            });
        }
        std::string reply;
        const bool ok = probe.ReadString(reply, error);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (late.joinable()) late.join();
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(reply, c.reply);
        EXPECT_GE(elapsed, c.atLeast);
    }
}

TEST_F(WireTest, ARawReplyIsWholeAfterAQuietStep) {
    // No status letter: the read waits for a quiet reply step, then the reply still counts as one
    // without a status letter.
    device.setDelivery(ScriptedDevice::Delivery::TwoHalves, std::chrono::milliseconds(60));
    device.replyAt(4, "1E94\r\n");
    ASSERT_TRUE(probe.SendString("RSI", error)) << error;
    std::string reply;
    ASSERT_TRUE(probe.ReadString(reply, error)) << error;
    EXPECT_EQ(reply, "1E94\r\n");
}

TEST_F(WireTest, AnEndlessReplyStopsGrowing) {
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop) {
            device.send(std::string(64, '7'));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::string reply;
    const bool ok = probe.ReadString(reply, error);
    stop = true;
    chatter.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_GE(reply.size(), 2048u);
    EXPECT_LT(reply.size(), 2048u + 8192u);
}

// A device that sends a byte every 80 ms never leaves the quiet that ends a reply: the reply still
// ends a bounded time after its first byte, so a reply, and the login's 5 s, keep their length.
TEST_F(WireTest, ADribblingDeviceCannotStretchARepliesOrTheLogin) {
    using namespace std::chrono;
    std::atomic<bool> stop{false};
    std::thread dribble([&] {
        while (!stop) {
            device.send("x");
            std::this_thread::sleep_for(milliseconds(80));
        }
    });
    struct Case {
        const char* name;
        std::function<void()> run;
        milliseconds limit;
    };
    const Case cases[] = {
        {"one reply",
         [&] {
             std::string reply;
             EXPECT_TRUE(probe.ReadString(reply, error)) << error;
             EXPECT_LT(reply.size(), 10u) << reply;
         },
         milliseconds(700)},
        {"the login",
         [&] {
             std::string name;
             EXPECT_FALSE(engine.Login(1, 9600, 3686400, "\x01\x02", name, error));
             EXPECT_EQ(error.rfind("Error connecting to the device, output was x", 0), 0u) << error;
         },
         milliseconds(5000 + 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = steady_clock::now();
        c.run();
        EXPECT_LT(steady_clock::now() - start, c.limit);
    }
    stop = true;
    dribble.join();
}

// "a" with a line break is not the protocol's "a": the password goes out again until 5 s are over.
// The device sends each byte a character time after the last, as a UART does. A run in which this
// machine starved the device's thread between the "a" and the line break for longer than the
// engine's end-of-reply gap shows nothing about the engine, so it is run again.
TEST_F(WireTest, LoginRepeatsThePasswordWhileTheAnswerIsAWithALineBreak) {
    device.setDelivery(ScriptedDevice::Delivery::ByteAtLineRate);
    device.replyToEach('\r', "a\r\n");
    constexpr auto kCharacterTimeAt9600 = std::chrono::microseconds(1042);
    for (int attempt = 1;; ++attempt) {
        modCOMM::CommClose(1);
        (void)device.takeWorstGapAfter('a');
        const std::size_t before = device.received().size();
        std::string name;
        error.clear();
        const auto start = std::chrono::steady_clock::now();
        // A reply cut short after its "a" lets the login on to the device type, whose reply the
        // engine may then refuse as an unexpected failure.
        bool loggedIn = false;
        std::optional<kv::Failure> failure;
        try {
            loggedIn = engine.Login(1, 115200, 3686400, "pw", name, error);
        } catch (const kv::Failure& raised) {
            failure = raised;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const std::chrono::microseconds worstGap = device.takeWorstGapAfter('a');
        if (worstGap >= 3 * kCharacterTimeAt9600) {
            if (attempt < 3) continue;
            GTEST_SKIP() << "the machine held the device's line break back by up to " << worstGap.count()
                         << " us after its \"a\" in three runs";
        }
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_FALSE(failure) << failure->source() << ": " << failure->description();
        EXPECT_FALSE(loggedIn);
        EXPECT_EQ(error, "Error connecting to the device, output was a\r\n");
        // The engine counts whole ticks of its millisecond clock, so by a finer clock its five
        // seconds may end up to a millisecond early.
        EXPECT_GE(elapsed, std::chrono::milliseconds(4999));
        EXPECT_LT(elapsed, std::chrono::milliseconds(7000));
        const std::string sent = device.received().substr(before);
        std::size_t copies = 0;
        for (std::size_t at = sent.find("pw\r"); at != std::string::npos; at = sent.find("pw\r", at + 1)) ++copies;
        EXPECT_GE(copies, 10u) << "the password goes out again and again";
        EXPECT_EQ(sent.find("RSI"), std::string::npos);
        break;
    }
}

// A board reset by hand while the password goes out. Its application's last words (and the 00 of
// the line floating during the reset) come in after the PC's last look of an empty reply, in the
// wait that follows it; then the bootloader takes the next password. It takes it once: every
// later line is a command to it, and a password is refused. So the answer to that password must
// be read as "a", not behind the application's text.
namespace lateText {
int g_writes = 0;  // writes to the line: the password, then its CR
int g_looks = 0;   // reads of the line since the first password's CR
bool g_sent = false;
ScriptedDevice* g_device = nullptr;
std::int32_t count(modCOMM::SystemCall call) {
    if (call == modCOMM::SystemCall::WriteFile && ++g_writes == 2) g_looks = 0;
    if (call == modCOMM::SystemCall::ClearCommError) ++g_looks;
    return 0;
}
// The fourth look for the first password's answer has found nothing: the text comes during the
// wait after it.
void sendAfterTheFourthLook() {
    if (g_writes == 2 && g_looks == 4 && !g_sent) {
        g_sent = true;
        g_device->send("T=21.5C RH=40%\r\n\0"s);
    }
}
}  // namespace lateText

TEST_F(WireTest, TextThatCameBeforeThePasswordWentOutIsNoPartOfItsAnswer) {
    device.replyAt(6, "a");  // the second "pw" CR
    for (std::size_t total = 9; total <= 3 * 60; total += 3) device.replyAt(total, "f");
    lateText::g_writes = 0;
    lateText::g_looks = 0;
    lateText::g_sent = false;
    lateText::g_device = &device;
    modCOMM::setFaultHook(&lateText::count);
    kv::setEventPump(&lateText::sendAfterTheFourthLook);
    const bool connected = probe.Connect("pw", error);
    kv::setEventPump(nullptr);
    modCOMM::setFaultHook(nullptr);
    ASSERT_TRUE(lateText::g_sent) << "the first reply was not empty after four looks";
    EXPECT_TRUE(connected) << error;
    EXPECT_EQ(device.received(), "pw\rpw\r") << "logged in at the second password";
}

TEST_F(WireTest, TheWireTraceMasksThePassword) {
    device.replyToEach('\r', "a");
    modCOMM::CommClose(1);
    ::setenv("KORVID_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    std::string name;
    engine.Login(1, 9600, 3686400, "\x3A\x91\x5C", name, error);
    const std::string trace = testing::internal::GetCapturedStderr();
    ::unsetenv("KORVID_TRACE");
    EXPECT_EQ(trace.find("3A 91 5C"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TX: ** ** **\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TX: 52 53 49\n"), std::string::npos) << "commands stay visible\n" << trace;
}

// A line that echoes what it is sent answers the password with the password: the message that
// shows the answer shows stars in its place.
TEST_F(WireTest, AnEchoedPasswordIsNotShownInTheLoginsMessage) {
    device.replyToEach('\r', "x\x3A\x91\r");
    modCOMM::CommClose(1);
    std::string name;
    EXPECT_FALSE(engine.Login(1, 9600, 3686400, "\x3A\x91", name, error));
    EXPECT_EQ(error, "Error connecting to the device, output was x**\r");
}

std::int32_t refuseSettings(modCOMM::SystemCall call) { return call == modCOMM::SystemCall::SetCommState ? EINVAL : 0; }

TEST_F(WireTest, ALineThatCannotFollowTheDeviceFailsWhereItHappens) {
    device.replyAt(8, "a");
    modCOMM::setFaultHook(&refuseSettings);
    const bool ok = probe.SetBaud(3686400, 115200, error);
    modCOMM::setFaultHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Error setting baud rate: Invalid argument");
    EXPECT_EQ(device.lineSpeed(), B9600);
}

TEST_F(WireTest, ADivisorFarOffTheRateIsAWarningWithTheRealRate) {
    struct Case {
        std::int32_t clock, baud;
        const char* warning;
    };
    const Case cases[] = {
        {8000000, 115200, "Warning: a clock of 8000000 Hz gives 125000 baud instead of 115200 (8.5 % off)\n"},
        {16000000, 115200, "Warning: a clock of 16000000 Hz gives 111111 baud instead of 115200 (3.5 % off)\n"},
        {3686400, 115200, ""},
        {8000000, 38400, ""},  // 38462 baud, 0.2 % off
    };
    std::size_t total = 0;
    for (const Case& c : cases) {
        total += 8;
        device.replyAt(total, "f");  // refused, so the line stays at 9600 for the next row
        testing::internal::CaptureStderr();
        EXPECT_FALSE(probe.SetBaud(c.clock, c.baud, error));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.clock << " at " << c.baud;
        ASSERT_TRUE(device.waitForBytes(total));
    }
}

TEST_F(WireTest, GetValueRaisesOnAValueThatIsNotHexadecimal) {
    std::int16_t result = 0;
    std::int32_t value = 0;
    device.send("1G2a");
    EXPECT_FAILURE(probe.GetValue(result, value, error), kv::ErrTypeMismatch, "clsKorvid.GetValue(");
    device.send("123456789a");
    EXPECT_FAILURE(probe.GetValue(result, value, error), kv::ErrOverflow, "clsKorvid.GetValue(");
}

TEST_F(WireTest, GetDeviceNamesTheSignature) {
    struct Case {
        std::string reply;
        bool ok;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"1E9307a", true, "ATMega8", ""},
        {"1E9307f", true, "ATMega8", ""},  // the status letter is not looked at
        {"1E9403a", true, "ATMega16", ""},
        {"1E9404a", true, "ATMega162", ""},
        {"1E9501a", true, "ATMega323", ""},
        {"1E9502a", false, "", "Error reading the device type, output was 2004226"},
        {"", false, "", "Error reading the device type, output was 0"},
    };
    std::size_t total = 0;
    for (const auto& c : cases) {
        total += 4;
        if (!c.reply.empty()) device.replyAt(total, c.reply);
        std::string name = "stale";
        error.clear();
        EXPECT_EQ(probe.GetDevice(name, error), c.ok) << c.reply;
        EXPECT_EQ(name, c.name) << c.reply;
        EXPECT_EQ(error, c.message) << c.reply;
    }
    EXPECT_EQ(device.received().substr(0, 8), "RSI\rRSI\r");
}

TEST_F(WireTest, FlashOfThreeBytesEscapesA5AndEndsWithTheMark) {
    const std::string file = writeHexFile(":0300000011A52225\r\n:00000001FF\r\n");
    const std::string expectedData = "DM8\rPRO0000\r\x11\xA5\x00\x22\xA5\xFF"s;
    device.replyAt(4, "a");
    device.replyAt(expectedData.size(), "a");
    device.replyAt(expectedData.size() + 4, crcReply(expectedData + "CRC\r"));
    RecordingProgress progress;
    ASSERT_TRUE(engine.Flash(file, "", error, &progress)) << error;
    EXPECT_EQ(device.received(), expectedData + "CRC\r");
    const std::vector<std::pair<std::string, std::int32_t>> expectedProgress = {
        {"Min", 0}, {"Max", 2}, {"Value", 1}, {"Value", 2}};
    EXPECT_EQ(progress.calls, expectedProgress);
}

TEST_F(WireTest, VerifyOfAnEepromImageUsesItsCommands) {
    const std::string file = writeHexFile(":020010007F80EF\n:00000001FF\n");
    const std::string expectedData = "DEM8\rVER0010\r\x7F\x80\xA5\xFF"s;
    device.replyAt(5, "a");
    device.replyAt(expectedData.size(), "a");
    device.replyAt(expectedData.size() + 4, crcReply(expectedData + "CRC\r"));
    ThrowingProgress progress;  // its failures are ignored
    ASSERT_TRUE(engine.Verify("", file, error, &progress)) << error;
    EXPECT_EQ(device.received(), expectedData + "CRC\r");
}

TEST_F(WireTest, CrcAloneIsA044AndReadsUnsigned) {
    device.replyAt(4, "A044a");
    ASSERT_TRUE(engine.Flash("", "", error)) << error;
    EXPECT_EQ(device.received(), "CRC\r");
}

TEST_F(WireTest, EmptyImagesSendNothingButTheCrcCommand) {
    const std::string file = writeHexFile(":00000001FF\r\n");
    device.replyAt(4, "A044a");
    ASSERT_TRUE(engine.Flash(file, file, error)) << error;
    EXPECT_EQ(device.received(), "CRC\r");
}

TEST_F(WireTest, CrcFailuresHaveTheirMessages) {
    struct Case {
        std::string reply;
        const char* message;
    };
    const Case cases[] = {
        {"A045a", "Error comparing the CRCs, deviation detected"},
        {"A044f", "Error reading the device CRC"},
        {"", "Error reading the device CRC"},
    };
    std::size_t total = 0;
    for (const auto& c : cases) {
        total += 4;
        if (!c.reply.empty()) device.replyAt(total, c.reply);
        EXPECT_FALSE(engine.Verify("", "", error)) << c.reply;
        EXPECT_EQ(error, c.message) << c.reply;
    }
}

std::vector<std::uint8_t> imageOf(std::int32_t lowest, std::int32_t highest) {
    std::vector<std::uint8_t> image(0x10001, 0xFF);
    for (std::int32_t a = lowest; a <= highest; ++a)
        image[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(a * 7 & 0x7F);
    return image;
}

std::string streamOf(const std::vector<std::uint8_t>& image, std::int32_t lowest, std::int32_t highest) {
    std::string s;
    for (std::int32_t a = lowest; a <= highest; ++a) s.push_back(static_cast<char>(image[static_cast<std::size_t>(a)]));
    return s + "\xA5\xFF";
}

TEST_F(WireTest, BlocksAreAcknowledgedAtAbsoluteAddresses) {
    struct Case {
        std::int32_t lowest, highest;
        std::vector<std::pair<std::size_t, std::string>> replies;  // (bytes received, reply)
    };
    const Case cases[] = {
        {0x000, 0x3FF, {{0x200, "c"}, {0x400, "c"}, {0x402, "a"}}},  // after 1FF and 3FF, then the mark
        {0x1F0, 0x20F, {{16, "c"}, {34, "a"}}},                      // a short first block of 16 bytes
        {0x000, 0x1FF, {{0x200, "c"}, {0x202, "a"}}},                // block end and image end together
        {0x000, 0x000, {{3, "a"}}},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        const auto image = imageOf(c.lowest, c.highest);
        for (const auto& [at, reply] : c.replies) device.replyAt(before + at, reply);
        ASSERT_TRUE(probe.WriteData(image, c.lowest, c.highest, error, nullptr)) << c.lowest << ": " << error;
        const std::string stream = streamOf(image, c.lowest, c.highest);
        EXPECT_EQ(device.received().substr(before), stream) << c.lowest;
        before += stream.size();
    }
}

TEST_F(WireTest, StreamFailuresHaveTheirMessages) {
    struct Case {
        std::int32_t highest;
        std::vector<std::pair<std::size_t, std::string>> replies;
        const char* message;
    };
    const Case cases[] = {
        {0x3FF, {{0x200, "1FFf"}}, "Error at address 1FF"},
        {0x3FF, {{0x200, "c"}, {0x400, "3FEf"}}, "Error at address 3FE"},
        {0x3FF, {}, "Error at address 0"},  // silence at the block end
        {0x010, {{0x13, "f"}}, "Error finishing the operation, result was -3"},
        {0x010, {{0x13, "5a"}}, "Error finishing the operation, result was 1"},
        {0x010, {}, "Error finishing the operation, result was -1"},
    };
    for (const auto& c : cases) {
        ScriptedDevice fresh;
        modCOMM::setPortMap({{1, fresh.path()}});
        clsKorvid engine2;
        clsKorvidProbe probe2(engine2);
        ASSERT_TRUE(probe2.PortOpen(1, 9600, error)) << error;
        for (const auto& [at, reply] : c.replies) fresh.replyAt(at, reply);
        EXPECT_FALSE(probe2.WriteData(imageOf(0, c.highest), 0, c.highest, error, nullptr));
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(WireTest, ModeRefusalStopsBeforeTheTransfer) {
    const std::string file = writeHexFile(":0100000042BD\r\n");
    device.replyAt(4, "f");
    EXPECT_FALSE(engine.Flash(file, "", error));
    EXPECT_EQ(error, "Error setting flash mode, output was -3");
    EXPECT_EQ(device.received(), "DM8\r");
}

TEST_F(WireTest, MissingHexFileStopsBeforeAnythingIsSent) {
    EXPECT_FALSE(engine.Flash("/nonexistent/image.hex", "", error));
    EXPECT_EQ(error, "Error opening the input file /nonexistent/image.hex");
    EXPECT_EQ(device.received(), "");
}

TEST_F(WireTest, LogoutWithoutLoginUsesClockZeroAndResetSendsRes) {
    device.replyAt(8, "a");
    ASSERT_TRUE(engine.Logout(error)) << error;
    ASSERT_TRUE(engine.Reset(error)) << error;
    ASSERT_TRUE(device.waitForBytes(12));
    EXPECT_EQ(device.received(), "SPEFFFF\rRES\r");
}

TEST(PortOpen, NamesThePortAndTheSerialLayersText) {
    modCOMM::setPortMap({{7, "/nonexistent/tty"}});
    clsKorvid engine;
    std::string device, error;
    EXPECT_FALSE(engine.Login(7, 115200, 3686400, "pw", device, error));
    EXPECT_EQ(error.rfind("Error opening port COM7 at 9600 baud: Error (", 0), 0u) << error;
    modCOMM::setPortMap({});
}

}  // namespace
