// SPDX-License-Identifier: MIT
#pragma once
// Colours as containers store them, turned into plain red, green and blue.

#include "platform/window/Types.h"

#include <cstdint>

namespace win {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr OleColor kSystemColourFlag = 0x80000000u;

// The system colours by index.
enum class SystemColour : std::uint32_t {
    ScrollBar = 0,
    Desktop,
    ActiveCaption,
    InactiveCaption,
    Menu,
    Window,
    WindowFrame,
    MenuText,
    WindowText,
    CaptionText,
    ActiveBorder,
    InactiveBorder,
    AppWorkspace,
    Highlight,
    HighlightText,
    ButtonFace,
    ButtonShadow,
    GrayText,
    ButtonText,
    InactiveCaptionText,
    ButtonHighlight,
    DarkShadow3D,
    Light3D,
    InfoText,
    InfoBackground,
    Reserved25,
    HotTrack,
    GradientActiveCaption,
    GradientInactiveCaption,
    MenuHighlight,
    MenuBar,
};

// A system colour as containers store it: the flag plus its index.
constexpr OleColor oleColor(SystemColour colour) { return kSystemColourFlag | static_cast<OleColor>(colour); }

constexpr OleColor oleColor(Rgb c) { return OleColor(c.r) | (OleColor(c.g) << 8) | (OleColor(c.b) << 16); }

// A fixed colour as it stands; a system colour from the layer's own table (the skinned look's
// colours: button face 236, 233, 216, window text black, grey text 172, 168, 153, ...). An index
// past the table, or any other high byte, gives black.
Rgb toRgb(OleColor colour);

}  // namespace win
