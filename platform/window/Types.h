// SPDX-License-Identifier: MIT
#pragma once
// Plain value types of the window layer. Lengths are pixels unless a name says otherwise.

#include <cstdint>
#include <string>

namespace win {

// A window handle: a 32-bit number that the layer maps to one of its windows. 0 is no window.
using Handle = std::int32_t;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool contains(Point p) const { return p.x >= left && p.x < right() && p.y >= top && p.y < bottom(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A colour as containers store it: 00BBGGRR for a fixed colour, 80000000 hex plus an index for a
// system colour.
using OleColor = std::uint32_t;

// Mouse buttons as a mask, and the keyboard's state, as the controls' events carry them.
enum MouseButton : std::int16_t { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
enum ShiftState : std::int16_t { ShiftKey = 1, CtrlKey = 2, AltKey = 4 };

struct MouseEvent {
    std::int16_t button = 0;  // the button that changed (press, release) or the held mask (move)
    std::int16_t shift = 0;
    float x = 0;  // pixels of the part that received the event
    float y = 0;
};

enum class Stretch { Natural, ToSlot };
enum class Align { Left, Center, Right };
enum class Visibility { Hidden, Shown };

enum class FontWeight { Normal, Bold };

// A face as descriptions and controls name it. An empty family or a size of 0 keeps what the
// part has. Faces the system does not ship ("MS Sans Serif", "Verdana") are drawn in a close free
// face (DejaVu Sans).
struct Font {
    std::string family;
    double points = 0;
    FontWeight weight = FontWeight::Normal;
    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace win
