// SPDX-License-Identifier: MIT
// Reading and writing over a pseudo-terminal: the data, the line model, the wait flag, the
// buffer limit, the modem lines and the wire trace.

#include "korvid/serial/tests/SerialFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

using namespace modCOMM;
using namespace serialtest;
using Clock = std::chrono::steady_clock;

namespace {

// Counts event pump calls. Each test resets the count before measuring.
int g_pumpCalls = 0;
void countingPump() { ++g_pumpCalls; }

// Each byte comes from its index. i * 7 alone repeats every 256 bytes, and the i / 251 term shifts
// the sequence after every 251 bytes, so a lost or reordered block shows up in the comparison.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class SerialIo : public SerialFixture {
protected:
    // Every SerialIo test starts with slot 1 open on the pseudo-terminal at 9600 baud, 8N1, with
    // the pump count at zero.
    void SetUp() override {
        SerialFixture::SetUp();
        ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
        g_pumpCalls = 0;
    }
};

TEST_F(SerialIo, ReadWithNothingWaitingReturnsZeroAtOnce) {
    // The "stale" content shows that the read replaces the string instead of appending to it.
    std::string data = "stale";
    const auto start = Clock::now();
    EXPECT_EQ(CommRead(1, data, 2048, false), 0);
    EXPECT_EQ(data, "");
    EXPECT_LT(msSince(start), 500.0) << "a read never waits for data";
}

TEST_F(SerialIo, ReadReturnsWhatIsWaitingAndNeverWaitsForTheSize) {
    m_pty.send("1E9307a\r\n\x03");
    ASSERT_TRUE(m_pty.waitReadable());
    std::string data;
    // Ten bytes are waiting and 2048 are asked for. The read returns the 10 at once rather than
    // waiting to fill the size.
    EXPECT_EQ(CommRead(1, data, 2048, false), 10) << errorText();
    EXPECT_EQ(data, "1E9307a\r\n\x03");
}

TEST_F(SerialIo, BinaryBytesPassUntouchedBothWays) {
    // Flow-control characters, line ends, interrupt and end-of-file characters are all data here.
    std::string bytes;
    // All 256 byte values, followed by 7 control and line-end bytes, make 263 bytes in total.
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    bytes += std::string("\x11\x13\xA5\x00\xFF\x0D\x0A", 7);

    ASSERT_EQ(CommWrite(1, bytes), static_cast<std::int32_t>(bytes.size())) << errorText();
    EXPECT_EQ(m_pty.receive(bytes.size()), bytes);

    m_pty.send(bytes);
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Each read returns only what is waiting at that moment, so the loop gathers reads until all
    // bytes arrive or 5 s pass.
    while (received.size() < bytes.size() && Clock::now() < deadline) {
        std::string data;
        ASSERT_GE(CommRead(1, data, 2048, false), 0) << errorText();
        received += data;
    }
    EXPECT_EQ(received, bytes);
}

