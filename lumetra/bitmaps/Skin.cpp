// SPDX-License-Identifier: MIT
#include "lumetra/bitmaps/Skin.h"

#include <cmath>

namespace lumetra::skin {

Rgb mix(Rgb a, Rgb b, double t) {
    // std::lround rounds halves away from zero: mixing 0 and 255 at t = 0.5 gives 127.5, which
    // becomes 128.
    auto channel = [t](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

Rgb ramp(Rgb first, Rgb last, int i, int n) {
    // With n <= 1 the result is first, which avoids dividing by zero. Otherwise step 0 gives first
    // and step n - 1 gives last; for n = 21, i = 10 gives t = 0.5.
    return n <= 1 ? first : mix(first, last, static_cast<double>(i) / (n - 1));
}

QImage canvas(int width, int height, Rgb fill) {
    // RGB32 has no alpha, so every pixel is opaque.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(fill.r, fill.g, fill.b));
    return image;
}

void put(QImage& image, int x, int y, Rgb colour) { image.setPixel(x, y, qRgb(colour.r, colour.g, colour.b)); }

Rgb at(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// Goes row by row and calls colourAt once for each pixel.
void paint(QImage& image, const std::function<Rgb(int x, int y)>& colourAt) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) put(image, x, y, colourAt(x, y));
}

}  // namespace lumetra::skin
