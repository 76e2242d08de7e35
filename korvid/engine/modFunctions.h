// SPDX-License-Identifier: MIT
#pragma once
// Timing and bit routines of the programming engine.

#include <chrono>
#include <cstdint>

namespace modFunctions {

// Waits in steps of `interval` ms, letting the host process its pending events after each step:
// minutes x round(60000 / interval) steps, then round(1000 / interval x seconds), then
// round(milliseconds / interval); each rounding to 16 bits, halves to even (overflow raises).
// An interval of 0 raises a division by zero. Runs on the caller's (user-interface) thread.
void WaitWithEvent(std::int32_t minutes, std::int32_t seconds, std::int32_t milliseconds, const std::int32_t& interval);

// Waits until `end` in sleeps of at most `interval` ms (at least 1), letting the host process its
// pending events after each; returns at once when `end` has passed.
void waitUntilWithEvent(std::chrono::steady_clock::time_point end, std::int32_t interval);

// Lets the host process its pending user-interface events (nothing without a host).
void doEvents();

// Halves `value` `bits` times, truncating toward zero; 0 when bits < 0.
std::int32_t ShiftRightDiv(std::int32_t value, std::int32_t bits);

// Doubles `value` `bits` times; 0 when bits < 0; a result beyond 32 bits raises an overflow.
std::int32_t ShiftLeftMul(std::int32_t value, std::int32_t bits);

}  // namespace modFunctions
