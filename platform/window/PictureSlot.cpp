// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/Input.h"
#include "platform/window/internal/PartData.h"
#include "platform/window/internal/PictureData.h"

#include <QPainter>

namespace win {

namespace {

class SlotWidget : public QWidget {
public:
    SlotWidget(QWidget* parent, PictureSlot* owner, Stretch stretch, PictureSlot::Sizing sizing)
        : QWidget(parent), m_owner(owner), m_stretch(stretch), m_sizing(sizing) {}

    // Assigning the picture already shown is a no-op: first by pointer, then by handle, which
    // compares two pictures without touching their pixels. With FollowsPicture the slot takes the
    // new picture's size. A null picture keeps the current size and paints nothing.
    void setPicture(PictureRef picture) {
        if (picture == m_picture) return;
        if (picture && m_picture && picture->handle() == m_picture->handle()) return;
        m_picture = std::move(picture);
        if (m_sizing == PictureSlot::Sizing::FollowsPicture && m_picture) {
            const Size s = m_picture->size();
            resize(s.width, s.height);
        }
        update();
    }

    // Public so that PictureSlot::picture can return a reference to it rather than a copy of the
    // shared pointer.
    PictureRef m_picture;

protected:
    // ToSlot scales the screen copy to the whole widget; otherwise it is drawn at its own size
    // from the top-left corner and clipped by the widget.
    void paintEvent(QPaintEvent*) override {
        if (!m_picture) return;
        QPainter painter(this);
        const QPixmap& pixmap = m_picture->data().screenCopy();
        if (m_stretch == Stretch::ToSlot)
            painter.drawPixmap(rect(), pixmap);
        else
            painter.drawPixmap(0, 0, pixmap);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Remembered so that only a release that follows a press on this widget can count as a
        // click.
        m_pressed = true;
        if (m_owner->onMouseDown) m_owner->onMouseDown(input::mouseEventOf(*event, input::buttonOf(event->button())));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt delivers the release to the widget that got the press even when the cursor has left
        // it, so a release outside the rectangle cancels the click.
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (click && m_owner->onClick) m_owner->onClick();
    }

private:
    PictureSlot* m_owner;
    Stretch m_stretch;
    PictureSlot::Sizing m_sizing;
    bool m_pressed = false;
};

}  // namespace

PictureSlot::PictureSlot(Part& parent, Stretch stretch, Sizing sizing)
    : Part(std::make_unique<PartData>(new SlotWidget(parentWidget(parent), this, stretch, sizing))) {
    data().widget->show();
}

PictureSlot::~PictureSlot() = default;

// Reads the pointer held by the widget, so it always matches the picture being painted.
const PictureRef& PictureSlot::picture() const noexcept { return as<SlotWidget>(*this)->m_picture; }

void PictureSlot::setPicture(PictureRef picture) { as<SlotWidget>(*this)->setPicture(std::move(picture)); }

}  // namespace win
