// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/Input.h"
#include "platform/window/internal/PartData.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QProxyStyle>

namespace win {

namespace {

// Shows a chosen character in place of each typed one.
class MaskStyle : public QProxyStyle {
public:
    // The style is applied only while a password character is set (see setPasswordChar).
    explicit MaskStyle(QChar mask) : m_mask(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        // Makes the password echo show the chosen character instead of the style's own. A delay of
        // 0 masks each typed character at once rather than showing it briefly.
        if (hint == SH_LineEdit_PasswordCharacter) return m_mask.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    QChar m_mask;
};

class EditWidget : public QLineEdit {
public:
    EditWidget(QWidget* parent, EditField* owner) : QLineEdit(parent), m_owner(owner) {
        setFrame(false);
        // textChanged fires for text set by code as well as for typing, so onChange reports both.
        // EditField::setText skips unchanged text, so no event is raised then.
        connect(this, &QLineEdit::textChanged, [this] {
            if (m_owner->onChange) m_owner->onChange();
        });
        // The defaults are the window and window-text system colours, resolved through
        // setPaletteColour.
        setPaletteColour(this, QPalette::Base, backColor);
        setPaletteColour(this, QPalette::Text, foreColor);
        applySelectionLook();
    }

    // As the classic edit control does, the selection is drawn only while the field has the
    // focus; without it the selection is kept but not shown. A disabled field never has the
    // focus, so its colours always hide the selection.
    void applySelectionLook() {
        // Starts from the widget's own palette, so the Base and Text colours already set are kept
        // and only the highlight roles change. Hiding the selection paints it in the field's back
        // and fore colours, which makes it invisible against the text.
        QPalette palette = this->palette();
        const QPalette standard = QApplication::palette(this);
        const bool shown = hasFocus();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Highlight,
                             shown ? standard.color(group, QPalette::Highlight) : qt::toQColor(backColor));
            palette.setColor(group, QPalette::HighlightedText,
                             shown ? standard.color(group, QPalette::HighlightedText) : qt::toQColor(foreColor));
        }
        // The disabled group copies Base and Text, so a disabled field's selection stays invisible
        // whatever the focus.
        palette.setColor(QPalette::Disabled, QPalette::Highlight, palette.color(QPalette::Disabled, QPalette::Base));
        palette.setColor(QPalette::Disabled, QPalette::HighlightedText,
                         palette.color(QPalette::Disabled, QPalette::Text));
        setPalette(palette);
    }

