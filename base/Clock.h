#pragma once
// Time base and the host's event pump, shared by the engine, the serial layer and the servers.
// None of these include window code: a host program installs its event processing here.

#include <cstdint>

namespace kv {

// Milliseconds from the monotonic clock, wrapping at 2^32 like the classic tick counter.
std::uint32_t tickCount() noexcept;

// Milliseconds elapsed since an earlier tickCount() value, correct across one wrap.
inline std::uint32_t ticksSince(std::uint32_t start) noexcept { return tickCount() - start; }

void sleepMs(std::uint32_t milliseconds);

// Lets the host process its pending user-interface events. The pump is a plain function pointer
// set once by the host at start-up (any thread may call processEvents; the pump decides whether
// it runs); with none installed processEvents does nothing.
using EventPump = void (*)();
void setEventPump(EventPump pump) noexcept;
EventPump eventPump() noexcept;
void processEvents();

}  // namespace kv
