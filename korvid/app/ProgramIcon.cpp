// SPDX-License-Identifier: MIT
#include "korvid/app/ProgramIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace korvid {

namespace {

const QColor kTile(0x1f, 0x5f, 0x78);
const QColor kTileEdge(0x16, 0x46, 0x59);
const QColor kChip(0x24, 0x26, 0x2b);
const QColor kPin(0xc9, 0xcd, 0xd3);
const QColor kArrow(0xf2, 0x9b, 0x2c);
const QColor kDot(0x6d, 0x72, 0x7c);

}  // namespace

QImage drawProgramIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The image starts transparent so the corners outside the rounded tile stay see-through at
    // every size.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The design is laid out on a 256-unit square.
    painter.scale(size / 256.0, size / 256.0);

    painter.setPen(QPen(kTileEdge, 6));
    painter.setBrush(kTile);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // All pins share one pitch, the chip's 124 units divided by the pin count. With 5 pins the
    // pitch is 24.8 and each pin is 11.16 wide; below 32 pixels 3 pins give a pitch of 41.33 and
    // pins 22.73 wide.
    const QRectF chip(66, 96, 124, 124);
    const bool small = size < 32;
    const int pins = small ? 3 : 5;
    const double pitch = chip.width() / pins;
    const double pinWidth = pitch * (small ? 0.55 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPin);
    for (int i = 0; i < pins; ++i) {
        // Centres each pin in its pitch slot; for i = 0 with 5 pins the offset is (24.8 - 11.16) /
        // 2 = 6.82, and the same offset serves the left, right and bottom rows.
        const double offset = pitch * i + (pitch - pinWidth) / 2;
        painter.drawRect(QRectF(chip.left() - 20, chip.top() + offset, 20, pinWidth));
        painter.drawRect(QRectF(chip.right(), chip.top() + offset, 20, pinWidth));
        painter.drawRect(QRectF(chip.left() + offset, chip.bottom(), pinWidth, 20));
    }
    painter.setBrush(kChip);
    painter.drawRoundedRect(chip, 10, 10);
    // The small corner dot is left out below 32 pixels, where it would blur into the chip.
    if (!small) {
        painter.setBrush(kDot);
        painter.drawEllipse(QPointF(chip.left() + 22, chip.bottom() - 22), 9, 9);
    }

    // The arrow comes from above and ends on the chip: firmware going in.
    QPainterPath arrow;
    arrow.moveTo(110, 28);
    arrow.lineTo(146, 28);
    arrow.lineTo(146, 104);
    arrow.lineTo(178, 104);
    arrow.lineTo(128, 164);
    arrow.lineTo(78, 104);
    arrow.lineTo(110, 104);
    arrow.closeSubpath();
    // The arrow is drawn last with a chip-coloured outline, 10 units thick at small sizes instead
    // of 6, so it lies over the chip's top from y 96 down to its tip at 164.
    painter.setPen(QPen(kChip, small ? 10 : 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kArrow);
    painter.drawPath(arrow);
    painter.end();
    return image;
}

QIcon programIcon() {
    QIcon icon;
    // Each size is drawn on its own rather than scaled from one image, so the sizes below 32 get
    // the three-pin layout.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(drawProgramIcon(size)));
    return icon;
}

}  // namespace korvid
