// SPDX-License-Identifier: MIT
#pragma once
// Time base of the engine, the serial layer and the servers.

#include <cstdint>

namespace kv {

// Milliseconds from the monotonic clock, wrapping at 2^32 like the classic tick counter.
std::uint32_t tickCount() noexcept;

// Milliseconds elapsed since an earlier tickCount() value, correct across one wrap.
inline std::uint32_t ticksSince(std::uint32_t start) noexcept { return tickCount() - start; }

void sleepMs(std::uint32_t milliseconds);

}  // namespace kv
