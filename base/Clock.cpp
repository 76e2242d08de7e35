// SPDX-License-Identifier: MIT
#include "base/Clock.h"

#include <chrono>
#include <thread>

namespace kv {

// Casting the 64-bit millisecond count to 32 bits keeps its low bits, so the value wraps after
// about 49.7 days; ticksSince's unsigned subtraction depends on that.
std::uint32_t tickCount() noexcept {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepMs(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kv