TEST_F(SerialIo, WaitsUntilTheWrittenBytesHaveLeftTheLine) {
    // 192 bytes of 10 bits at 9600 baud take 200 ms on the wire.
    const std::string block = pattern(192);
    // 192 bytes × 10 bits = 1920 bits, which take 0.2 s at 9600 baud. The operation that follows
    // the write must wait out that time, with 1 ms allowed for rounding.
    const double wireMs = 200.0;
    struct Case {
        const char* name;
        std::int32_t (*operation)();
    };
    const Case cases[] = {
        {"CommRead",
         [] {
             std::string data;
             return CommRead(1, data, 2048, false);
         }},
        {"CommSet", [] { return CommSet(1, kSettings9600); }},
        // RTS and DTR must not drop before the last command has left the line.
        {"CommSetLine", [] { return CommSetLine(1, LINE_RTS, false); }},
        {"CommClose", [] { return CommClose(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::setEventPump(&countingPump);
        g_pumpCalls = 0;
        // The thread drains the device side so that the written bytes can leave the terminal.
        std::thread device([&] { m_pty.receive(block.size()); });
        const auto start = Clock::now();
        ASSERT_EQ(CommWrite(1, block), 192) << errorText();
        // Every operation returns 0: the read finds nothing waiting, and the others succeed.
        EXPECT_EQ(c.operation(), 0) << errorText();
        const double elapsed = msSince(start);
        device.join();
        EXPECT_GE(elapsed, wireMs - 1.0);
        EXPECT_GE(g_pumpCalls, 5) << "the wait lets the host process its events";
        // After CommClose the slot is free and the reopen returns 0. In the other cases it is
        // still open and the reopen returns -1 ("Port in use."). Either way slot 1 is open for the
        // next case.
        const std::int32_t reopened = CommOpen(1, m_pty.path(), kSettings9600);
        ASSERT_TRUE(reopened == 0 || reopened == -1) << errorText();
    }
}

TEST_F(SerialIo, WriteReturnsBeforeTheBytesHaveLeftTheLine) {
    // 960 bytes at 9600 baud are a second on the wire; the write itself only hands them over.
    const std::string block = pattern(960);
    std::thread device([&] { m_pty.receive(block.size()); });
    const auto start = Clock::now();
    EXPECT_EQ(CommWrite(1, block), 960) << errorText();
    const double writeMs = msSince(start);
    std::string data;
    // The read after the write waits out the rest of that second, so readMs reaches at least 999
    // ms while writeMs stays under 900 ms.
    EXPECT_EQ(CommRead(1, data, 2048, false), 0);
    const double readMs = msSince(start);
    device.join();
    EXPECT_LT(writeMs, 900.0);
    EXPECT_GE(readMs, 999.0);
}

TEST_F(SerialIo, FlushDiscardsTheUnsentBytesAndTheirWireTime) {
    ASSERT_EQ(CommWrite(1, pattern(960)), 960) << errorText();
    // The flush drops the unsent bytes and also their pending wire time, so the read that follows
    // does not wait about a second.
    EXPECT_EQ(CommFlush(1), 0) << errorText();
    const auto start = Clock::now();
    std::string data;
    EXPECT_EQ(CommRead(1, data, 2048, false), 0);
    EXPECT_LT(msSince(start), 900.0);
}

TEST_F(SerialIo, LineTimeFollowsTheBaudRate) {
    ASSERT_EQ(CommSet(1, "baud=2400 parity=E data=8 stop=2"), 0) << errorText();
    // 20 bytes of 12 bits (start, 8 data, parity, 2 stop) at 2400 baud: 100 ms.
    std::thread device([&] { m_pty.receive(20); });
    const auto start = Clock::now();
    ASSERT_EQ(CommWrite(1, pattern(20)), 20) << errorText();
    std::string data;
    // 20 bytes × 12 bits = 240 bits, 0.1 s at 2400 baud. The read waits until then, which makes
    // elapsed time at least 99 ms.
    EXPECT_EQ(CommRead(1, data, 2048, false), 0);
    EXPECT_GE(msSince(start), 99.0);
    device.join();
}

TEST_F(SerialIo, WaitFlagWaits800MsInFourStepsWithEvents) {
    kv::setEventPump(&countingPump);
    m_pty.send("a");
    ASSERT_TRUE(m_pty.waitReadable());
    const auto start = Clock::now();
    std::string data;
    // With the wait flag true the read takes at least 800 ms even though a byte is already
    // waiting, and it returns that one byte.
    EXPECT_EQ(CommRead(1, data, 2048, true), 1) << errorText();
    const double elapsed = msSince(start);
    EXPECT_EQ(data, "a");
    EXPECT_GE(elapsed, 800.0);
    EXPECT_LT(elapsed, 5000.0);
    // One call before the read looks for data, one after each of the four steps.
    EXPECT_GE(g_pumpCalls, 5);
}

TEST_F(SerialIo, ReadNeverReturnsMoreThanItsBuffer) {
    const std::string bytes = pattern(20000);
    std::thread device([&] { m_pty.send(bytes); });
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (received.size() < bytes.size() && Clock::now() < deadline) {
        std::string data;
        // 30000 bytes are asked for, but a read never returns more than kReadBufferSize. The count
        // always equals data.size().
        const std::int32_t count = CommRead(1, data, 30000, false);
        ASSERT_GE(count, 0) << errorText();
        ASSERT_LE(count, kReadBufferSize);
        ASSERT_EQ(static_cast<std::size_t>(count), data.size());
        received += data;
        // The short sleep avoids spinning while the sender thread has not yet delivered more
        // bytes.
        if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    device.join();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "bytes lost or reordered";
}

// Refuses only SetCommState, with EINVAL, so parsing and GetCommState still succeed.
std::int32_t refuseSettings(SystemCall call) { return call == SystemCall::SetCommState ? EINVAL : 0; }

TEST_F(SerialIo, AFailedSettingsChangeKeepsTheRealRateForTheLineModel) {
    setFaultHook(&refuseSettings);
    // SetCommState is refused, so the port stays at 9600 baud. The line model must keep using 9600
    // baud for wire time, not the requested 115200, at which 1920 bits would take about 16.7 ms.
    EXPECT_EQ(CommSet(1, "baud=115200 parity=N data=8 stop=1"), EINVAL);
    setFaultHook(nullptr);
    // Still 9600 baud: 192 bytes take 200 ms, not the 17 ms they would take at 115200.
    std::thread device([&] { m_pty.receive(192); });
    const auto start = Clock::now();
    ASSERT_EQ(CommWrite(1, pattern(192)), 192) << errorText();
    std::string data;
    EXPECT_EQ(CommRead(1, data, 2048, false), 0);
    EXPECT_GE(msSince(start), 199.0);
    device.join();
}

TEST_F(SerialIo, WaitForInputEndsWithTheFirstByteOrTheTimeout) {
    kv::setEventPump(&countingPump);
    auto start = Clock::now();
    // Long enough that a loaded machine, oversleeping each 10 ms slice, still pumps often.
    EXPECT_FALSE(waitForInput(1, std::chrono::milliseconds(200)));
    EXPECT_GE(msSince(start), 199.0);
    EXPECT_GE(g_pumpCalls, 5) << "the wait lets the host process its events";

    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_pty.send("c");
    });
    start = Clock::now();
    // A byte arriving after 30 ms ends a wait of up to 2 s early, with a true result.
    EXPECT_TRUE(waitForInput(1, std::chrono::milliseconds(2000)));
    EXPECT_LT(msSince(start), 500.0);
    device.join();
    // waitForInput does not consume the byte, so a zero-length wait still reports it.
    EXPECT_TRUE(waitForInput(1, std::chrono::milliseconds(0))) << "unread bytes stay waiting";

    // Slot 2 is closed and slot 0 is outside the table. Both simply give false.
    EXPECT_FALSE(waitForInput(2, std::chrono::milliseconds(10))) << "a closed slot has nothing to wait for";
    EXPECT_FALSE(waitForInput(0, std::chrono::milliseconds(10)));
}

TEST_F(SerialIo, WaitForInputGivesUpAtOnceWhenTheDeviceHasGone) {
    // After the hang-up, waitForInput returns false well before its 2 s timeout.
    m_pty.hangUp();
    const auto start = Clock::now();
    EXPECT_FALSE(waitForInput(1, std::chrono::milliseconds(2000)));
    EXPECT_LT(msSince(start), 500.0);
}

TEST_F(SerialIo, ModemLinesOnAPseudoTerminal) {
    // Break, DTR and RTS can each be switched on and off on a pseudo-terminal without error.
    for (std::int16_t line : {LINE_BREAK, LINE_DTR, LINE_RTS}) {
        for (bool state : {true, false}) {
            EXPECT_EQ(CommSetLine(1, line, state), 0) << "line " << line << ": " << errorText();
        }
    }
    // 0, 4 and -1 are not lines. Each gives EINVAL (22) at the EscapeCommFunction step.
    for (std::int16_t line : {std::int16_t{0}, std::int16_t{4}, std::int16_t{-1}}) {
        EXPECT_EQ(CommSetLine(1, line, true), EINVAL);
        EXPECT_EQ(errorText(), "Error (22): CommSetLine (EscapeCommFunction) - Invalid argument");
    }
    bool state = true;
    // Asking for all four modem-status bits at once gives false on a pseudo-terminal.
    EXPECT_EQ(CommReadCD(1, MS_RLSD_ON | MS_CTS_ON | MS_DSR_ON | MS_RING_ON, state), 0) << errorText();
    EXPECT_FALSE(state);
}

TEST_F(SerialIo, TraceShowsEveryByteWithTimeAndDirection) {
    ::setenv("KORVID_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    const std::string command =
        "RSI\r" + std::string("\x00\x11\x13\xA5\xFF\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 17);
    ASSERT_EQ(CommWrite(1, command), 21);
    m_pty.receive(command.size());
    m_pty.send("1E9307a");
    std::string reply;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (reply.size() < 7 && Clock::now() < deadline) {
        std::string data;
        CommRead(1, data, 2048, false);
        reply += data;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_EQ(reply, "1E9307a");
    const std::regex expected(
        "serial \\d+\\.\\d{3} port 1 TX: 52 53 49 0D 00 11 13 A5 FF 01 02 03 04 05 06 07\n"
        "serial \\d+\\.\\d{3} port 1 TX: 08 09 0A 0B 0C\n"
        "(serial \\d+\\.\\d{3} port 1 RX:( [0-9A-F]{2})+\n)+");
    // The reply can arrive over several reads, so the regex allows one or more RX lines.
    EXPECT_TRUE(std::regex_match(trace, expected)) << trace;
    std::string rxBytes;
    // Joins the hex after every "RX:" up to its newline, so the reply's bytes can be checked
    // however the reads split them.
    for (std::size_t at = trace.find("RX:"); at != std::string::npos; at = trace.find("RX:", at + 1))
        rxBytes += trace.substr(at + 3, trace.find('\n', at) - at - 3);
    EXPECT_EQ(rxBytes, " 31 45 39 33 30 37 61");

    ::setenv("KORVID_TRACE", "0", 1);
    // With KORVID_TRACE set to "0", a write leaves stderr empty.
    testing::internal::CaptureStderr();
    ASSERT_EQ(CommWrite(1, "RES\r"), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The password is not for the trace unless asked for by name.
TEST_F(SerialIo, TraceMasksSecretBytesUnlessAskedForThem) {
    struct Case {
        const char* trace;
        bool secret;
        // Each case has the KORVID_TRACE value, whether a SecretBytes is alive during the write,
        // and the expected hex of the 4-byte TX line.
        const char* expected;  // the bytes part of the TX line
    };
    const Case cases[] = {
        {"1", true, "** ** ** **"},
        {"secrets", true, "3A 91 5C 0D"},
        {"1", false, "3A 91 5C 0D"},
        {"secrets", false, "3A 91 5C 0D"},
    };
    // Only trace "1" with a live SecretBytes masks each byte as "**". Trace "secrets", or no
    // SecretBytes, shows the real hex.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trace) + (c.secret ? " secret" : " plain"));
        ::setenv("KORVID_TRACE", c.trace, 1);
        testing::internal::CaptureStderr();
        {
            // The optional holds a SecretBytes only in the secret cases. It is destroyed at the
            // end of the block, before the one-byte write that must show again.
            std::optional<SecretBytes> secret;
            if (c.secret) secret.emplace();
            ASSERT_EQ(CommWrite(1, "\x3A\x91\x5C\r"), 4);
        }
        ASSERT_EQ(CommWrite(1, "R"), 1);  // after the secret: shown again
        m_pty.receive(5);
        const std::string trace = testing::internal::GetCapturedStderr();
        // regex_replace escapes each '*', so the masked bytes match literally.
        const std::regex expected(
            "serial \\d+\\.\\d{3} port 1 TX: " + std::regex_replace(c.expected, std::regex("\\*"), "\\*") +
            "\nserial \\d+\\.\\d{3} port 1 TX: 52\n");
        EXPECT_TRUE(std::regex_match(trace, expected)) << trace;
    }
}

}  // namespace
