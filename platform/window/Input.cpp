// SPDX-License-Identifier: MIT
#include "platform/window/internal/Input.h"

namespace win::input {

// Each modifier sets its own bit, so combinations add up: Shift with Ctrl gives ShiftKey |
// CtrlKey. Any other modifier, such as Meta, is dropped.
std::int16_t shiftOf(Qt::KeyboardModifiers modifiers) {
    std::int16_t shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ShiftKey;
    if (modifiers & Qt::ControlModifier) shift |= CtrlKey;
    if (modifiers & Qt::AltModifier) shift |= AltKey;
    return shift;
}

// Maps the single button that caused a press or release; any button other than these three gives
// 0.
std::int16_t buttonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return LeftButton;
        case Qt::RightButton:
            return RightButton;
        case Qt::MiddleButton:
            return MiddleButton;
        default:
            return 0;
    }
}

// Unlike buttonOf, this reads the set of buttons held, so a move with left and right both down
// reports both bits.
std::int16_t buttonsOf(Qt::MouseButtons buttons) {
    std::int16_t mask = 0;
    if (buttons & Qt::LeftButton) mask |= LeftButton;
    if (buttons & Qt::RightButton) mask |= RightButton;
    if (buttons & Qt::MiddleButton) mask |= MiddleButton;
    return mask;
}

// Letters and digits pass through as their Qt key values, which equal their upper-case ASCII
// codes. Function keys count up from 112: F1 gives 112 and F5 gives 116. Tab and Backtab both give
// 9, Return and keypad Enter both give 13, and any key not listed gives 0.
std::int16_t keyCodeOf(const QKeyEvent& event) {
    const int key = event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return std::int16_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return std::int16_t(112 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        default:
            return 0;
    }
}

// Returns -1 unless the event text is exactly one UTF-16 unit no higher than 255, so modifier-only
// keys with empty text and characters outside Latin-1 report nothing typed.
int keyAsciiOf(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.size() != 1 || text[0].unicode() > 255) return -1;
    return text[0].unicode();
}

// The position is local to the widget and keeps its fractional part as float.
MouseEvent mouseEventOf(const QMouseEvent& event, std::int16_t button) {
    const QPointF p = event.position();
    return {button, shiftOf(event.modifiers()), static_cast<float>(p.x()), static_cast<float>(p.y())};
}

}  // namespace win::input
