// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/Input.h"
#include "platform/window/internal/PartData.h"

namespace win {

namespace {

class OverlayWidget : public QWidget {
public:
    // Mouse tracking delivers moves with no button held, so onMouseMove also reports plain
    // hovering.
    OverlayWidget(QWidget* parent, InputOverlay* owner) : QWidget(parent), m_owner(owner) { setMouseTracking(true); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed = true;
        if (m_owner->onMouseDown) m_owner->onMouseDown(input::mouseEventOf(*event, input::buttonOf(event->button())));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_owner->onMouseMove) m_owner->onMouseMove(input::mouseEventOf(*event, input::buttonsOf(event->buttons())));
    }
    // A click needs a press on this widget and a release inside its rectangle; dragging out before
    // letting go still sends onMouseUp but no onClick.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (m_owner->onMouseUp) m_owner->onMouseUp(input::mouseEventOf(*event, input::buttonOf(event->button())));
        if (click && m_owner->onClick) m_owner->onClick();
    }
    // Clearing m_pressed makes the release that ends a double click send onMouseUp without a
    // second onClick.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        m_pressed = false;
        if (m_owner->onDblClick) m_owner->onDblClick(input::mouseEventOf(*event, input::buttonOf(event->button())));
    }

private:
    InputOverlay* m_owner;
    bool m_pressed = false;
};

}  // namespace

InputOverlay::InputOverlay(Part& parent)
    : Part(std::make_unique<PartData>(new OverlayWidget(parentWidget(parent), this))) {
    // Raising after showing puts the overlay above siblings created before it, so mouse events
    // over them reach it first.
    data().widget->show();
    data().widget->raise();
}

InputOverlay::~InputOverlay() = default;

}  // namespace win
