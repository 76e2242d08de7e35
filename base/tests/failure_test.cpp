// SPDX-License-Identifier: MIT
#include "base/Failure.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// Three guarded levels; a statement number counts the markers from KV_PROC.
int innermost(int divisor) try {
    // The existing count makes this level's number depend on where the raise happens: it comes
    // after the second KV_STMT, so the trail shows this guard as (2).
    KV_PROC;
    KV_STMT;
    int a = 10;
    KV_STMT;
    if (divisor == 0) kv::raise(kv::ErrDivisionByZero);
    KV_STMT;
    return a / divisor;
}
// The text given to KV_RETHROW becomes this level's name in the failure's source, followed by the
// statement number in parentheses.
KV_RETHROW("modTest.Innermost")

int middle(int divisor) try {
    KV_PROC;
    KV_STMT;
    int x = 1;
    KV_STMT;
    // A failure from innermost passes this guard after its second marker, so middle also appears
    // as (2).
    x += innermost(divisor);
    KV_STMT;
    return x;
}
KV_RETHROW("clsTest.Value(Get)")

int outer(int divisor) try {
    KV_PROC;
    KV_STMT;
    // Only one marker runs before the call, so outer appears as (1).
    return middle(divisor) + 1;
}
KV_RETHROW("clsTest.Outer")

void throwsStd() try {
    KV_PROC;
    KV_STMT;
    // Not a kv::Failure, so the test expects the first guard to turn it into ErrInternal with that
    // guard as the only trail entry.
    throw std::runtime_error("boom");
}
KV_RETHROW("modTest.ThrowsStd")

void raisesOwnSource() try {
    KV_PROC;
    KV_STMT;
    // The third argument is the raise's own source; the test expects it at the end of the trail in
    // place of the usual "Korvid".
    kv::raise(440, "custom", "Tavisk.PRNG");
}
KV_RETHROW("PRNG.Rnd")

void raisesBeforeAnyMarker() try {
    KV_PROC;
    // No KV_STMT runs before the raise, so the test expects statement 0 for this level.
    kv::raise(kv::ErrOverflow);
}
KV_RETHROW("modTest.NoMarker")

void throwsBadAlloc() try {
    KV_PROC;
    KV_STMT;
    throw std::bad_alloc();
}
KV_RETHROW("modTest.ThrowsBadAlloc")

TEST(FailureTrail, ThreeLevelsGiveTheCallTrailWithStatementNumbers) {
    try {
        outer(0);
        FAIL() << "no failure";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), kv::ErrDivisionByZero);
        EXPECT_EQ(failure.description(), "Division by zero");
        // The trail reads from the outermost guard inward, each entry with its statement number,
        // and the raise's source comes last.
        EXPECT_EQ(failure.source(), "clsTest.Outer(1):clsTest.Value(Get)(2):modTest.Innermost(2):Korvid");
    }
    EXPECT_EQ(kv::detail::takeUnwoundStatement(), 0) << "a handled trail leaves nothing behind";
}

TEST(FailureTrail, SuccessLeavesNoTrail) {
    // With divisor 2, innermost gives 10 / 2 = 5, middle gives 1 + 5 = 6, and outer gives 6 + 1 =
    // 7.
    EXPECT_EQ(outer(2), 7);
    EXPECT_EQ(kv::detail::takeUnwoundStatement(), 0);
}

TEST(FailureTrail, ForeignExceptionsBecomeFailuresAtTheFirstGuard) {
    // std::bad_alloc maps to ErrOutOfMemory, while another standard exception such as
    // runtime_error maps to ErrInternal.
    EXPECT_FAILURE(throwsStd(), kv::ErrInternal, "modTest.ThrowsStd(1):Korvid");
    EXPECT_FAILURE(throwsBadAlloc(), kv::ErrOutOfMemory, "modTest.ThrowsBadAlloc(1):Korvid");
}

TEST(FailureTrail, OwnSourceIsKept) {
    try {
        raisesOwnSource();
        FAIL() << "no failure";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), 440);
        EXPECT_EQ(failure.source(), "PRNG.Rnd(1):Tavisk.PRNG");
    }
}

TEST(FailureTrail, StatementZeroBeforeTheFirstMarker) {
    EXPECT_FAILURE(raisesBeforeAnyMarker(), kv::ErrOverflow, "modTest.NoMarker(0):Korvid");
}

TEST(FailureTrail, DescribeRecords) {
    // A null exception_ptr gives an empty record, and a Failure gives its number, description and
    // source. Any other thrown value, such as an int, is reported as ErrInternal.
    EXPECT_TRUE(kv::describe(nullptr).empty());
    auto record = kv::describe(std::make_exception_ptr(kv::Failure(7, "d", "s")));
    EXPECT_EQ(record, (kv::ErrorRecord{7, "d", "s"}));
    EXPECT_EQ(kv::describe(std::make_exception_ptr(42)).number, kv::ErrInternal);
}

}  // namespace
