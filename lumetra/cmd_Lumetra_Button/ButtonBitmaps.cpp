// SPDX-License-Identifier: MIT
// The button's fifteen face bitmaps. Each look is drawn as one whole face and cut into its left
// end (7 wide), middle (the same in every column, stretched by the control) and right end (8).

#include "lumetra/bitmaps/Skin.h"

#include <array>

namespace lumetra::skin {
namespace {

constexpr int kHeight = 21;
constexpr int kLeftWidth = 7;
constexpr int kRightWidth = 8;

constexpr Rgb kOutline{0, 60, 116};
constexpr Rgb kDisabledOutline{201, 199, 186};

enum class Look { Normal, Hovered, Pressed, Focused, Disabled };

// Rows 1 to 19 of the face without rims.
Rgb faceRow(Look look, int y) {
    switch (look) {
        case Look::Disabled:
            return {245, 244, 234};
        case Look::Pressed:
            if (y == 1) return {209, 204, 193};
            if (y == 2) return {220, 216, 207};
            if (y <= 16) return ramp({229, 228, 221}, {224, 224, 215}, y - 3, 14);
            if (y == 17) return {226, 226, 218};
            if (y == 18) return {234, 233, 227};
            return {242, 241, 238};
        default:
            if (y <= 16) return ramp({255, 255, 255}, {240, 240, 234}, y - 1, 16);
            if (y == 17) return {236, 235, 230};
            if (y == 18) return {226, 223, 214};
            return {214, 208, 197};
    }
}

// A 2-pixel rim inside the outline: two top rows, two bottom rows and a ramp down the sides.
struct Rim {
    std::array<Rgb, 2> top;
    std::array<Rgb, 2> bottom;
    Rgb sideTop;
    Rgb sideBottom;
};

constexpr Rim kHoverRim{
    {{{255, 240, 207}, {253, 216, 137}}}, {{{248, 179, 48}, {229, 151, 0}}}, {254, 223, 154}, {249, 180, 53}};
constexpr Rim kFocusRim{
    {{{206, 231, 255}, {188, 212, 246}}}, {{{137, 173, 228}, {105, 130, 238}}}, {186, 211, 245}, {137, 173, 228}};

const Rim* rimOf(Look look) {
    if (look == Look::Hovered) return &kHoverRim;
    if (look == Look::Focused) return &kFocusRim;
    return nullptr;
}

// Corner pixel, then the outline pixels one and two steps away from it. The blue outline has
// measured blends; the grey one is blended by the same proportions.
std::array<Rgb, 3> cornerBlend(Rgb outline) {
    if (outline.r == kOutline.r && outline.g == kOutline.g && outline.b == kOutline.b)
        return {{{227, 220, 203}, {104, 136, 160}, {34, 84, 130}}};
    return {mix(outline, kBackground, 0.92), mix(outline, kBackground, 0.44), mix(outline, kBackground, 0.14)};
}

QImage face(Look look, int middleWidth) {
    const int width = kLeftWidth + middleWidth + kRightWidth;
    const Rgb outline = look == Look::Disabled ? kDisabledOutline : kOutline;
    const Rim* rim = rimOf(look);
    const auto corner = cornerBlend(outline);
    const int right = width - 1;
    const int bottom = kHeight - 1;

    QImage image = canvas(width, kHeight);
    paint(image, [&](int x, int y) -> Rgb {
        const int dx = std::min(x, right - x);
        const int dy = std::min(y, bottom - y);
        if (dx == 0 || dy == 0) {
            if (dx + dy <= 2) return corner[dx + dy];
            return outline;
        }
        if (rim) {
            if (y <= 2) return rim->top[y - 1];
            if (y >= bottom - 2) return rim->bottom[y - (bottom - 2)];
            if (dx <= 2) return ramp(rim->sideTop, rim->sideBottom, y - 3, bottom - 5);
        }
        const Rgb inside = faceRow(look, y);
        // The pixel diagonally inside each corner softens the rounding.
        if (dx == 1 && dy == 1) return mix(inside, outline, 0.35);
        return inside;
    });
    return image;
}

}  // namespace

void drawButtonBitmaps(BitmapSet& out) {
    struct Set {
        Look look;
        char letter;
        int middleWidth;
    };
    const Set sets[] = {{Look::Normal, 'd', 7},
                        {Look::Hovered, 'h', 8},
                        {Look::Pressed, 'c', 8},
                        {Look::Focused, 'f', 12},
                        {Look::Disabled, 'e', 11}};
    for (const Set& set : sets) {
        const QImage whole = face(set.look, set.middleWidth);
        const QString owner = QStringLiteral("cmd_Lumetra_Button");
        const QString prefix(QChar::fromLatin1(set.letter));
        out.push_back({owner, prefix + '1', whole.copy(0, 0, kLeftWidth, kHeight)});
        out.push_back({owner, prefix + '2', whole.copy(kLeftWidth, 0, set.middleWidth, kHeight)});
        out.push_back({owner, prefix + '3', whole.copy(kLeftWidth + set.middleWidth, 0, kRightWidth, kHeight)});
    }
}

}  // namespace lumetra::skin
