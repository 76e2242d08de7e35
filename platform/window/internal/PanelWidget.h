// SPDX-License-Identifier: MIT
#pragma once

#include "platform/window/Parts.h"
#include "platform/window/internal/Input.h"

#include <QKeyEvent>
#include <QWidget>

namespace win {

// A panel's widget; the printable surface builds on it.
class PanelWidget : public QWidget {
public:
    PanelWidget(QWidget* parent, Panel* owner) : QWidget(parent), m_owner(owner) {}

    OleColor backColor = 0;
    bool hasBackColor = false;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (m_owner->onResize) m_owner->onResize();
    }
    void showEvent(QShowEvent*) override {
        if (m_owner->onShow) m_owner->onShow();
    }
    void focusInEvent(QFocusEvent*) override {
        if (m_owner->onFocusIn) m_owner->onFocusIn();
    }
    void focusOutEvent(QFocusEvent*) override {
        if (m_owner->onFocusOut) m_owner->onFocusOut();
    }
    void keyPressEvent(QKeyEvent* event) override {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyDown) m_owner->onKeyDown(code, shift);
        std::int16_t ascii = static_cast<std::int16_t>(input::keyAsciiOf(*event));
        if (ascii >= 0 && m_owner->onKeyPress) m_owner->onKeyPress(ascii);
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyUp) m_owner->onKeyUp(code, shift);
        event->accept();
    }

    Panel* m_owner;
};

}  // namespace win
