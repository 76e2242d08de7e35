// SPDX-License-Identifier: MIT
// The window frame's twenty bitmaps: the caption bar (left end, stretched middle, right end with
// the close button) and the left, right and bottom edges, once active and once inactive, plus
// the close button under the cursor (h1) and pressed (c1), and r3's own picture at creation.

#include "lumetra/bitmaps/Skin.h"

#include <array>
#include <cstdlib>

namespace lumetra::skin {
namespace {

constexpr int kBarHeight = 20;
using Bands = std::array<Rgb, kBarHeight>;

Bands activeBands() {
    Bands rows{};
    rows[0] = {93, 179, 255};
    rows[1] = {25, 131, 254};
    rows[2] = {3, 115, 254};
    for (int y = 3; y <= 12; ++y) rows[y] = ramp({0, 103, 244}, {0, 100, 235}, y - 3, 10);
    const Rgb lightening[] = {{0, 107, 248}, {2, 112, 253}, {6, 115, 254}, {7, 118, 255}, {10, 120, 255}};
    for (int i = 0; i < 5; ++i) rows[13 + i] = lightening[i];
    rows[18] = {0, 107, 253};
    rows[19] = {1, 74, 223};
    return rows;
}

Bands inactiveBands() {
    Bands rows{};
    rows[0] = {159, 186, 235};
    rows[1] = {134, 172, 232};
    for (int y = 2; y <= 12; ++y) rows[y] = {122, 153, 224};
    for (int y = 13; y <= 17; ++y) rows[y] = ramp({123, 156, 226}, {129, 167, 232}, y - 13, 5);
    rows[18] = {125, 154, 227};
    rows[19] = {121, 147, 222};
    return rows;
}

enum class Corner { None, TopLeft, TopRight };

// A caption piece: the bands in every column, the outer top corner rounded into the background.
QImage captionPiece(const Bands& rows, int width, Corner corner) {
    QImage image = canvas(width, kBarHeight);
    paint(image, [&](int x, int y) -> Rgb {
        const int dx = corner == Corner::TopLeft ? x : width - 1 - x;
        if (corner != Corner::None && dx + y <= 2 && dx <= 1 && y <= 1) {
            const double toBackground = dx + y == 0 ? 0.85 : 0.45;
            return mix(rows[y], kBackground, toBackground);
        }
        return rows[y];
    });
    return image;
}

struct CloseButton {
    Rgb faceTop;
    Rgb faceBottom;
    Rgb outline;
    Rgb cross;
};

// The 13 x 13 close button at x 28 to 40, y 4 to 16 of a right-hand caption piece.
void drawCloseButton(QImage& piece, const CloseButton& look) {
    constexpr int left = 28, top = 4, size = 13;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const int x = left + i, y = top + j;
            const bool rim = i == 0 || j == 0 || i == size - 1 || j == size - 1;
            const bool corner = (i == 0 || i == size - 1) && (j == 0 || j == size - 1);
            if (corner) {
                put(piece, x, y, mix(look.outline, at(piece, x, y), 0.6));
            } else if (rim) {
                put(piece, x, y, look.outline);
            } else {
                // Face coordinates 0..10; two 2-pixel diagonal strokes through the middle.
                const int fi = i - 1, fj = j - 1;
                const bool inStroke = fi >= 2 && fi <= 8 && fj >= 2 && fj <= 8;
                const bool cross = inStroke && (fi - fj == 0 || fi - fj == 1 || fi + fj == 9 || fi + fj == 10);
                put(piece, x, y, cross ? look.cross : ramp(look.faceTop, look.faceBottom, fj, size - 2));
            }
        }
    }
}

enum class Side { Left, Right };

// A vertical edge, columns given from the outside in.
QImage verticalEdge(int height, std::array<Rgb, 3> outsideIn, Side side) {
    QImage image = canvas(3, height);
    paint(image, [&](int x, int) { return outsideIn[side == Side::Left ? x : 2 - x]; });
    return image;
}

