// SPDX-License-Identifier: MIT
#pragma once
// The window layer's own view of a picture: the decoded image and its screen copy.

#include "platform/window/Picture.h"

#include <QImage>
#include <QPixmap>

namespace win {

struct Picture::Data {
    QImage image;
    mutable QPixmap pixmap;  // made at first paint: pictures may be decoded before any screen exists

    const QPixmap& screenCopy() const {
        if (pixmap.isNull()) pixmap = QPixmap::fromImage(image);
        return pixmap;
    }
};

}  // namespace win
