// SPDX-License-Identifier: MIT
// The schedule of reply bytes: UART, adapter chunks, split replies, order across replies.

#include "tools/bootsim/ReplyLine.h"
#include "tools/bootsim/tests/ReplyTimings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bootsim {
namespace {

using namespace std::chrono_literals;
using Clock = ReplyLine::Clock;
using test::timing;

// A fixed start one hour past the clock's zero; every send time and expected delivery is an offset
// from it.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// One call of ReplyLine::send: the reply, when it is ready after t0, and how long one byte takes
// on the line.
struct Send {
    std::string reply;
    std::chrono::microseconds ready;  // after t0
    std::chrono::microseconds byteTime;
};

// One piece the line hands out. The defaulted == lets EXPECT_EQ compare whole vectors of pieces.
struct Expected {
    std::chrono::microseconds at;  // after t0
    std::string bytes;
    bool operator==(const Expected&) const = default;
};

// gtest finds PrintTo by name, so a mismatch prints as quoted bytes and microseconds rather than
// raw object bytes.
void PrintTo(const Expected& e, std::ostream* os) { *os << "\"" << e.bytes << "\" at " << e.at.count() << " us"; }

struct Case {
    const char* name;
    ReplyTiming timing;
    std::vector<Send> sends;
    std::vector<Expected> deliveries;
};

// Builds an Adapter from its two fields so the cases table can name one inline.
Adapter adapter(std::chrono::microseconds latency, std::size_t chunk) {
    Adapter a;
    a.latency = latency;
    a.chunk = chunk;
    return a;
}

// Pops every piece in order and turns its time into microseconds after t0. The line is left empty.
std::vector<Expected> drain(ReplyLine& line) {
    std::vector<Expected> out;
    while (!line.empty()) {
        out.push_back(
            {std::chrono::duration_cast<std::chrono::microseconds>(line.front().at - t0), line.front().bytes});
        line.popFront();
    }
    return out;
}

// Each case sends its replies into a fresh line and checks every piece in order. In the split
// cases the shorter half goes first: "abcde" becomes "ab" and "cde", and "1E9403a" becomes "1E9"
// and "403a". In the adapter cases the latency runs from the first byte of a chunk. For "adapter
// after a split", the Whole piece "1E9" arrives at 3000us and leaves at 19000us. The second half
// starts at 3000+40000, its four bytes end at 47000us, and it leaves at 63000us.
TEST(ReplyLine, Schedules) {
    const auto byByte = ReplyDelivery::ByteByByte;
    const auto whole = ReplyDelivery::Whole;
    const Case cases[] = {
        {"one byte per character time",
         timing(byByte),
         {{"abc", 0us, 1000us}},
         {{1000us, "a"}, {2000us, "b"}, {3000us, "c"}}},
        {"whole after the last byte", timing(whole), {{"abc", 0us, 1000us}}, {{3000us, "abc"}}},
        {"no line time: one piece", timing(byByte), {{"abc", 5us, 0us}}, {{5us, "abc"}}},
        {"split: the pause before the second half",
         timing(byByte, 10000us),
         {{"abcd", 0us, 1000us}},
         {{1000us, "a"}, {2000us, "b"}, {13000us, "c"}, {14000us, "d"}}},
        {"split whole: the shorter half first",
         timing(whole, 10000us),
         {{"abcde", 0us, 1000us}},
         {{2000us, "ab"}, {15000us, "cde"}}},
        {"split leaves one byte alone", timing(byByte, 10000us), {{"a", 0us, 1000us}}, {{1000us, "a"}}},
        {"split without line time",
         timing(byByte, 30000us),
         {{"1E9403a", 0us, 0us}},
         {{0us, "1E9"}, {30000us, "403a"}}},
        {"adapter: latency after the first byte",
         timing(byByte, 0us, adapter(16000us, 64)),
         {{"abc", 0us, 1000us}},
         {{17000us, "abc"}}},
        {"adapter: a full chunk goes at once",
         timing(byByte, 0us, adapter(16000us, 2)),
         {{"abcde", 0us, 1000us}},
         {{2000us, "ab"}, {4000us, "cd"}, {21000us, "e"}}},
        {"adapter: a chunk gathers the next reply too",
         timing(byByte, 0us, adapter(16000us, 64)),
         {{"ab", 0us, 1000us}, {"cd", 5000us, 1000us}, {"ef", 30000us, 1000us}},
         {{17000us, "abcd"}, {47000us, "ef"}}},
        {"adapter after a split: chunks on both sides of the pause",
         timing(whole, 40000us, adapter(16000us, 64)),
         {{"1E9403a", 0us, 1000us}},
         {{19000us, "1E9"}, {63000us, "403a"}}},
        {"a reply waits for the one before to leave the wire",
         timing(byByte),
         {{"ab", 0us, 1000us}, {"cd", 500us, 1000us}},
         {{1000us, "a"}, {2000us, "b"}, {3000us, "c"}, {4000us, "d"}}},
        {"no overtaking a split reply",
         timing(whole, 10000us),
         {{"abcd", 0us, 1000us}, {"x", 3000us, 1000us}},
         {{2000us, "ab"}, {14000us, "cd"}, {15000us, "x"}}},
        {"a later reply starts when it is ready",
         timing(byByte),
         {{"a", 0us, 1000us}, {"b", 9000us, 1000us}},
         {{1000us, "a"}, {10000us, "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyLine line(c.timing);
        for (const Send& send : c.sends) line.send(send.reply, t0 + send.ready, send.byteTime);
        EXPECT_EQ(drain(line), c.deliveries);
    }
}

TEST(ReplyLine, ReturnsWhenTheLastByteHasLeftTheDevice) {
    // "abcd" in Whole mode with a 10000us pause leaves the device at 2000+10000+2000 = 14000us.
    // The adapter's further 16000us is not part of the returned time.
    ReplyLine line(timing(ReplyDelivery::Whole, 10000us, adapter(16000us, 64)));
    EXPECT_EQ(line.send("abcd", t0, 1000us), t0 + 14000us);  // the adapter's delay is not the device's
    // An empty reply has no bytes to wait for, so send returns its ready time unchanged.
    EXPECT_EQ(line.send("", t0 + 20000us, 1000us), t0 + 20000us);
}

// Spacing lets a late writer keep the bytes of one reply apart; a new reply owes nothing to the
// one before.
TEST(ReplyLine, SpacingWithinAReplyOnly) {
    // "abc" splits into "a" and "bc". The spacings are then 0 for "a", 6000 for "b" (the 5000us
    // pause plus one 1000us byte), and 1000 for "c". The later "d" starts over at 0.
    ReplyLine line(timing(ReplyDelivery::ByteByByte, 5000us));
    line.send("abc", t0, 1000us);
    line.send("d", t0 + 50000us, 1000us);
    std::vector<Clock::duration> spacings;
    while (!line.empty()) {
        spacings.push_back(line.front().spacing);
        line.popFront();
    }
    EXPECT_EQ(spacings, (std::vector<Clock::duration>{0us, 6000us, 1000us, 0us}));
}

}  // namespace
}  // namespace bootsim
