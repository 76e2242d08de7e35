/*
 * Keeps the runtime's single event pump hook and runs it on request, doing nothing while unset.
 */
#include "platform/com/EventPump.h"

#include <atomic>

namespace com {

namespace {
std::atomic<kv::EventPump> g_pump{nullptr};
}

void detail::setSharedEventPump(kv::EventPump pump) noexcept { g_pump.store(pump); }

void processEvents() {
    if (kv::EventPump pump = g_pump.load()) pump();
}

}  // namespace com
