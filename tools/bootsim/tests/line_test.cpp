// SPDX-License-Identifier: MIT
// How replies reach the PC over the pseudo-terminal: byte by byte at the line rate, in an
// adapter's chunks, in two halves, whole; and the server reading on while they trickle.
//
// Times are checked from below only: a reply byte may come late on a busy machine, never before
// it could have crossed the line. Where the pieces a reply arrives in are checked, the pauses
// between them are long enough (100 ms and more) for a busy reader to see them apart.

#include "tools/bootsim/tests/PtyClient.h"
#include "tools/bootsim/tests/ReplyTimings.h"
#include "tools/bootsim/tests/SimulatorThread.h"
#include "tools/bootsim/tests/Wire.h"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace bootsim {
namespace {

using namespace test;
using Piece = PtyClient::Piece;

// n characters (10 bits each) at 9600 baud, less a little for the rounding of the server's
// character time.
TestClock::duration chars(double n) {
    return std::chrono::duration_cast<TestClock::duration>(std::chrono::duration<double>(n * 10.0 / 9600.0)) - 20us;
}

std::string joined(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& piece : pieces) out += piece.bytes;
    return out;
}

std::vector<std::string> texts(const std::vector<Piece>& pieces) {
    std::vector<std::string> out;
    for (const Piece& piece : pieces) out.push_back(piece.bytes);
    return out;
}

// When each byte arrived: the time of the read that returned it.
std::vector<TestClock::time_point> byteTimes(const std::vector<Piece>& pieces) {
    std::vector<TestClock::time_point> out;
    for (const Piece& piece : pieces) out.insert(out.end(), piece.bytes.size(), piece.at);
    return out;
}

TEST(ChipLine, RepliesLeaveByteByByteAtTheLineRate) {
    // 40 bytes of noise in front of the signature make a reply of 47 bytes, about 49 ms long.
    DeviceConfig config = configFor("ATMega16");
    config.faults.noise = std::string(40, 'x');
    config.faults.noiseOn = static_cast<unsigned>(ReplyKind::Signature);
    SimulatorThread sim(config, serverConfig(Pacing::RealLine));
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");

    const std::string expected = std::string(40, 'x') + "1E9403a";
    const auto sent = TestClock::now();
    pc.send("RSI\r");
    const std::vector<Piece> pieces = pc.pieces(expected.size());
    ASSERT_EQ(joined(pieces), expected);
    const auto times = byteTimes(pieces);
    for (std::size_t k = 0; k < times.size(); ++k) {
        // Four command bytes in, then k + 1 reply bytes out.
        if (times[k] - sent < chars(4.0 + static_cast<double>(k) + 1.0)) {
            ADD_FAILURE() << "reply byte " << k << " came after "
                          << std::chrono::duration<double, std::milli>(times[k] - sent).count() << " ms";
            break;
        }
    }
    std::string sizes;
    for (const Piece& piece : pieces) sizes += std::to_string(piece.bytes.size()) + " ";
    EXPECT_GE(pieces.size(), 4u) << "a 47-byte reply at 9600 baud should trickle, not come in one piece: " << sizes;
}

struct TimingCase {
    const char* name;
    Pacing pacing;
    ReplyTiming timing;
    std::vector<std::string> pieces;  // exactly these reads, or empty to look at cuts only
    std::vector<std::size_t> cuts;    // byte positions where one read must end and the next begin
    std::vector<std::pair<std::size_t, TestClock::duration>> notBefore;  // byte index, time after sending
};

