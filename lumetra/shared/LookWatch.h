// SPDX-License-Identifier: MIT
#pragma once
// Tells a control when its look may have to change, from the events Qt delivers for it: the
// cursor entering, moving over or leaving a watched part, a mouse button pressed or released
// there, and the host window gaining or losing activation. A control then polls its hover state
// only for a short while after such an event (HoverPoll) instead of for as long as the cursor
// rests on it, so a window at rest costs nothing.
//
// The notification is queued and coalesced: one call per turn of the event loop, never from
// inside the event that caused it. Everything runs on the user-interface thread.

#include "platform/window/Parts.h"

#include <functional>
#include <memory>

namespace lumetra {

class LookWatch {
public:
    explicit LookWatch(std::function<void()> changed);
    ~LookWatch();
    LookWatch(const LookWatch&) = delete;
    LookWatch& operator=(const LookWatch&) = delete;

    // Cursor and button events of the part, and activation changes of the window it sits in.
    void watch(const win::Part& part);

    struct Filter;

private:
    std::unique_ptr<Filter> m_filter;
};

// A 1 ms hover timer that keeps running while the cursor is inside only until the look has had
// time to settle; every event of a LookWatch re-arms it.
class HoverPoll {
public:
    // Ticks that follow an event before polling stops with the cursor still inside.
    static constexpr int kSettleTicks = 40;

    HoverPoll();
    ~HoverPoll();
    HoverPoll(const HoverPoll&) = delete;
    HoverPoll& operator=(const HoverPoll&) = delete;

    // Starts (or restarts) polling.
    void arm();
    // Called by each tick with whether the cursor is inside: outside stops the timer at once,
    // inside keeps it until the settle ticks are used up.
    void keep(bool inside);
    bool isRunning() const;

    std::function<void()>& onTick() { return m_onTick; }

private:
    struct Clock;
    std::unique_ptr<Clock> m_clock;
    std::function<void()> m_onTick;
    int m_left = 0;
};

}  // namespace lumetra
