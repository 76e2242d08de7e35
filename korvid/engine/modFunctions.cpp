// SPDX-License-Identifier: MIT
#include "korvid/engine/modFunctions.h"

#include "base/EventPump.h"
#include "base/Convert.h"
#include "base/Failure.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace modFunctions {

namespace {

// Each step ends at start + k x interval rather than after a fresh sleep, so the overshoot of
// the single sleeps does not pile up: a reply window stays 100 ms, not 100 ms plus ten overshoots.
void waitSteps(std::int32_t steps, std::int32_t interval) {
    // A negative interval would be an endless sleep on the classic platform; here it is no sleep.
    const auto step = std::chrono::milliseconds(std::max<std::int32_t>(interval, 0));
    auto deadline = std::chrono::steady_clock::now();
    for (std::int32_t i = 0; i < steps; ++i) {
        deadline += step;
        std::this_thread::sleep_until(deadline);
        doEvents();
    }
}

double divide(double numerator, std::int32_t denominator) {
    if (denominator == 0) kv::raise(kv::ErrDivisionByZero);
    return numerator / denominator;
}

}  // namespace

void WaitWithEvent(std::int32_t minutes, std::int32_t seconds, std::int32_t milliseconds,
                   const std::int32_t& interval) try {
    KV_PROC;
    KV_STMT;
    const std::int64_t minuteSteps = std::int64_t{minutes} * kv::toInt16(divide(60000.0, interval));
    KV_STMT;
    if (minuteSteps > INT32_MAX || minuteSteps < INT32_MIN) kv::raise(kv::ErrOverflow);
    KV_STMT;
    waitSteps(static_cast<std::int32_t>(minuteSteps), interval);
    KV_STMT;
    waitSteps(kv::toInt16(divide(1000.0, interval) * seconds), interval);
    KV_STMT;
    waitSteps(kv::toInt16(divide(milliseconds, interval)), interval);
}
KV_RETHROW("modFunctions.WaitWithEvent")

void waitUntilWithEvent(std::chrono::steady_clock::time_point end, std::int32_t interval) {
    const auto slice = std::chrono::milliseconds(std::max<std::int32_t>(interval, 1));
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_until(std::min(end, now + slice));
        doEvents();
    }
}

void doEvents() { kv::processEvents(); }

std::int32_t ShiftRightDiv(std::int32_t value, std::int32_t bits) {
    if (bits < 0) return 0;
    for (std::int32_t i = 0; i < bits && value != 0; ++i) value /= 2;
    return value;
}

std::int32_t ShiftLeftMul(std::int32_t value, std::int32_t bits) try {
    KV_PROC;
    if (bits < 0) return 0;
    std::int64_t result = value;
    for (std::int32_t i = 0; i < bits && result != 0; ++i) {
        result *= 2;
        KV_STMT;
        if (result > INT32_MAX || result < INT32_MIN) kv::raise(kv::ErrOverflow);
    }
    return static_cast<std::int32_t>(result);
}
KV_RETHROW("modFunctions.ShiftLeftMul")

}  // namespace modFunctions
