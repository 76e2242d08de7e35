// SPDX-License-Identifier: MIT
#include "progressbar/BarState.h"

namespace progressbar {
namespace {

// Position of the drawn value in the range as numerator/denominator; 64 bits because the
// 32-bit range itself may span more than 2^31.
struct Fraction {
    std::int64_t done = 0;
    std::int64_t range = 0;
};

Fraction fractionOf(const BarSettings& s) noexcept {
    if (s.max <= s.min) return {};
    return {std::int64_t(drawnValue(s)) - s.min, std::int64_t(s.max) - s.min};
}

}  // namespace

std::int32_t drawnValue(const BarSettings& s) noexcept {
    if (s.max <= s.min) return s.min;
    if (s.value < s.min) return s.min;
    if (s.value > s.max) return s.max;
    return s.value;
}

std::int32_t percentOf(const BarSettings& s) noexcept {
    const Fraction f = fractionOf(s);
    if (f.range == 0) return 0;
    return static_cast<std::int32_t>(f.done * 100 / f.range);
}

int filledWidth(const BarSettings& s, int width) noexcept {
    const Fraction f = fractionOf(s);
    if (f.range == 0 || width <= 0) return 0;
    // done * width stays far below 2^63: done < 2^32 and width is a screen size.
    return static_cast<int>(f.done * width / f.range);
}

std::string autoCaptionText(const BarSettings& s) {
    switch (s.autoCaption) {
        case AutoCaption::None:
            return {};
        case AutoCaption::Percent:
            return std::to_string(percentOf(s)) + "%";
        case AutoCaption::ValueOfMax: {
            std::string text = std::to_string(drawnValue(s)) + " ";
            if (!s.separator.empty()) text += s.separator + " ";
            return text + std::to_string(s.max);
        }
    }
    return {};
}

}  // namespace progressbar
