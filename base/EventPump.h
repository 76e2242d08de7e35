// SPDX-License-Identifier: MIT
#pragma once
// The host's event pump, one per process. It is the only code of base/ in a shared library of its
// own: base/ is linked statically into the program and into each shared library, and a pump kept
// there would be a separate copy in each of them, set in one and empty in the others.
//
// The host (the window layer's application) installs its event processing at start-up; the
// engine, the serial layer and the component servers call processEvents while they wait.

namespace kv {

// A plain function pointer, set once by the host (any thread may call processEvents; the pump
// decides whether it runs). With none installed processEvents does nothing.
using EventPump = void (*)();
void setEventPump(EventPump pump) noexcept;
EventPump eventPump() noexcept;

// Lets the host process its pending user-interface events; runs on the caller's thread.
void processEvents();

}  // namespace kv
