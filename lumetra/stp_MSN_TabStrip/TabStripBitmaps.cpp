// SPDX-License-Identifier: MIT
// The tab strip's two tab pictures: "on" (199 x 33) and "off" (185 x 31), each a tab with rounded
// top corners on a transparent background, shading down into the description band below.

#include "lumetra/bitmaps/Skin.h"

namespace lumetra::skin {
namespace {

constexpr Rgb kBand{171, 200, 209};

QImage tab(int width, int height, Rgb top, Rgb border) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    constexpr int radius = 5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = std::min(x, width - 1 - x);
            // Outside a rounded top corner stays transparent.
            if (y < radius && dx < radius) {
                const int cx = radius - dx, cy = radius - y;
                if (cx * cx + cy * cy > radius * radius) continue;
                if (cx * cx + cy * cy > (radius - 1) * (radius - 1)) {
                    put(image, x, y, border);
                    continue;
                }
            }
            const bool edge = y == 0 || dx == 0;
            put(image, x, y, edge ? border : ramp(top, kBand, y - 1, height - 1));
        }
    }
    return image;
}

}  // namespace

void drawTabStripBitmaps(BitmapSet& out) {
    const QString owner = QStringLiteral("stp_MSN_TabStrip");
    out.push_back({owner, "img_on", tab(199, 33, {239, 255, 255}, {96, 128, 148})});
    out.push_back({owner, "img_off", tab(185, 31, {214, 222, 224}, {140, 156, 166})});
}

}  // namespace lumetra::skin
