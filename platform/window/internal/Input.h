// SPDX-License-Identifier: MIT
#pragma once
// Qt's input events turned into the controls' notation: key codes, shift masks, button masks.

#include "platform/window/Types.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace win::input {

std::int16_t shiftOf(Qt::KeyboardModifiers modifiers);
std::int16_t buttonOf(Qt::MouseButton button);
std::int16_t buttonsOf(Qt::MouseButtons buttons);
// The key's code as the controls know it (letters and digits as their upper-case characters,
// 13 Enter, 27 Escape, 37 to 40 arrows, 112 onwards F1...); 0 for a key without one.
std::int16_t keyCodeOf(const QKeyEvent& event);
// The character the key types (0 to 255), or -1 when it types none.
int keyAsciiOf(const QKeyEvent& event);

MouseEvent mouseEventOf(const QMouseEvent& event, std::int16_t button);

}  // namespace win::input
