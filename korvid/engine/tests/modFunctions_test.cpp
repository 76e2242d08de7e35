// SPDX-License-Identifier: MIT
#include "korvid/engine/modFunctions.h"

#include "base/EventPump.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// setEventPump takes a plain function, so the count lives in a global that is reset before each
// case.
int g_pumpCalls = 0;
void countingPump() { ++g_pumpCalls; }

class WaitWithEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pumpCalls = 0;
        kv::setEventPump(&countingPump);
    }
    // Removes the pump so that later tests do not call into this counter.
    void TearDown() override { kv::setEventPump(nullptr); }
};

// The step count is the milliseconds over the interval, rounded half to even: 25/10 = 2.5 gives 2
// and 35/10 = 3.5 gives 4; each second adds 1000, so one second at 250 gives 4, and zero or
// negative time gives no step.
TEST_F(WaitWithEventTest, StepCountsFollowTheRoundedQuotients) {
    struct Case {
        std::int32_t minutes, seconds, milliseconds, interval;
        int steps;
    };
    const Case cases[] = {
        {0, 0, 100, 10, 10},  // the reply window
        {0, 0, 400, 50, 8},   // the CRC pause
        {0, 0, 800, 200, 4},  // the read wait
        {0, 0, 200, 50, 4},   // the final pause
        {0, 0, 25, 10, 2},    // 2.5 rounds to 2
        {0, 0, 35, 10, 4},    // 3.5 rounds to 4
        {0, 1, 0, 250, 4},   {0, 0, 0, 10, 0}, {0, 0, -50, 10, 0},
    };
    for (const auto& c : cases) {
        g_pumpCalls = 0;
        std::int32_t interval = c.interval;
        modFunctions::WaitWithEvent(c.minutes, c.seconds, c.milliseconds, interval);
        EXPECT_EQ(g_pumpCalls, c.steps) << c.milliseconds << "/" << c.interval;
        // interval is passed by reference and must come back unchanged.
        EXPECT_EQ(interval, c.interval);
    }
}

TEST_F(WaitWithEventTest, WaitsAboutTheWholeTime) {
    auto start = std::chrono::steady_clock::now();
    // Four steps of 50 ms must together take at least the full 200 ms.
    modFunctions::WaitWithEvent(0, 0, 200, 50);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
}

// The rest of a step: sleeps to the point, events at least every interval, nothing once past.
TEST_F(WaitWithEventTest, WaitUntilEndsAtThePointWithEventsOnTheWay) {
    using namespace std::chrono;
    struct Case {
        milliseconds ahead;
        std::int32_t interval;
        int minEvents;
    };
    // Sleeps overshoot, by several milliseconds each on a loaded machine, so the counts are loose;
    // one event at the end would still fail them.
    const Case cases[] = {
        {milliseconds(95), 10, 3}, {milliseconds(60), 0, 6}, {milliseconds(0), 10, 0}, {milliseconds(-50), 10, 0}};
    for (const Case& c : cases) {
        g_pumpCalls = 0;
        const auto start = steady_clock::now();
        // An interval of 0 raises nothing here, unlike WaitWithEvent, and the wait still pumps
        // events.
        modFunctions::waitUntilWithEvent(start + c.ahead, c.interval);
        const auto elapsed = steady_clock::now() - start;
        EXPECT_GE(elapsed, c.ahead) << c.ahead.count();
        EXPECT_GE(g_pumpCalls, c.minEvents) << c.ahead.count();
        // A point at or before now returns with no event at all.
        if (c.ahead <= milliseconds(0)) {
            EXPECT_EQ(g_pumpCalls, 0);
        }
    }
}

TEST_F(WaitWithEventTest, BadIntervalsRaiseWithThePrefix) {
    // An interval of 0 raises ErrDivisionByZero, and ten million milliseconds at 1 ms each raises
    // ErrOverflow instead of waiting.
    EXPECT_FAILURE(modFunctions::WaitWithEvent(0, 0, 100, 0), kv::ErrDivisionByZero, "modFunctions.WaitWithEvent(");
    EXPECT_FAILURE(modFunctions::WaitWithEvent(0, 0, 10000000, 1), kv::ErrOverflow, "modFunctions.WaitWithEvent(");
}

TEST(ShiftRoutines, Table) {
    // ShiftRightDiv divides by two to the count and truncates toward zero, so −7 gives −3 where an
    // arithmetic shift would give −4; a negative count gives 0, and so does 1 shifted by 40.
    EXPECT_EQ(modFunctions::ShiftRightDiv(7, 1), 3);
    EXPECT_EQ(modFunctions::ShiftRightDiv(-7, 1), -3);
    EXPECT_EQ(modFunctions::ShiftRightDiv(12345, -1), 0);
    EXPECT_EQ(modFunctions::ShiftRightDiv(0xA001, 4), 0xA00);
    EXPECT_EQ(modFunctions::ShiftRightDiv(1, 40), 0);
    // ShiftLeftMul multiplies by two to the count: −1 at 31 gives INT32_MIN, which fits, while 1
    // at 31 would be 2^31 and raises ErrOverflow.
    EXPECT_EQ(modFunctions::ShiftLeftMul(3, 2), 12);
    EXPECT_EQ(modFunctions::ShiftLeftMul(3, -2), 0);
    EXPECT_EQ(modFunctions::ShiftLeftMul(0, 100), 0);
    EXPECT_EQ(modFunctions::ShiftLeftMul(-1, 31), INT32_MIN);
    EXPECT_FAILURE(modFunctions::ShiftLeftMul(1, 31), kv::ErrOverflow, "modFunctions.ShiftLeftMul(");
}

}  // namespace
