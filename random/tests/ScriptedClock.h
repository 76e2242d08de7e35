// SPDX-License-Identifier: MIT
#pragma once
// Clocks for reproducible generator steps: each reading moves on by a fixed amount, so two objects
// given equal clocks make equal numbers.

#include "random/ClockSource.h"

#include <cstdint>

namespace tavisk::testing {

class ScriptedClock final : public ClockSource {
public:
    ScriptedClock(std::uint32_t tick = 987654321, double seconds = 45296.25, std::uint32_t tickStep = 3,
                  double secondsStep = 0.017)
        : m_tick(tick), m_seconds(seconds), m_tickStep(tickStep), m_secondsStep(secondsStep) {}

    std::uint32_t tickCount() override { return m_tick += m_tickStep; }
    double secondsSinceMidnight() override { return m_seconds += m_secondsStep; }
    double dayCount() override { return 45678 + m_seconds / 86400; }

private:
    std::uint32_t m_tick;
    double m_seconds;
    std::uint32_t m_tickStep;
    double m_secondsStep;
};

}  // namespace tavisk::testing
