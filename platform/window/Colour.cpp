// SPDX-License-Identifier: MIT
#include "platform/window/Colour.h"

#include <array>

namespace win {
namespace {

// Indexes 0 to 30 of the system colours.
constexpr std::array<Rgb, 31> kSystemColours{{
    {212, 208, 200},  // 0 scroll bar
    {0, 78, 152},     // 1 desktop
    {0, 84, 227},     // 2 active caption
    {122, 150, 223},  // 3 inactive caption
    {255, 255, 255},  // 4 menu
    {255, 255, 255},  // 5 window
    {0, 0, 0},        // 6 window frame
    {0, 0, 0},        // 7 menu text
    {0, 0, 0},        // 8 window text
    {255, 255, 255},  // 9 caption text
    {212, 208, 200},  // 10 active border
    {212, 208, 200},  // 11 inactive border
    {128, 128, 128},  // 12 application workspace
    {49, 106, 197},   // 13 highlight
    {255, 255, 255},  // 14 highlight text
    {236, 233, 216},  // 15 button face
    {172, 168, 153},  // 16 button shadow
    {172, 168, 153},  // 17 grey text
    {0, 0, 0},        // 18 button text
    {216, 228, 248},  // 19 inactive caption text
    {255, 255, 255},  // 20 button highlight
    {113, 111, 100},  // 21 3-D dark shadow
    {241, 239, 226},  // 22 3-D light
    {0, 0, 0},        // 23 tooltip text
    {255, 255, 225},  // 24 tooltip background
    {181, 181, 181},  // 25
    {0, 0, 128},      // 26 hot-track
    {61, 149, 255},   // 27 gradient active caption
    {157, 185, 235},  // 28 gradient inactive caption
    {49, 106, 197},   // 29 menu highlight
    {236, 233, 216},  // 30 menu bar
}};

}  // namespace

Rgb toRgb(OleColor colour) {
    if (colour & kSystemColourFlag) {
        const OleColor index = colour & ~kSystemColourFlag;
        return index < kSystemColours.size() ? kSystemColours[index] : Rgb{};
    }
    if (colour > 0xFFFFFFu) return {};
    return {std::uint8_t(colour & 0xFF), std::uint8_t((colour >> 8) & 0xFF), std::uint8_t((colour >> 16) & 0xFF)};
}

}  // namespace win
