// SPDX-License-Identifier: MIT
#pragma once
// What the bar shows for its range, value and caption settings, worked out without any window:
// the filled width in pixels and the caption text. The control repaints only when this changes.

#include <cstdint>
#include <string>

namespace progressbar {

enum class AutoCaption : std::int32_t {
    None = 0,        // the caption as set
    Percent = 1,     // "37%"
    ValueOfMax = 2,  // "3 von 4": value, separator, maximum
};

struct BarSettings {
    std::int32_t min = 0;
    std::int32_t max = 100;
    std::int32_t value = 0;
    AutoCaption autoCaption = AutoCaption::None;
    std::string separator;
};

// The value as drawn: inside [min, max]; min when the range is empty or reversed.
std::int32_t drawnValue(const BarSettings& s) noexcept;

// Whole percent of the range reached by the drawn value, 0 to 100, rounded down so that 100%
// means full. An empty or reversed range shows 0.
std::int32_t percentOf(const BarSettings& s) noexcept;

// Filled pixels of a bar `width` pixels wide, rounded down.
int filledWidth(const BarSettings& s, int width) noexcept;

// The automatic caption of the mode; empty for AutoCaption::None.
std::string autoCaptionText(const BarSettings& s);

}  // namespace progressbar
