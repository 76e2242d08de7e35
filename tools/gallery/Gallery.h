// SPDX-License-Identifier: MIT
#pragma once
// The gallery: one window showing every control of the Lumetra library in each of its states.
// Shared by the gallery program, its screenshot test and its CPU benchmark.

#include "platform/window/Form.h"

#include <memory>
#include <string>

namespace gallery {

// Where the gallery puts things, in pixels of its window; the screenshot test reads pixels there.
struct Place {
    int x;
    int y;
    int width;
    int height;
};
inline constexpr Place kButtonNormal{20, 40, 100, 21};
inline constexpr Place kButtonHovered{130, 40, 100, 21};
inline constexpr Place kButtonPressed{240, 40, 100, 21};
inline constexpr Place kButtonFocused{350, 40, 100, 21};
inline constexpr Place kButtonDisabled{20, 100, 100, 21};
inline constexpr Place kButtonAccessKey{130, 100, 100, 21};
inline constexpr Place kTextEnabled{20, 170, 200, 21};
inline constexpr Place kTextDisabled{250, 170, 200, 21};
inline constexpr Place kTextPassword{20, 230, 200, 21};
inline constexpr Place kTextLocked{250, 230, 200, 21};
inline constexpr Place kCheckNone{20, 290, 110, 13};
inline constexpr Place kCheckChecked{140, 290, 110, 13};
inline constexpr Place kCheckInactive{260, 290, 110, 13};
inline constexpr Place kCheckDisabled{380, 290, 110, 13};
inline constexpr Place kFrameEnabled{20, 330, 200, 90};
inline constexpr Place kFrameDisabled{240, 330, 200, 90};
inline constexpr Place kTabStrip{480, 10, 449, 313};
inline constexpr Place kWindowFrame{480, 340, 300, 110};
// The close box of the window frame sample, in pixels of the gallery's window.
inline constexpr Place kCloseBox{kWindowFrame.x + kWindowFrame.width - 18, kWindowFrame.y + 4, 13, 13};
// The two progress bars of the main window: percentage and "value von maximum", smooth and
// segmented.
inline constexpr Place kBarStep{20, 480, 200, 17};
inline constexpr Place kBarOverall{250, 480, 200, 17};
inline constexpr Place kBarStepSegmented{20, 510, 200, 17};
inline constexpr Place kBarOverallSegmented{250, 510, 200, 17};
inline constexpr int kWidth = 950;
inline constexpr int kHeight = 545;

// The gallery's form description.
std::string formText();

// Builds and shows the gallery, with the focus on the "focused" button.
std::unique_ptr<win::Form> show();

// Puts the cursor over a place of the window (and tells the window so, as a real move does).
void moveCursorTo(const win::Form& form, const Place& place);

// Renders the window with each button state captured live: the hovered and pressed buttons are
// driven into their looks one after the other and photographed, then the window is photographed
// at rest with those two pasted in. Writes a PNG; false when it cannot be written.
bool screenshot(win::Form& form, const std::string& path);

}  // namespace gallery
