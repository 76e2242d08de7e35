// SPDX-License-Identifier: MIT
// The check box's twelve 13 x 13 box bitmaps: one per look (normal d, hovered a, pressed c,
// disabled e) and value (1 none, 2 checked, 3 inactive). The field inside the outline is shaded
// along its diagonals, lighter towards the bottom right.

#include "lumetra/bitmaps/Skin.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace lumetra::skin {
namespace {

constexpr int kSize = 13;
// kLast is 12, the index of the outline's far row and column.
constexpr int kLast = kSize - 1;

enum class Look { Normal, Hovered, Pressed, Disabled };
enum class Value { None, Checked, Inactive };

struct Shade {
    Rgb topLeft;
    Rgb bottomRight;

    // Diagonal shading over pixels whose x + y runs from firstSum to lastSum.
    Rgb along(int x, int y, int firstSum, int lastSum) const {
        // The number of steps is lastSum - firstSum + 1; at uses sums 2..22, so the inner pixel
        // (1,1) gets topLeft and (11,11) gets bottomRight over 21 steps.
        return ramp(topLeft, bottomRight, x + y - firstSum, lastSum - firstSum + 1);
    }
    Rgb at(int x, int y) const { return along(x, y, 2, 22); }
};

bool isCheckMark(int x, int y) {
    // Exactly 21 pixels, built once on first use; their x + y runs from 8 to 14, which matches the
    // mark's shading range.
    static const std::set<std::pair<int, int>> pixels = {{9, 3}, {8, 4}, {9, 4}, {3, 5}, {7, 5}, {8, 5}, {9, 5},
                                                         {3, 6}, {4, 6}, {6, 6}, {7, 6}, {8, 6}, {3, 7}, {4, 7},
                                                         {5, 7}, {6, 7}, {7, 7}, {4, 8}, {5, 8}, {6, 8}, {5, 9}};
    return pixels.contains({x, y});
}

// The 7 x 7 square from 3 to 9 that an inactive value fills; its sums run from 6 to 18.
bool inMark(int x, int y) { return x >= 3 && x <= 9 && y >= 3 && y <= 9; }

Rgb outlineOf(Look look, Value value) {
    // Only disabled boxes change the outline colour, and then it depends on whether the value is
    // inactive.
    if (look != Look::Disabled) return {28, 81, 128};
    return value == Value::Inactive ? Rgb{199, 199, 199} : Rgb{202, 200, 187};
}

Shade fieldOf(Look look, Value value) {
    switch (look) {
        case Look::Pressed:
            return {{176, 176, 167}, {241, 239, 223}};
        case Look::Disabled:
            return value == Value::Inactive ? Shade{{243, 243, 243}, {245, 245, 245}}
                                            : Shade{{255, 255, 255}, {255, 255, 255}};
        default:
            // Normal and Hovered both land here; a Value::None field starts darker at the top left
            // than a checked or inactive one.
            return value == Value::None ? Shade{{220, 220, 215}, {255, 255, 255}}
                                        : Shade{{226, 226, 221}, {255, 255, 255}};
    }
}

Shade checkMarkOf(Look look) {
    switch (look) {
        case Look::Pressed:
            return {{25, 122, 24}, {29, 140, 27}};
        case Look::Disabled:
            return {{202, 200, 187}, {202, 200, 187}};
        default:
            return {{33, 161, 33}, {33, 161, 33}};
    }
}

Shade inactiveMarkOf(Look look) {
    switch (look) {
        case Look::Normal:
            return {{109, 187, 108}, {118, 197, 118}};
        case Look::Hovered:
            return {{33, 161, 33}, {33, 161, 33}};
        case Look::Pressed:
            return {{24, 116, 22}, {31, 148, 28}};
        case Look::Disabled:
            return {{199, 199, 199}, {199, 199, 199}};
    }
    // Reached only for a value outside the four enumerators, and returns an all-zero Shade.
    return {};
}

// The hovered looks put an orange ring into the field's outer two pixels around a flat centre.
std::optional<Rgb> hoverField(Value value, int x, int y) {
    // x = 0 and x = 12 are outline already, so the ring covers rows and columns 1..2 and 10..11
    // around the flat centre 3..9.
    const bool ring = x <= 2 || y <= 2 || x >= kLast - 2 || y >= kLast - 2;
    if (ring) return Shade{{255, 240, 207}, {248, 179, 48}}.at(x, y);
    return value == Value::None ? Rgb{231, 231, 227} : Rgb{252, 252, 250};
}

QImage box(Look look, Value value) {
    const Rgb outline = outlineOf(look, value);
    const Shade field = fieldOf(look, value);
    QImage image = canvas(kSize, kSize);
    // The tests run in order of precedence: outline, then check mark, then inactive square, then
    // hover field, then the shaded field.
    paint(image, [&](int x, int y) -> Rgb {
        if (x == 0 || y == 0 || x == kLast || y == kLast) return outline;
        if (value == Value::Checked && isCheckMark(x, y)) return checkMarkOf(look).along(x, y, 8, 14);
        if (value == Value::Inactive && inMark(x, y)) return inactiveMarkOf(look).along(x, y, 6, 18);
        // hoverField returns a colour on every path, so dereferencing it here always has a value.
        if (look == Look::Hovered) return *hoverField(value, x, y);
        return field.at(x, y);
    });
    return image;
}

}  // namespace

void drawCheckBoxBitmaps(BitmapSet& out) {
    // Names are letter plus value index: hovered and checked is "a2". Twelve entries are appended
    // in the order d1..d3, a1..a3, c1..c3, e1..e3.
    const std::pair<Look, char> looks[] = {
        {Look::Normal, 'd'}, {Look::Hovered, 'a'}, {Look::Pressed, 'c'}, {Look::Disabled, 'e'}};
    const Value values[] = {Value::None, Value::Checked, Value::Inactive};
    for (const auto& [look, letter] : looks)
        for (int i = 0; i < 3; ++i)
            out.push_back({QStringLiteral("chk_Lumetra_CheckBox"),
                           QString(QChar::fromLatin1(letter)) + QString::number(i + 1), box(look, values[i])});
}

}  // namespace lumetra::skin
