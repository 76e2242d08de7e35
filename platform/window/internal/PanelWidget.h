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
    // Every handler below reaches the owner's callbacks through this pointer without a null check,
    // so the owner must be non-null and must outlive the widget; any callback left empty is
    // skipped.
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
        // A focus loss while Space is held reports SpaceAbandoned before onFocusOut, so the owner
        // never gets a SpaceUp for a press the panel no longer has the focus for.
        abandonSpace();
        if (m_owner->onFocusOut) m_owner->onFocusOut();
    }
    void changeEvent(QEvent* event) override {
        // Being disabled while Space is held ends the press in the same way; the base call keeps
        // Qt's own handling of the change.
        if (event->type() == QEvent::EnabledChange && !isEnabled()) abandonSpace();
        QWidget::changeEvent(event);
    }
    // Order matters: KeyDown gets the key code and shift mask, then KeyPress gets the typed
    // character only when there is one (for 'a', KeyDown gets 65 and KeyPress gets 97), and the
    // button keys come last so that they see what the two handlers did.
    void keyPressEvent(QKeyEvent* event) override {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyDown) m_owner->onKeyDown(code, shift);
        std::int16_t ascii = static_cast<std::int16_t>(input::keyAsciiOf(*event));
        if (ascii >= 0 && m_owner->onKeyPress) m_owner->onKeyPress(ascii);
        // Accepting keeps the key from travelling on to the parent widget.
        event->accept();
        buttonKeyPressed(*event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyUp) m_owner->onKeyUp(code, shift);
        event->accept();
        // Only a real release of Space that follows a recorded SpaceDown becomes SpaceUp;
        // auto-repeat releases come while the key is still held, and a press already abandoned has
        // cleared m_spaceDown.
        if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !m_spaceDown) return;
        m_spaceDown = false;
        if (m_owner->onButtonKey && isEnabled()) m_owner->onButtonKey(Panel::ButtonKey::SpaceUp);
    }

    Panel* m_owner;

private:
    // Turns a press into a button key only when it is the first of a hold (not auto-repeat) and
    // Alt, Control and Meta are all up (Shift is allowed); Space is reported once per hold, Return
    // and Enter once per press.
    void buttonKeyPressed(const QKeyEvent& event) {
        // The key handlers above may have disabled the panel or moved the focus away.
        if (!m_owner->onButtonKey || event.isAutoRepeat() || !isEnabled() || !hasFocus()) return;
        if (event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return;
        if (event.key() == Qt::Key_Space && !m_spaceDown) {
            m_spaceDown = true;
            m_owner->onButtonKey(Panel::ButtonKey::SpaceDown);
        } else if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
            m_owner->onButtonKey(Panel::ButtonKey::Enter);
        }
    }
    // Calling this again does nothing, because the flag is cleared before the owner is told.
    void abandonSpace() {
        if (!m_spaceDown) return;
        m_spaceDown = false;
        if (m_owner->onButtonKey) m_owner->onButtonKey(Panel::ButtonKey::SpaceAbandoned);
    }

    // True from a reported SpaceDown until SpaceUp or SpaceAbandoned.
    bool m_spaceDown = false;
};

}  // namespace win
