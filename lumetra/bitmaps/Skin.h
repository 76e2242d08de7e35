// SPDX-License-Identifier: MIT
#pragma once
// Drawing helpers of the bitmap generator. Only the generator links this; the library sees the
// finished PNGs through StoredBitmaps.h.

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace lumetra::skin {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// The skinned look's background, behind rounded corners and transparent parts.
inline constexpr Rgb kBackground{236, 233, 216};

// Linear blend, t = 0 gives a, t = 1 gives b; channels round to the nearest integer.
Rgb mix(Rgb a, Rgb b, double t);

// The colour at step i of n evenly spaced steps from first to last (n >= 1).
Rgb ramp(Rgb first, Rgb last, int i, int n);

QImage canvas(int width, int height, Rgb fill = kBackground);
void put(QImage& image, int x, int y, Rgb colour);
Rgb at(const QImage& image, int x, int y);

// Fills every pixel with colourAt(x, y).
void paint(QImage& image, const std::function<Rgb(int x, int y)>& colourAt);

struct Bitmap {
    QString owner;  // class name, or "toolbox"
    QString name;   // slot name in the control ("d1", "al1", ...) or the toolbox resource id
    QImage image;
};

using BitmapSet = std::vector<Bitmap>;

// One function per control; each draws its stored bitmaps from the descriptions of its look.
void drawButtonBitmaps(BitmapSet& out);
void drawTextBoxBitmaps(BitmapSet& out);
void drawCheckBoxBitmaps(BitmapSet& out);
void drawFormBitmaps(BitmapSet& out);
void drawTabStripBitmaps(BitmapSet& out);
void drawToolboxBitmaps(BitmapSet& out);

}  // namespace lumetra::skin
