// SPDX-License-Identifier: MIT
#pragma once

#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace win {

struct PartData {
    explicit PartData(QWidget* w);
    QPointer<QWidget> widget;
    Handle handle = 0;
};

// The part's widget as its own class; the part never outlives the use of it.
template <class W>
W* as(const Part& part) {
    return static_cast<W*>(part.data().widget.data());
}

inline QWidget* parentWidget(Part& parent) { return parent.data().widget.data(); }

inline void setPaletteColour(QWidget* widget, QPalette::ColorRole role, OleColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, qt::toQColor(colour));
    widget->setPalette(palette);
}

}  // namespace win