TEST(ChipLine, AdapterChunksSplitRepliesAndWholeReplies) {
    const Adapter slowAdapter{100ms, 64};
    const Adapter smallChunks{100ms, 4};
    const TimingCase cases[] = {
        {"whole replies", Pacing::RealLine, timing(ReplyDelivery::Whole), {"1E9403a"}, {}, {{0, chars(11)}}},
        {"adapter latency after the first byte",
         Pacing::RealLine,
         timing(ReplyDelivery::ByteByByte, 0us, slowAdapter),
         {"1E9403a"},
         {},
         {{0, chars(5) + 100ms}}},
        {"adapter hands over a full chunk at once",
         Pacing::RealLine,
         timing(ReplyDelivery::ByteByByte, 0us, smallChunks),
         {"1E94", "03a"},
         {},
         {{0, chars(8)}, {4, chars(9) + 100ms}}},
        {"two whole halves",
         Pacing::RealLine,
         timing(ReplyDelivery::Whole, 150ms),
         {"1E9", "403a"},
         {},
         {{0, chars(7)}, {3, chars(11) + 150ms}}},
        {"two halves byte by byte",
         Pacing::RealLine,
         timing(ReplyDelivery::ByteByByte, 150ms),
         {},
         {3},
         {{3, chars(8) + 150ms}, {6, chars(11) + 150ms}}},
        {"two halves without pacing",
         Pacing::None,
         timing(ReplyDelivery::ByteByByte, 150ms),
         {"1E9", "403a"},
         {},
         {{3, 150ms - 20us}}},
        {"adapter latency without pacing",
         Pacing::None,
         timing(ReplyDelivery::ByteByByte, 0us, slowAdapter),
         {"1E9403a"},
         {},
         {{0, 100ms - 20us}}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorThread sim(configFor("ATMega16"), serverConfig(c.pacing, AfterReset::KeepServing, c.timing));
        PtyClient pc(sim.path());
        ASSERT_EQ(pc.exchange("\r"), "a");
        const auto sent = TestClock::now();
        pc.send("RSI\r");
        const std::vector<Piece> pieces = pc.pieces(7);
        ASSERT_EQ(joined(pieces), "1E9403a");
        if (!c.pieces.empty()) {
            EXPECT_EQ(texts(pieces), c.pieces);
        }
        for (std::size_t cut : c.cuts) {
            std::size_t position = 0;
            bool found = false;
            for (const Piece& piece : pieces) found = found || (position += piece.bytes.size()) == cut;
            EXPECT_TRUE(found) << "no read ends after byte " << cut;
        }
        const auto times = byteTimes(pieces);
        for (const auto& [index, earliest] : c.notBefore)
            EXPECT_GE(times[index] - sent, earliest)
                << "byte " << index << " after "
                << std::chrono::duration<double, std::milli>(times[index] - sent).count() << " ms";
    }
}

// The PC may go on sending while a reply is on its way: every byte is served, every reply comes
// whole and in order.
TEST(ChipLine, ServesOnWhileARepliesTrickle) {
    SimulatorThread sim(configFor("ATMega16"), serverConfig(Pacing::RealLine, AfterReset::KeepServing,
                                                            timing(ReplyDelivery::ByteByByte, 40ms)));
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");
    std::string commands;
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        commands += "RSI\r";
        expected += "1E9403a";
    }
    commands += "CRC\r";
    expected += crcReply(commands);  // every byte arrived
    pc.send(commands);
    EXPECT_EQ(joined(pc.pieces(expected.size())), expected);
}

// What the device said before it vanished or before a reset ended serving still reaches the PC,
// also when its bytes are still on their way at that moment.
TEST(ChipLine, RepliesOnTheirWayAreDeliveredBeforeTheEnd) {
    for (const bool vanish : {true, false}) {
        SCOPED_TRACE(vanish ? "vanishing" : "reset with exit");
        DeviceConfig config = configFor("ATMega16");
        if (vanish) config.faults.vanishAfter = 5;  // "\r" and "RSI\r"; the next byte ends it
        SimulatorThread sim(config,
                            serverConfig(Pacing::RealLine, AfterReset::Exit, timing(ReplyDelivery::ByteByByte, 100ms)));
        PtyClient pc(sim.path());
        ASSERT_EQ(pc.exchange("\r"), "a");
        pc.send(vanish ? "RSI\rR" : "RSI\rRES\r");
        EXPECT_EQ(joined(pc.pieces(7)), "1E9403a");
        EXPECT_EQ(sim.join(), vanish ? ServeEnd::Vanished : ServeEnd::Reset);
    }
}

