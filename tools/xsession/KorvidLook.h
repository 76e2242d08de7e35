// SPDX-License-Identifier: MIT
#pragma once
// korvid's main window as seen on the screen: where its controls are and how their looks read,
// for the end-to-end test and the screenshots, which see the program only from outside.

#include "tools/xsession/XSession.h"

namespace korvidlook {

using xsession::Image;
using xsession::Rect;

// Where frmMain's controls are, in pixels from the window's corner (its layout in twips / 15).
namespace at {
constexpr Rect frmConnect{16, 32, 313, 73};
constexpr Rect frmHEXEEP{16, 112, 313, 73};
constexpr Rect frmOptions{16, 192, 313, 73};
constexpr Rect txtPort{128, 48, 25, 21};
constexpr Rect txtBaud{166, 48, 49, 21};
constexpr Rect txtMHz{256, 48, 57, 21};
constexpr Rect txtPassword{128, 72, 185, 21};
constexpr Rect txtHEX{128, 128, 153, 21};
constexpr Rect pbStep{32, 64, 281, 17};
constexpr Rect pbOverall{32, 88, 281, 17};
constexpr Rect lstLogging{32, 128, 281, 116};
constexpr Rect cmdStart{24, 280, 89, 21};
constexpr Rect cmdClose{232, 280, 89, 21};
constexpr int closeBoxX = 333;
constexpr int closeBoxY = 10;
}  // namespace at

int luminance(std::uint32_t rgb);
// Whether the progress view covers the settings frames (the message list's white shows).
bool progressShown(const Image& window);
// Lines of text in the message list.
int listLines(const Image& window);
// How much of a progress bar is filled, 0 to 1.
double barFilled(const Image& window, const Rect& bar);
// Whether a push button is enabled (its caption black, not grey).
bool buttonEnabled(const Image& window, const Rect& button);
// Whether the value in a text box fits it (no glyph cut off at its inner edges).
bool valueFits(const Image& window, const Rect& box);
// Whether a group frame's right-hand line runs unbroken (no caption reaches over it).
bool frameLineUnbroken(const Image& window, const Rect& frame);

}  // namespace korvidlook