// A bottom piece: rows from the top down; a corner piece joins the side edge over the columns
// nearer to that side than to the bottom.
QImage bottomPiece(int width, std::array<Rgb, 3> topDown, const std::array<Rgb, 3>* sideOutsideIn, Side side) {
    QImage image = canvas(width, 3);
    paint(image, [&](int x, int y) {
        const int fromBottom = 2 - y;
        const int fromSide = side == Side::Left ? x : width - 1 - x;
        if (sideOutsideIn && fromSide < fromBottom) return (*sideOutsideIn)[fromSide];
        return topDown[y];
    });
    return image;
}

}  // namespace

void drawFormBitmaps(BitmapSet& out) {
    const QString owner = QStringLiteral("ctl_Lumetra_Form");
    const Bands active = activeBands();
    const Bands inactive = inactiveBands();

    const CloseButton normal{{243, 182, 167}, {219, 64, 25}, {255, 255, 255}, {255, 255, 255}};
    const CloseButton hover{{255, 191, 183}, {251, 82, 63}, {255, 255, 255}, {255, 255, 255}};
    const CloseButton pressed{{109, 35, 16}, {161, 51, 23}, {255, 255, 255}, {226, 157, 137}};
    const CloseButton dimmed{{181, 159, 192}, {172, 107, 126}, {187, 199, 237}, {255, 255, 255}};

    auto rightPiece = [&](const Bands& rows, const CloseButton& button) {
        QImage piece = captionPiece(rows, 46, Corner::TopRight);
        drawCloseButton(piece, button);
        return piece;
    };

    const std::array<Rgb, 3> activeLeft{{{7, 52, 218}, {22, 106, 238}, {8, 85, 221}}};
    const std::array<Rgb, 3> activeRight{{{0, 59, 218}, {0, 33, 169}, {0, 19, 140}}};
    const std::array<Rgb, 3> activeBottom{{{0, 72, 241}, {0, 30, 160}, {0, 19, 140}}};
    const std::array<Rgb, 3> inactiveLeft{{{116, 128, 220}, {117, 140, 221}, {117, 140, 220}}};
    const std::array<Rgb, 3> inactiveRight{{{117, 135, 221}, {109, 116, 205}, {79, 83, 188}}};
    const std::array<Rgb, 3> inactiveBottom{{{117, 134, 220}, {109, 116, 205}, {79, 83, 188}}};

    out.push_back({owner, "al1", captionPiece(active, 54, Corner::TopLeft)});
    out.push_back({owner, "am1", captionPiece(active, 6, Corner::None)});
    out.push_back({owner, "ar1", rightPiece(active, normal)});
    out.push_back({owner, "al2", verticalEdge(38, activeLeft, Side::Left)});
    out.push_back({owner, "ar2", verticalEdge(61, activeRight, Side::Right)});
    out.push_back({owner, "al3", bottomPiece(18, activeBottom, &activeLeft, Side::Left)});
    out.push_back({owner, "am3", bottomPiece(9, activeBottom, nullptr, Side::Left)});
    out.push_back({owner, "ar3", bottomPiece(24, activeBottom, &activeRight, Side::Right)});

    out.push_back({owner, "dl1", captionPiece(inactive, 54, Corner::TopLeft)});
    out.push_back({owner, "dm1", captionPiece(inactive, 14, Corner::None)});
    out.push_back({owner, "dr1", rightPiece(inactive, dimmed)});
    out.push_back({owner, "dl2", verticalEdge(22, inactiveLeft, Side::Left)});
    out.push_back({owner, "dr2", verticalEdge(13, inactiveRight, Side::Right)});
    out.push_back({owner, "dl3", bottomPiece(18, inactiveBottom, &inactiveLeft, Side::Left)});
    out.push_back({owner, "dm3", bottomPiece(72, inactiveBottom, nullptr, Side::Left)});
    out.push_back({owner, "dr3", bottomPiece(24, inactiveBottom, &inactiveRight, Side::Right)});

    out.push_back({owner, "h1", rightPiece(active, hover)});
    out.push_back({owner, "c1", rightPiece(active, pressed)});
    // r3 at creation: the bottom edge without its corner, replaced by the first tick.
    out.push_back({owner, "r3", bottomPiece(24, activeBottom, nullptr, Side::Right)});
}

}  // namespace lumetra::skin