// A PC that writes much and reads nothing must not stall the server: its bytes are still taken,
// replies it does not collect are dropped after a while, and the device serves on.
TEST(ChipLine, APcThatDoesNotReadCannotStallTheServer) {
    SimulatorThread sim(configFor("ATMega16"), serverConfig(Pacing::None));
    PtyClient pc(sim.path());
    ASSERT_EQ(pc.exchange("\r"), "a");
    const int flags = ::fcntl(pc.fd(), F_GETFL);
    ASSERT_EQ(::fcntl(pc.fd(), F_SETFL, flags | O_NONBLOCK), 0);

    // 256 KiB of one-line commands, each answered "f": far more replies than the line holds.
    std::string flood;
    for (int i = 0; i < 128 * 1024; ++i) flood += "X\r";
    std::size_t sent = 0;
    const auto deadline = TestClock::now() + 10s;
    while (sent < flood.size() && TestClock::now() < deadline) {
        const ssize_t count = ::write(pc.fd(), flood.data() + sent, flood.size() - sent);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else {
            pollfd line{pc.fd(), POLLOUT, 0};
            ::poll(&line, 1, 100);
        }
    }
    EXPECT_EQ(sent, flood.size()) << "the server stopped taking the PC's bytes";

    ASSERT_EQ(::fcntl(pc.fd(), F_SETFL, flags), 0);
    std::string collected;
    for (std::string more; !(more = pc.readFor(300ms)).empty();) collected += more;
    EXPECT_FALSE(collected.empty());
    EXPECT_EQ(collected.find_first_not_of('f'), std::string::npos);
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
}

// The chip's application writes its text until a reset (the signal's or the timed one counted
// from the first open); the reset cuts the text, the floating line gives one 00 byte, and from
// then on only the bootloader speaks.
TEST(ChipLine, AnApplicationTalksUntilTheResetThenTheBootloaderAnswers) {
    struct Case {
        const char* name;
        std::optional<Adapter> adapter;
        bool timed;
    };
    const Case cases[] = {
        {"byte by byte, reset button", std::nullopt, false},
        {"adapter, timed reset", Adapter{16ms, 64}, true},
    };
    const std::string text = "hello\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceConfig config = configFor("ATMega16");
        config.inApplication = true;
        ServerConfig server =
            serverConfig(Pacing::RealLine, AfterReset::KeepServing, timing(ReplyDelivery::ByteByByte, 0us, c.adapter));
        server.application =
            Application{text, 50ms, c.timed ? std::optional<std::chrono::microseconds>(400ms) : std::nullopt};
        SimulatorThread sim(config, server);
        PtyClient pc(sim.path());
        pc.send("\r");  // the password, to the application
        const std::string before = pc.readFor(300ms);
        EXPECT_EQ(before.rfind(text + text + text, 0), 0u) << escaped(before);
        EXPECT_EQ(before.find_first_not_of(text), std::string::npos) << "nothing but its text: " << escaped(before);

        if (!c.timed) sim.requestReset();
        const std::string during = pc.readFor(c.timed ? 400ms : 200ms);
        ASSERT_FALSE(during.empty());
        EXPECT_EQ(during.find('\0'), during.size() - 1) << "the text, cut, then 00: " << escaped(during);
        EXPECT_EQ(pc.readFor(150ms), "") << "the application has stopped";
        EXPECT_EQ(pc.exchange("\r"), "a");
        EXPECT_EQ(pc.exchange("RSI\r"), "1E9403a");
    }
}

}  // namespace
}  // namespace bootsim
