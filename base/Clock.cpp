#include "base/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kv {

namespace {
std::atomic<EventPump> g_pump{nullptr};
}

std::uint32_t tickCount() noexcept {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepMs(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void setEventPump(EventPump pump) noexcept { g_pump.store(pump); }
EventPump eventPump() noexcept { return g_pump.load(); }

void processEvents() {
    if (EventPump pump = g_pump.load()) pump();
}

}  // namespace kv