    OleColor foreColor = oleColor(SystemColour::WindowText);
    OleColor backColor = oleColor(SystemColour::Window);
    std::int16_t appearance = 1;
    std::string passwordChar;

protected:
    void focusInEvent(QFocusEvent* event) override {
        // The base handler runs first, so hasFocus() already reports the new state when the look
        // is applied.
        QLineEdit::focusInEvent(event);
        applySelectionLook();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        applySelectionLook();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // onKeyDown may change code. Setting it to 0 swallows the key, but only for a key whose
        // own code is non-zero.
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyDown) {
            m_owner->onKeyDown(code, shift);
            if (code == 0 && input::keyCodeOf(*event) != 0) return;
        }
        // Alt with a key is an access key, never typing, even where no control takes it.
        if ((event->modifiers() & Qt::AltModifier) && !(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        // A negative value means the key types nothing, and QLineEdit handles it as usual.
        // onKeyPress may change ascii: 0 drops the key, a different value is typed in its place,
        // and the same value lets QLineEdit type it.
        const int typed = input::keyAsciiOf(*event);
        if (typed >= 0 && m_owner->onKeyPress) {
            std::int16_t ascii = static_cast<std::int16_t>(typed);
            m_owner->onKeyPress(ascii);
            if (ascii == 0) return;
            if (ascii != typed) {
                typeCharacter(ascii);
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyUp) m_owner->onKeyUp(code, shift);
        QLineEdit::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Recorded so the release can tell a click from a release that follows a press made
        // elsewhere.
        m_pressed = true;
        if (m_owner->onMouseDown) m_owner->onMouseDown(input::mouseEventOf(*event, input::buttonOf(event->button())));
        QLineEdit::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_owner->onMouseMove) m_owner->onMouseMove(input::mouseEventOf(*event, input::buttonsOf(event->buttons())));
        QLineEdit::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        // A click is a press and a release both inside the field, as on the other parts.
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (m_owner->onMouseUp) m_owner->onMouseUp(input::mouseEventOf(*event, input::buttonOf(event->button())));
        if (click && m_owner->onClick) m_owner->onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base handler runs first, so its double-click handling is done before onDblClick sees
        // the field.
        QLineEdit::mouseDoubleClickEvent(event);
        if (m_owner->onDblClick) m_owner->onDblClick();
    }

private:
    // A character the host put in place of the typed one.
    void typeCharacter(std::int16_t ascii) {
        // A read-only field takes no replaced character. Code 8 deletes before the cursor, codes
        // 32 and above are inserted, and other values below 32 are dropped.
        if (isReadOnly()) return;
        if (ascii == 8)
            backspace();
        else if (ascii >= 32)
            insert(QString(QChar(ascii)));
    }

    EditField* m_owner;
    bool m_pressed = false;
};

}  // namespace

// The widget gets a pointer back to this field so its event overrides can reach the handlers. It
// is shown explicitly because it is added as a child of the parent part's widget.
EditField::EditField(Part& parent) : Part(std::make_unique<PartData>(new EditWidget(parentWidget(parent), this))) {
    data().widget->show();
}

EditField::~EditField() = default;

std::string EditField::text() const { return qt::toStd(as<EditWidget>(*this)->text()); }

void EditField::setText(const std::string& text) {
    auto* w = as<EditWidget>(*this);
    const QString value = qt::toQString(text);
    // Comparing first means setting the same text raises no textChanged and so no onChange.
    if (w->text() != value) w->setText(value);
}

int EditField::selStart() const {
    auto* w = as<EditWidget>(*this);
    // Without a selection, the cursor position serves as the start, so a length of 0 describes a
    // plain caret.
    return w->hasSelectedText() ? w->selectionStart() : w->cursorPosition();
}

void EditField::setSelStart(int start) {
    auto* w = as<EditWidget>(*this);
    // Out-of-range values are clamped: with five characters of text, setSelStart(9) puts the
    // cursor at 5. Moving the cursor also drops any selection.
    w->setCursorPosition(std::clamp(start, 0, int(w->text().size())));
}

int EditField::selLength() const {
    auto* w = as<EditWidget>(*this);
    return w->hasSelectedText() ? w->selectionLength() : 0;
}

void EditField::setSelLength(int length) {
    auto* w = as<EditWidget>(*this);
    const int start = selStart();
    // Keeps the current start and clamps the length to the characters after it. With "hello" and
    // start 2, a length of 10 selects 3 characters; a length of 0 or less just places the cursor
    // at the start.
    const int count = std::clamp(length, 0, int(w->text().size()) - start);
    if (count == 0)
        w->setCursorPosition(start);
    else
        w->setSelection(start, count);
}

std::string EditField::selText() const { return qt::toStd(as<EditWidget>(*this)->selectedText()); }

void EditField::setSelText(const std::string& text) {
    auto* w = as<EditWidget>(*this);
    // Code may replace the selection of a locked field; only the user is kept out.
    const bool locked = w->isReadOnly();
    // The field's lock is set aside only for this one insert, then restored to what it was.
    w->setReadOnly(false);
    w->insert(qt::toQString(text));
    w->setReadOnly(locked);
}

bool EditField::locked() const { return as<EditWidget>(*this)->isReadOnly(); }

void EditField::setLocked(bool locked) { as<EditWidget>(*this)->setReadOnly(locked); }

std::string EditField::passwordChar() const { return as<EditWidget>(*this)->passwordChar; }

void EditField::setPasswordChar(const std::string& character) {
    auto* w = as<EditWidget>(*this);
    // Only the first character is kept. An empty string turns masking off and sets the style back
    // to nullptr.
    const QString chosen = qt::toQString(character).left(1);
    w->passwordChar = qt::toStd(chosen);
    if (chosen.isEmpty()) {
        w->setEchoMode(QLineEdit::Normal);
        w->setStyle(nullptr);
        return;
    }
    auto* style = new MaskStyle(chosen[0]);
    // Parented to the widget, so Qt deletes the style together with the widget.
    style->setParent(w);
    w->setStyle(style);
    w->setEchoMode(QLineEdit::Password);
}

OleColor EditField::foreColor() const { return as<EditWidget>(*this)->foreColor; }

void EditField::setForeColor(OleColor colour) {
    auto* w = as<EditWidget>(*this);
    // An unchanged colour returns before any palette work.
    if (w->foreColor == colour) return;
    w->foreColor = colour;
    setPaletteColour(w, QPalette::Text, colour);
    w->applySelectionLook();
}

OleColor EditField::backColor() const { return as<EditWidget>(*this)->backColor; }

void EditField::setBackColor(OleColor colour) {
    auto* w = as<EditWidget>(*this);
    if (w->backColor == colour) return;
    w->backColor = colour;
    setPaletteColour(w, QPalette::Base, colour);
    // A disabled field paints with the disabled group; the look decides the colour either way.
    QPalette palette = w->palette();
    // setPaletteColour is not relied on for the disabled group here, so Base is set on it
    // directly.
    palette.setColor(QPalette::Disabled, QPalette::Base, qt::toQColor(colour));
    w->setPalette(palette);
    w->applySelectionLook();
}

std::int16_t EditField::appearance() const { return as<EditWidget>(*this)->appearance; }

// Only stored and read back; nothing here changes the widget's look for it.
void EditField::setAppearance(std::int16_t appearance) { as<EditWidget>(*this)->appearance = appearance; }

// The selection is not drawn while the field has no focus (see EditWidget::applySelectionLook).
bool EditField::hideSelection() const { return true; }

// False while the part has no widget.
bool EditField::hasFocus() const { return data().widget && data().widget->hasFocus(); }

void EditField::setFocus() {
    if (data().widget) data().widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace win
