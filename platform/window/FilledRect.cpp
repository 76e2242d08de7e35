// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PartData.h"

namespace win {

// The colour is kept as a widget property, so colour() returns it exactly as given, system-colour
// flag included, rather than the resolved RGB. autoFillBackground makes Qt paint the Window role
// set here.
FilledRect::FilledRect(Part& parent, OleColor colour)
    : Part(std::make_unique<PartData>(new QWidget(parentWidget(parent)))) {
    QWidget* w = data().widget;
    w->setAutoFillBackground(true);
    w->setProperty("win.colour", colour);
    setPaletteColour(w, QPalette::Window, colour);
    w->show();
}

FilledRect::~FilledRect() = default;

OleColor FilledRect::colour() const { return data().widget->property("win.colour").toUInt(); }

void FilledRect::setColour(OleColor colour) {
    // An unchanged colour returns before the palette is touched.
    if (this->colour() == colour) return;
    data().widget->setProperty("win.colour", colour);
    setPaletteColour(data().widget, QPalette::Window, colour);
}

}  // namespace win
