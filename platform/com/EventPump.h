#pragma once
// The host's event pump as servers reach it. The runtime is one shared library per process, so
// the hook it keeps is the same for the program and every server library (a static copy of
// base/ in a server would have a hook of its own that nobody sets). It wraps
// kv::setEventPump: the host calls com::setEventPump once, which sets both the program's
// kv::processEvents and the runtime's; servers call com::processEvents. Nothing is set by default.

#include "base/Clock.h"

namespace com {

namespace detail {
void setSharedEventPump(kv::EventPump pump) noexcept;
}

// Host side, at start-up (inline so that it sets the caller's own kv hook too).
inline void setEventPump(kv::EventPump pump) noexcept {
    kv::setEventPump(pump);
    detail::setSharedEventPump(pump);
}

// Server side: lets the host's user interface process its pending events; does nothing without
// a pump. Runs on the caller's thread.
void processEvents();

}  // namespace com
