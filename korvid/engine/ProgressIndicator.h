// SPDX-License-Identifier: MIT
#pragma once
// What the engine reports a transfer's progress to.

#include <cstdint>
#include <string_view>

// Anything with settable 32-bit properties "Min", "Max" and "Value" (a progress bar). The engine
// sets them by name and ignores every failure (exceptions included) of setProperty.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void setProperty(std::string_view name, std::int32_t value) = 0;
};
