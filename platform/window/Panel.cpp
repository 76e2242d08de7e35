// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PanelWidget.h"
#include "platform/window/internal/PartData.h"

namespace win {

namespace {

std::unique_ptr<PartData> makePanel(QWidget* parent, Panel* owner, Panel::Focus focus) {
    auto* widget = new PanelWidget(parent, owner);
    // Focus::Takes gives StrongFocus, so both Tab and a click focus the panel; otherwise it never
    // takes keyboard focus.
    widget->setFocusPolicy(focus == Panel::Focus::Takes ? Qt::StrongFocus : Qt::NoFocus);
    return std::make_unique<PartData>(widget);
}

}  // namespace

// A panel with no parent is left hidden here; showing it is up to its caller.
Panel::Panel(Focus focus) : Part(makePanel(nullptr, this, focus)) {}

Panel::Panel(Part& parent, Focus focus) : Part(makePanel(parentWidget(parent), this, focus)) { data().widget->show(); }

Panel::Panel(std::unique_ptr<PartData> data) : Part(std::move(data)) {}

Panel::~Panel() = default;

void Panel::setBackColor(OleColor colour) {
    auto* widget = as<PanelWidget>(*this);
    // hasBackColor tells a colour never set from one set to 0, so a first call with 0 still
    // applies.
    if (widget->hasBackColor && widget->backColor == colour) return;
    widget->hasBackColor = true;
    widget->backColor = colour;
    // Without auto fill the Window colour in the palette is not painted behind the panel.
    widget->setAutoFillBackground(true);
    setPaletteColour(widget, QPalette::Window, colour);
}

OleColor Panel::backColor() const { return as<PanelWidget>(*this)->backColor; }

bool Panel::hasFocus() const { return data().widget && data().widget->hasFocus(); }

void Panel::setFocus() {
    if (data().widget) data().widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace win
