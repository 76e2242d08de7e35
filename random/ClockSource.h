// SPDX-License-Identifier: MIT
#pragma once
// The three clock readings the generator mixes in. The system clock is the default; tests hand
// a PRNG a scripted clock so that every step can be reproduced.

#include <cstdint>

namespace tavisk {

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Milliseconds of the wrapping 32-bit tick counter.
    virtual std::uint32_t tickCount() = 0;
    // Local time of day in seconds, with fractions, from 0 up to 86400.
    virtual double secondsSinceMidnight() = 0;
    // Local date and time as days since 30 December 1899, the time of day as the fraction.
    virtual double dayCount() = 0;
};

// The machine's clocks; one shared instance that lives as long as the program.
ClockSource& systemClock() noexcept;

}  // namespace tavisk
