// SPDX-License-Identifier: MIT
#include "random/PRNG.h"

#include "random/tests/ScriptedClock.h"

#include "base/EventPump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <map>
#include <set>

namespace {

using tavisk::PRNG;
using tavisk::testing::ScriptedClock;

constexpr const char* kRangeMessage = "Low Limit and High Limit are reversed or are equal";

// Seconds since midnight of 0 make the step's logarithm fail.
ScriptedClock midnightClock() { return ScriptedClock(1000, 0.0, 3, 0.0); }

TEST(PRNG, FreshObjectHasNoErrors) {
    PRNG system;
    EXPECT_EQ(system.Err_Description(), "");
    ScriptedClock clock;
    PRNG scripted(clock);
    EXPECT_EQ(scripted.Err_Description(), "");
}

TEST(PRNG, VersionIsTwoLines) {
    const std::string version = PRNG::Version();
    const auto crlf = version.find("\r\n");
    ASSERT_NE(crlf, std::string::npos);
    EXPECT_GT(crlf, 0u);
    EXPECT_LT(crlf + 2, version.size());
    EXPECT_EQ(version.find('\n', crlf + 2), std::string::npos);
}

TEST(PRNG, NumbersLieInUnitIntervalAndVary) {
    ScriptedClock clock;
    PRNG prng(clock);
    std::set<double> seen;
    for (int i = 0; i < 2000; ++i) {
        const double value = prng.RandomSeed();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
        seen.insert(value);
    }
    EXPECT_GT(seen.size(), 1990u);
    EXPECT_EQ(prng.Err_Description(), "");
}

// The first numbers on the scripted clock, as an independent implementation of the step's recipe
// computes them (reference_step.py). A change to the order of the step's parts, to a text
// transform or to a conversion shows up here.
TEST(PRNG, StepMatchesTheReferenceImplementation) {
    const double expected[] = {
        0.475381762790037, 0.125126991919128, 0.286194607919306, 0.127820681504964,
        0.114074042158612, 0.83855124283496,  0.375977692763885, 0.093812263215806,
    };
    ScriptedClock clock;
    PRNG prng(clock);
    for (double value : expected) EXPECT_EQ(prng.RandomSeed(), value);
}

TEST(PRNG, EqualClocksGiveEqualSequences) {
    ScriptedClock clockA, clockB;
    PRNG a(clockA), b(clockB);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a.RandomSeed(), b.RandomSeed());
}

// With clocks that never move, only the chained state (seed product and chain digest) can make
// the numbers differ.
TEST(PRNG, ChainingVariesNumbersUnderAStoppedClock) {
    ScriptedClock stopped(5000, 3600.5, 0, 0.0);
    PRNG prng(stopped);
    std::set<double> seen;
    for (int i = 0; i < 50; ++i) seen.insert(prng.RandomSeed());
    EXPECT_EQ(seen.size(), 50u);
}

TEST(PRNG, StepProcessesEventsOnce) {
    static int pumped = 0;
    pumped = 0;
    kv::setEventPump([] { ++pumped; });
    {
        ScriptedClock clock;
        PRNG prng(clock);
        EXPECT_EQ(pumped, 1);
        prng.RandomSeed();
        prng.Rnd(1, 6);
        EXPECT_EQ(pumped, 3);
        prng.AlphaNumKey(1);
        EXPECT_EQ(pumped, 4);
        prng.Rnd(6, 1);  // refused before any step
        EXPECT_EQ(pumped, 4);
    }
    kv::setEventPump(nullptr);
}

TEST(PRNG, FailedStepGivesZeroAndAppendsDescription) {
    ScriptedClock clock = midnightClock();
    PRNG prng(clock);
    const std::string once = "Invalid procedure call or argument. ";
    EXPECT_EQ(prng.Err_Description(), once);
    EXPECT_EQ(prng.RandomSeed(), 0.0);
    EXPECT_EQ(prng.Err_Description(), once + once);
    EXPECT_EQ(prng.Rnd(3, 7), 3.0);  // the value 0 maps to the low limit
}

struct RangeCase {
    std::int32_t low;
    std::int32_t high;
};

TEST(Rnd, ReversedOrEqualLimitsReplaceTheErrorText) {
    for (const RangeCase row : {RangeCase{5, 5}, RangeCase{6, 5}, RangeCase{0, -1}}) {
        ScriptedClock clock = midnightClock();
        PRNG prng(clock);
        ASSERT_NE(prng.Err_Description(), "");
        EXPECT_EQ(prng.Rnd(row.low, row.high), 0.0);
        EXPECT_EQ(prng.Err_Description(), kRangeMessage) << row.low << ", " << row.high;
    }
}

TEST(Rnd, DiceGiveEveryFaceAndTheEndsHalfAsOften) {
    ScriptedClock clock;
    PRNG prng(clock);
    std::map<double, int> counts;
    constexpr int kDraws = 12000;
    for (int i = 0; i < kDraws; ++i) ++counts[prng.Rnd(1, 6)];
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts.begin()->first, 1.0);
    EXPECT_EQ(counts.rbegin()->first, 6.0);
    // Rounding (high - low) * value + low: the inner faces each get a fifth of the unit interval,
    // the ends a tenth.
    for (auto [face, count] : counts) {
        const double expected = (face == 1.0 || face == 6.0) ? kDraws / 10.0 : kDraws / 5.0;
        EXPECT_NEAR(count, expected, expected * 0.12) << "face " << face;
    }
    EXPECT_EQ(prng.Err_Description(), "");
}

