// SPDX-License-Identifier: MIT
// The six 16 x 15 palette pictures that registration publishes for development tools, one small
// drawing of each control in the library's own colours.

#include "lumetra/bitmaps/Skin.h"

#include <QPainter>

namespace lumetra::skin {
namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 15;

QColor qc(Rgb c) { return QColor(c.r, c.g, c.b); }

// Each icon starts from a canvas filled with kBackground. Antialiasing is off, so lines and points
// land on whole pixels in exactly the given colours.
template <typename Draw>
QImage icon(Draw draw) {
    QImage image = canvas(kWidth, kHeight);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    draw(painter);
    return image;
}

// The rectangle is filled first and then outlined. Shrinking it by one keeps the unantialiased
// outline inside r: QRect(1, 3, 9, 9) is outlined over x 1..9 and y 3..11.
void frameRect(QPainter& p, QRect r, Rgb outline, Rgb fill) {
    p.fillRect(r, qc(fill));
    p.setPen(qc(outline));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

// This appends six bitmaps under owner "toolbox", with ids 30000 to 30005 in the order the
// comments name them.
void drawToolboxBitmaps(BitmapSet& out) {
    const QString owner = QStringLiteral("toolbox");
    const Rgb blue{0, 60, 116}, green{33, 161, 33}, caption{54, 107, 220}, grey{192, 192, 192};

    // The tick runs from (3,7) down to (4,9) and up to (8,5). The black four-pixel bar at x 11..14
    // sits to the right of the box.
    out.push_back({owner, "30000", icon([&](QPainter& p) {  // check box
                       frameRect(p, QRect(1, 3, 9, 9), {28, 81, 128}, {236, 236, 232});
                       p.setPen(qc(green));
                       p.drawLine(3, 7, 4, 9);
                       p.drawLine(4, 9, 8, 5);
                       p.fillRect(11, 7, 4, 1, qc({0, 0, 0}));
                   })});
    // The top edge breaks between x 3 and x 8, where the caption block (x 3..7, rows 3..4) sits.
    out.push_back({owner, "30001", icon([&](QPainter& p) {  // group frame
                       p.setPen(qc(grey));
                       p.drawLine(1, 4, 2, 4);
                       p.drawLine(9, 4, 14, 4);
                       p.drawLine(0, 5, 0, 13);
                       p.drawLine(15, 5, 15, 13);
                       p.drawLine(1, 14, 14, 14);
                       p.fillRect(3, 3, 5, 2, qc(caption));
                   })});
    out.push_back({owner, "30002", icon([&](QPainter& p) {  // text box
                       frameRect(p, QRect(0, 3, 16, 9), {127, 157, 185}, {255, 255, 255});
                       p.setPen(qc({0, 0, 0}));
                       p.drawLine(3, 5, 3, 9);
                       p.drawLine(2, 5, 4, 5);
                       p.drawLine(2, 9, 4, 9);
                   })});
    // A 14 x 4 blue bar fills rows 1..4 inside the outline, with a small red block near its right
    // end.
    out.push_back({owner, "30003", icon([&](QPainter& p) {  // window frame
                       frameRect(p, QRect(0, 0, 16, 15), {0, 19, 140}, {236, 233, 216});
                       p.fillRect(1, 1, 14, 4, qc({0, 103, 244}));
                       p.fillRect(11, 2, 3, 2, qc({219, 64, 25}));
                   })});
    // The front tab (x 1..7) is drawn over the body, and the 6-pixel fill at row 5 erases their
    // shared border so they join. The darker tab at x 8..13 sits behind.
    out.push_back({owner, "30004", icon([&](QPainter& p) {  // tab strip
                       frameRect(p, QRect(0, 5, 16, 10), {96, 128, 148}, {239, 255, 255});
                       frameRect(p, QRect(1, 1, 7, 5), {96, 128, 148}, {239, 255, 255});
                       frameRect(p, QRect(8, 2, 6, 4), {140, 156, 166}, {171, 200, 209});
                       p.fillRect(1, 5, 6, 1, qc({239, 255, 255}));
                   })});
    // Rows 9..10 get a darker band, and the four corner points are repainted in the background
    // colour to round the corners.
    out.push_back({owner, "30005", icon([&](QPainter& p) {  // push button
                       frameRect(p, QRect(0, 3, 16, 9), blue, {245, 245, 240});
                       p.fillRect(1, 9, 14, 2, qc({226, 223, 214}));
                       p.setPen(qc({236, 233, 216}));
                       p.drawPoint(0, 3);
                       p.drawPoint(15, 3);
                       p.drawPoint(0, 11);
                       p.drawPoint(15, 11);
                       p.fillRect(5, 7, 6, 1, qc({0, 0, 0}));
                   })});
}

}  // namespace lumetra::skin
