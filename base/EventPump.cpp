// SPDX-License-Identifier: MIT
#include "base/EventPump.h"

#include <atomic>

namespace kv {

namespace {
// Atomic, so a pump stored on one thread is read by processEvents on another without a data race.
std::atomic<EventPump> g_pump{nullptr};
}

void setEventPump(EventPump pump) noexcept { g_pump.store(pump); }
EventPump eventPump() noexcept { return g_pump.load(); }

void processEvents() {
    if (EventPump pump = g_pump.load()) pump();
}

}  // namespace kv
