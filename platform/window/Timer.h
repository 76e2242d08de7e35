// SPDX-License-Identifier: MIT
#pragma once
// A timer that ticks through the user-interface thread's event loop. Intervals are milliseconds;
// 1 ms ticks as often as the system allows.

#include <functional>
#include <memory>

namespace win {

class Timer {
public:
    enum class State { Disabled, Enabled };

    explicit Timer(int intervalMs = 1, State state = State::Disabled);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool isEnabled() const;
    // Enabling a running timer leaves its schedule alone.
    void setEnabled(bool enabled);
    int interval() const;
    void setInterval(int intervalMs);

    std::function<void()> onTick;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

}  // namespace win
