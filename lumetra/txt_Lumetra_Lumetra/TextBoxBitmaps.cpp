// SPDX-License-Identifier: MIT
// The text box's six border bitmaps: a square 1-pixel outline around a flat inside, cut into the
// left end (outline column and four inside columns), the middle and the right end (one inside
// column and the outline column).

#include "lumetra/bitmaps/Skin.h"

namespace lumetra::skin {
namespace {

constexpr int kHeight = 21;

QImage border(int width, Rgb outline, Rgb inside, bool leftOutline, bool rightOutline) {
    QImage image = canvas(width, kHeight);
    paint(image, [&](int x, int y) {
        const bool edge = y == 0 || y == kHeight - 1 || (leftOutline && x == 0) || (rightOutline && x == width - 1);
        return edge ? outline : inside;
    });
    return image;
}

}  // namespace

void drawTextBoxBitmaps(BitmapSet& out) {
    struct Set {
        char letter;
        int middleWidth;
        Rgb outline;
        Rgb inside;
    };
    const Set sets[] = {{'d', 36, {127, 157, 185}, {255, 255, 255}}, {'a', 29, {201, 199, 186}, {245, 244, 234}}};
    const QString owner = QStringLiteral("txt_Lumetra_Lumetra");
    for (const Set& set : sets) {
        const QString prefix(QChar::fromLatin1(set.letter));
        out.push_back({owner, prefix + '1', border(5, set.outline, set.inside, true, false)});
        out.push_back({owner, prefix + '2', border(set.middleWidth, set.outline, set.inside, false, false)});
        out.push_back({owner, prefix + '3', border(2, set.outline, set.inside, false, true)});
    }
}

}  // namespace lumetra::skin