TEST(Rnd, WholeNumbersWithinLimits) {
    const RangeCase ranges[] = {{3, 7}, {0, 1}, {-10, -8}, {INT_MIN, INT_MAX}, {INT_MAX - 1, INT_MAX}};
    ScriptedClock clock;
    PRNG prng(clock);
    for (const auto& range : ranges) {
        std::set<double> seen;
        for (int i = 0; i < 400; ++i) {
            const double value = prng.Rnd(range.low, range.high);
            ASSERT_EQ(value, std::floor(value));
            ASSERT_GE(value, range.low);
            ASSERT_LE(value, range.high);
            seen.insert(value);
        }
        EXPECT_GE(seen.size(), std::min<std::size_t>(3, static_cast<std::size_t>(range.high - double(range.low)) + 1));
    }
    EXPECT_EQ(prng.Err_Description(), "");
}

TEST(AlphaNumKey, LengthAndAlphabet) {
    struct Case {
        std::int32_t asked;
        std::size_t length;
    };
    const Case cases[] = {{0, 24}, {300, 24}, {-5, 24}, {256, 24}, {1, 1}, {24, 24}, {25, 25}, {255, 255}};
    ScriptedClock clock;
    PRNG prng(clock);
    for (const auto& row : cases) {
        const std::string key = prng.AlphaNumKey(row.asked);
        EXPECT_EQ(key.size(), row.length) << row.asked;
        EXPECT_EQ(key.find_first_not_of(tavisk::kBase30Digits), std::string::npos) << key;
    }
    EXPECT_EQ(prng.AlphaNumKey().size(), 24u);
    EXPECT_EQ(prng.Err_Description(), "");
}

// A value of exactly 0 has no digits after the point: each piece is "0" and the conversion's
// complaint lands in the error text.
TEST(AlphaNumKey, ZeroValuesGiveZeroPieces) {
    ScriptedClock clock = midnightClock();
    PRNG prng(clock);
    const std::string before = prng.Err_Description();
    EXPECT_EQ(prng.AlphaNumKey(2), "00");
    EXPECT_EQ(prng.Err_Description(), before + "Invalid procedure call or argument.  Not a decimal number. " +
                                          "Invalid procedure call or argument.  Not a decimal number. ");
}

// Objects on equal clocks stay equal unless the extra seed differs, so they show exactly which
// step an extra seed reached.
TEST(SetXtraSeed, ChangesTheNextStepOnly) {
    auto sequence = [](auto&& prepare) {
        ScriptedClock clock;
        PRNG prng(clock);
        std::vector<double> values;
        prepare(prng, values);
        return values;
    };
    const auto plain = sequence([](PRNG& p, std::vector<double>& v) {
        v.push_back(p.RandomSeed());
        v.push_back(p.RandomSeed());
    });
    const auto seeded = sequence([](PRNG& p, std::vector<double>& v) {
        p.SetXtraSeed("hello 12345");
        v.push_back(p.RandomSeed());
        v.push_back(p.RandomSeed());
    });
    const auto seededThenCleared = sequence([](PRNG& p, std::vector<double>& v) {
        p.SetXtraSeed("hello 12345");
        v.push_back(p.RandomSeed());
        p.SetXtraSeed("");
        v.push_back(p.RandomSeed());
    });
    const auto seededTwice = sequence([](PRNG& p, std::vector<double>& v) {
        p.SetXtraSeed("hello 12345");
        v.push_back(p.RandomSeed());
        p.SetXtraSeed("hello 12345");
        v.push_back(p.RandomSeed());
    });
    const auto clearedBeforeUse = sequence([](PRNG& p, std::vector<double>& v) {
        p.SetXtraSeed("hello 12345");
        p.SetXtraSeed("");
        v.push_back(p.RandomSeed());
        v.push_back(p.RandomSeed());
    });
    EXPECT_NE(seeded[0], plain[0]);
    // Used by the first step and then gone: clearing it afterwards changes nothing...
    EXPECT_EQ(seededThenCleared, seeded);
    // ...while setting it again reaches the second step too.
    EXPECT_EQ(seededTwice[0], seeded[0]);
    EXPECT_NE(seededTwice[1], seeded[1]);
    EXPECT_EQ(clearedBeforeUse, plain);
}

TEST(SetXtraSeed, AnyTextIsAccepted) {
    ScriptedClock clock;
    PRNG prng(clock);
    for (const char* seed : {"x", "1.5E+20", "-+.,E", "12345678901234567890123456789", "\xC3\xA4 unicode"}) {
        prng.SetXtraSeed(seed);
        const double value = prng.RandomSeed();
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
    EXPECT_EQ(prng.Err_Description(), "");
}

}  // namespace
