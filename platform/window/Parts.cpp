/*
 * Builds each window part on its own Qt widget subclass, wrapped in a PartData that also gives the
 * widget a handle the moment the part is created. Each subclass turns Qt's events into calls on
 * its part's callbacks (onClick, onKeyDown and the like), testing each callback before calling it.
 * Setters reach the widget through as<T>(), keep the part's properties in fields on that widget,
 * and mostly return early on an unchanged value before repainting. A print surface is built on
 * PanelWidget and so forwards keys, focus and resizes as a panel does; parts made with a parent
 * are shown at once, while the parentless Panel and PrintSurface stay hidden.
 */
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/Input.h"
#include "platform/window/internal/PartData.h"
#include "platform/window/internal/PictureData.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>

namespace win {

// handleOf runs as the PartData is built, so the part has its handle before any setter is called.
PartData::PartData(QWidget* w) : widget(w), handle(qt::handleOf(w)) {}

namespace qt {

QWidget* widgetOf(const Part& part) { return part.data().widget.data(); }

const QImage& imageOf(const Picture& picture) { return picture.data().image; }

QColor toQColor(OleColor colour)
{
    const Rgb c = toRgb(colour);
    return QColor(c.r, c.g, c.b);
}

}  // namespace qt

namespace {

// Yields the parent part's widget, to which each new part's widget is attached.
QWidget* parentWidget(Part& parent) { return parent.data().widget.data(); }

void setPaletteColour(QWidget* widget, QPalette::ColorRole role, OleColor colour)
{
    // palette() hands back a copy, so the colour is set on that copy and the whole palette written
    // back.
    QPalette palette = widget->palette();
    palette.setColor(role, qt::toQColor(colour));
    widget->setPalette(palette);
}

}  // namespace

// ---- Part

Part::Part(std::unique_ptr<PartData> data) : m_data(std::move(data)) {}

Part::~Part()
{
    // Deleting the widget also deletes its Qt children, such as parts placed inside a panel.
    delete m_data->widget.data();
}

Handle Part::handle() const noexcept { return m_data->handle; }

Rect Part::geometry() const
{
    const QRect r = m_data->widget ? m_data->widget->geometry() : QRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

void Part::setGeometry(Rect r)
{
    // Width and height below zero become 0; an equal geometry is not set again.
    if (m_data->widget && geometry() != r) m_data->widget->setGeometry(r.left, r.top, std::max(r.width, 0), std::max(r.height, 0));
}

void Part::move(Point p)
{
    if (m_data->widget && m_data->widget->pos() != QPoint(p.x, p.y)) m_data->widget->move(p.x, p.y);
}

void Part::resize(Size s)
{
    const QSize size(std::max(s.width, 0), std::max(s.height, 0));
    // Sizes are clamped before the comparison, so a request for -5 on a widget already 0 wide
    // changes nothing.
    if (m_data->widget && m_data->widget->size() != size) m_data->widget->resize(size);
}

bool Part::isVisible() const { return m_data->widget && !m_data->widget->isHidden(); }

void Part::setVisible(bool visible)
{
    if (m_data->widget && isVisible() != visible) m_data->widget->setVisible(visible);
}

// The part's own flag: a part inside a disabled parent still reads as enabled.
bool Part::isEnabled() const { return m_data->widget && !m_data->widget->testAttribute(Qt::WA_ForceDisabled); }

void Part::setEnabled(bool enabled)
{
    if (m_data->widget) m_data->widget->setEnabled(enabled);
}

void Part::raise()
{
    if (m_data->widget) m_data->widget->raise();
}

void Part::setParentWindow(Handle parent)
{
    QWidget* widget = m_data->widget;
    if (!widget) return;
    // A widget hidden on purpose keeps its hidden state through the move; any other widget is
    // shown again after setParent, which hides it.
    const bool hiddenByOwner = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
    widget->setParent(qt::widgetOf(parent));
    if (widget->parentWidget() && !hiddenByOwner) widget->show();
}

void Part::setName(const std::string& name)
{
    if (m_data->widget) m_data->widget->setObjectName(qt::toQString(name));
}

void Part::setToolTip(const std::string& text)
{
    if (m_data->widget) m_data->widget->setToolTip(qt::toQString(text));
}

// ---- Panel

namespace {

class PanelWidget : public QWidget {
public:
    PanelWidget(QWidget* parent, Panel* owner) : QWidget(parent), m_owner(owner) {}

    // Kept beside hasBackColor so a colour of 0 can be told from no colour at all.
    OleColor backColor = 0;
    bool hasBackColor = false;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (m_owner->onResize) m_owner->onResize();
    }
    void showEvent(QShowEvent*) override
    {
        if (m_owner->onShow) m_owner->onShow();
    }
    void focusInEvent(QFocusEvent*) override
    {
        if (m_owner->onFocusIn) m_owner->onFocusIn();
    }
    void focusOutEvent(QFocusEvent*) override
    {
        if (m_owner->onFocusOut) m_owner->onFocusOut();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // onKeyDown hears every key, including those keyCodeOf maps to 0.
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyDown) m_owner->onKeyDown(code, shift);
        // keyAsciiOf's -1 survives the cast, so onKeyPress is only called for a typed character.
        std::int16_t ascii = static_cast<std::int16_t>(input::keyAsciiOf(*event));
        if (ascii >= 0 && m_owner->onKeyPress) m_owner->onKeyPress(ascii);
        // Accepting the event stops it from travelling on to the parent widget.
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyUp) m_owner->onKeyUp(code, shift);
        event->accept();
    }

    Panel* m_owner;
};

std::unique_ptr<PartData> makePanel(QWidget* parent, Panel* owner, Panel::Focus focus)
{
    auto* widget = new PanelWidget(parent, owner);
    widget->setFocusPolicy(focus == Panel::Focus::Takes ? Qt::StrongFocus : Qt::NoFocus);
    return std::make_unique<PartData>(widget);
}

}  // namespace

Panel::Panel(Focus focus) : Part(makePanel(nullptr, this, focus)) {}

Panel::Panel(Part& parent, Focus focus) : Part(makePanel(parentWidget(parent), this, focus))
{
    data().widget->show();
}

Panel::Panel(std::unique_ptr<PartData> data) : Part(std::move(data)) {}

Panel::~Panel() = default;


void Panel::setBackColor(OleColor colour)
{
    auto* widget = as<PanelWidget>(*this);
    if (widget->hasBackColor && widget->backColor == colour) return;
    widget->hasBackColor = true;
    widget->backColor = colour;
    widget->setAutoFillBackground(true);
    setPaletteColour(widget, QPalette::Window, colour);
}

OleColor Panel::backColor() const { return as<PanelWidget>(*this)->backColor; }

bool Panel::hasFocus() const { return data().widget && data().widget->hasFocus(); }

void Panel::setFocus()
{
    if (data().widget) data().widget->setFocus(Qt::OtherFocusReason);
}

// ---- PictureSlot

namespace {

class SlotWidget : public QWidget {
public:
    SlotWidget(QWidget* parent, PictureSlot* owner, Stretch stretch, PictureSlot::Sizing sizing)
        : QWidget(parent), m_owner(owner), m_stretch(stretch), m_sizing(sizing)
    {
    }

    // Setting the same pointer, or another reference with the same handle, changes nothing. With
    // FollowsPicture the slot takes the picture's size; a null picture leaves the size as it was
    // and paints nothing.
    void setPicture(PictureRef picture)
    {
        if (picture == m_picture) return;
        if (picture && m_picture && picture->handle() == m_picture->handle()) return;
        m_picture = std::move(picture);
        if (m_sizing == PictureSlot::Sizing::FollowsPicture && m_picture) {
            const Size s = m_picture->size();
            resize(s.width, s.height);
        }
        update();
    }

    PictureRef m_picture;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_picture) return;
        QPainter painter(this);
        // The picture's screen copy is what gets drawn.
        const QPixmap& pixmap = m_picture->data().screenCopy();
        // ToSlot scales the picture to fill the whole slot; otherwise it is drawn at its own size
        // from the top-left corner and clipped by the slot.
        if (m_stretch == Stretch::ToSlot)
            painter.drawPixmap(rect(), pixmap);
        else
            painter.drawPixmap(0, 0, pixmap);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = true;
        if (m_owner->onMouseDown) m_owner->onMouseDown(input::mouseEventOf(*event, input::buttonOf(event->button())));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click is a press on the slot and a release inside it; this slot sends no onMouseUp.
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
    : Part(std::make_unique<PartData>(new SlotWidget(parentWidget(parent), this, stretch, sizing)))
{
    data().widget->show();
}

PictureSlot::~PictureSlot() = default;

const PictureRef& PictureSlot::picture() const noexcept { return as<SlotWidget>(*this)->m_picture; }

void PictureSlot::setPicture(PictureRef picture) { as<SlotWidget>(*this)->setPicture(std::move(picture)); }

// ---- Label

namespace {

class LabelWidget : public QWidget {
public:
    LabelWidget(QWidget* parent, Label* owner, Label::AccessKeys keys) : QWidget(parent), m_owner(owner), m_keys(keys) {}

    std::string text;
    QString shown;
    OleColor foreColor = 0x80000012u;  // button text
    Align align = Align::Left;
    bool autoSize = false;
    bool opaque = false;
    OleColor backColor = 0;

    // Only the horizontal alignment changes; '&' marks count only when the label was made with
    // access keys on.
    int flags() const
    {
        int f = Qt::AlignTop;
        f |= align == Align::Center ? Qt::AlignHCenter : align == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
        if (m_keys == Label::AccessKeys::On) f |= Qt::TextShowMnemonic;
        return f;
    }
    QSize textSize() const
    {
        // Horizontal alignment is removed so the width measured is the text's own; the height is
        // at least one line, so empty text still gets a row.
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), flags() & ~Qt::AlignHCenter & ~Qt::AlignRight, shown);
        return {r.width(), std::max(r.height(), fontMetrics().height())};
    }
    void fit()
    {
        // Resizes only in auto-size mode; text and font changes call it.
        if (autoSize) resize(textSize());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (opaque) painter.fillRect(rect(), qt::toQColor(backColor));
        painter.setPen(qt::toQColor(foreColor));
        painter.drawText(rect(), flags(), shown);
    }
    void changeEvent(QEvent* event) override
    {
        // Refits an auto-sized label when its font changes, then lets the base class see the
        // event.
        if (event->type() == QEvent::FontChange) fit();
        QWidget::changeEvent(event);
    }
    void mousePressEvent(QMouseEvent*) override { m_pressed = true; }
    // Only a press on the label and a release inside it make a click.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (click && m_owner->onClick) m_owner->onClick();
    }

private:
    Label* m_owner;
    Label::AccessKeys m_keys;
    bool m_pressed = false;
};

}  // namespace

Label::Label(Part& parent, AccessKeys accessKeys)
    : Part(std::make_unique<PartData>(new LabelWidget(parentWidget(parent), this, accessKeys)))
{
    data().widget->show();
}

Label::~Label() = default;

const std::string& Label::text() const { return as<LabelWidget>(*this)->text; }

void Label::setText(const std::string& text)
{
    auto* w = as<LabelWidget>(*this);
    // Unchanged text returns early, so there is no refit and no repaint.
    if (w->text == text) return;
    w->text = text;
    w->shown = qt::toQString(text);
    w->fit();
    w->update();
}

OleColor Label::foreColor() const { return as<LabelWidget>(*this)->foreColor; }

void Label::setForeColor(OleColor colour)
{
    auto* w = as<LabelWidget>(*this);
    if (w->foreColor == colour) return;
    w->foreColor = colour;
    w->update();
}

void Label::setBackground(Background background, OleColor colour)
{
    // Mode and colour are applied on every call, with no early return.
    auto* w = as<LabelWidget>(*this);
    w->opaque = background == Background::Opaque;
    w->backColor = colour;
    w->update();
}

void Label::setAlignment(Align align)
{
    auto* w = as<LabelWidget>(*this);
    if (w->align == align) return;
    w->align = align;
    w->update();
}

void Label::setBold(bool bold)
{
    QWidget* w = data().widget;
    QFont font = w->font();
    // Touching the font only on a real change avoids a FontChange event and the refit it brings.
    if (font.bold() == bold) return;
    font.setBold(bold);
    w->setFont(font);
}

void Label::setAutoSize(bool autoSize)
{
    auto* w = as<LabelWidget>(*this);
    w->autoSize = autoSize;
    w->fit();
}

bool Label::autoSize() const { return as<LabelWidget>(*this)->autoSize; }

Size Label::textSize() const
{
    const QSize s = as<LabelWidget>(*this)->textSize();
    return {s.width(), s.height()};
}

// "Save &&as &Copy" skips the escaped pair and returns 'C'; text ending in a lone '&' returns 0.
char accessKeyOf(const std::string& markedText)
{
    for (std::size_t i = 0; i + 1 < markedText.size(); ++i) {
        if (markedText[i] != '&') continue;
        const char next = markedText[i + 1];
        if (next == '&') {
            ++i;
            continue;
        }
        return (next >= 'a' && next <= 'z') ? char(next - 'a' + 'A') : next;
    }
    return 0;
}

// ---- EditField

namespace {

// Shows a chosen character in place of each typed one.
class MaskStyle : public QProxyStyle {
public:
    explicit MaskStyle(QChar mask) : m_mask(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        // The style answers the mask-character hint with the chosen character, so every typed
        // character shows as it.
        if (hint == SH_LineEdit_PasswordCharacter) return m_mask.unicode();
        // A delay of 0 hides each character the moment it is typed rather than showing it briefly.
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    QChar m_mask;
};

class EditWidget : public QLineEdit {
public:
    EditWidget(QWidget* parent, EditField* owner) : QLineEdit(parent), m_owner(owner)
    {
        // The field is drawn with no frame of its own.
        setFrame(false);
        connect(this, &QLineEdit::textChanged, [this] {
            if (m_owner->onChange) m_owner->onChange();
        });
        // Applied in the constructor so the field's first colours already match foreColor and
        // backColor.
        setPaletteColour(this, QPalette::Base, backColor);
        setPaletteColour(this, QPalette::Text, foreColor);
    }

    OleColor foreColor = 0x80000008u;
    OleColor backColor = 0x80000005u;
    std::int16_t appearance = 1;
    std::string passwordChar;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyDown) {
            m_owner->onKeyDown(code, shift);
            // A handler that sets the code to 0 for a key that had one cancels the key: the field
            // never sees it and onKeyPress is not called.
            if (code == 0 && input::keyCodeOf(*event) != 0) return;
        }
        // Alt with a key is an access key, never typing, even where no control takes it.
        if ((event->modifiers() & Qt::AltModifier) && !(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        // onKeyPress may change the character: 0 swallows the key, a new value is typed in its
        // place (a handler turning 97 into 65 inserts 'A'), and an unchanged value falls through
        // to normal editing.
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
    void keyReleaseEvent(QKeyEvent* event) override
    {
        std::int16_t code = input::keyCodeOf(*event);
        std::int16_t shift = input::shiftOf(event->modifiers());
        if (m_owner->onKeyUp) m_owner->onKeyUp(code, shift);
        QLineEdit::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = true;
        if (m_owner->onMouseDown) m_owner->onMouseDown(input::mouseEventOf(*event, input::buttonOf(event->button())));
        QLineEdit::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_owner->onMouseMove) m_owner->onMouseMove(input::mouseEventOf(*event, input::buttonsOf(event->buttons())));
        QLineEdit::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class runs first, so the selection is up to date when the callbacks run.
        QLineEdit::mouseReleaseEvent(event);
        // Any release after a press on the field counts as a click, with no check that the pointer
        // is still inside.
        const bool click = m_pressed;
        m_pressed = false;
        if (m_owner->onMouseUp) m_owner->onMouseUp(input::mouseEventOf(*event, input::buttonOf(event->button())));
        if (click && m_owner->onClick) m_owner->onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The base class selects first, so onDblClick sees the word it selected.
        QLineEdit::mouseDoubleClickEvent(event);
        if (m_owner->onDblClick) m_owner->onDblClick();
    }

private:
    // A character the host put in place of the typed one.
    void typeCharacter(std::int16_t ascii)
    {
        // A read-only field ignores the character. 8 erases the character before the cursor, codes
        // from 32 up are inserted, and other control codes are dropped.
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

EditField::EditField(Part& parent) : Part(std::make_unique<PartData>(new EditWidget(parentWidget(parent), this)))
{
    data().widget->show();
}

EditField::~EditField() = default;

std::string EditField::text() const { return qt::toStd(as<EditWidget>(*this)->text()); }

void EditField::setText(const std::string& text)
{
    auto* w = as<EditWidget>(*this);
    const QString value = qt::toQString(text);
    // Setting an unchanged text is skipped, so onChange fires only on a real change.
    if (w->text() != value) w->setText(value);
}

int EditField::selStart() const
{
    auto* w = as<EditWidget>(*this);
    // Without a selection the start is the cursor position, so selStart and selLength also
    // describe a bare caret.
    return w->hasSelectedText() ? w->selectionStart() : w->cursorPosition();
}

void EditField::setSelStart(int start)
{
    auto* w = as<EditWidget>(*this);
    // The position is clamped to the text: with "abc", 10 gives 3 and -2 gives 0.
    w->setCursorPosition(std::clamp(start, 0, int(w->text().size())));
}

int EditField::selLength() const
{
    auto* w = as<EditWidget>(*this);
    return w->hasSelectedText() ? w->selectionLength() : 0;
}

void EditField::setSelLength(int length)
{
    auto* w = as<EditWidget>(*this);
    const int start = selStart();
    // The length is limited to the text after the start: "hello" with a start of 2 and length 10
    // selects 3 characters, "llo". The start never exceeds the text length, so the bounds stay in
    // order.
    const int count = std::clamp(length, 0, int(w->text().size()) - start);
    // A length of 0 drops the selection and leaves the cursor at the start.
    if (count == 0)
        w->setCursorPosition(start);
    else
        w->setSelection(start, count);
}

std::string EditField::selText() const { return qt::toStd(as<EditWidget>(*this)->selectedText()); }

void EditField::setSelText(const std::string& text)
{
    auto* w = as<EditWidget>(*this);
    // Code may replace the selection of a locked field; only the user is kept out.
    const bool locked = w->isReadOnly();
    w->setReadOnly(false);
    w->insert(qt::toQString(text));
    // The earlier locked state is restored right after the insert.
    w->setReadOnly(locked);
}

bool EditField::locked() const { return as<EditWidget>(*this)->isReadOnly(); }

void EditField::setLocked(bool locked) { as<EditWidget>(*this)->setReadOnly(locked); }

std::string EditField::passwordChar() const { return as<EditWidget>(*this)->passwordChar; }

void EditField::setPasswordChar(const std::string& character)
{
    auto* w = as<EditWidget>(*this);
    // Only the first UTF-16 unit is kept, and passwordChar reports that kept character rather than
    // the argument.
    const QString chosen = qt::toQString(character).left(1);
    w->passwordChar = qt::toStd(chosen);
    // An empty choice returns to plain echo and the application's default style.
    if (chosen.isEmpty()) {
        w->setEchoMode(QLineEdit::Normal);
        w->setStyle(nullptr);
        return;
    }
    auto* style = new MaskStyle(chosen[0]);
    // Parenting the style to the field ties its lifetime to the field's.
    style->setParent(w);
    w->setStyle(style);
    w->setEchoMode(QLineEdit::Password);
}

OleColor EditField::foreColor() const { return as<EditWidget>(*this)->foreColor; }

void EditField::setForeColor(OleColor colour)
{
    auto* w = as<EditWidget>(*this);
    if (w->foreColor == colour) return;
    w->foreColor = colour;
    setPaletteColour(w, QPalette::Text, colour);
}

OleColor EditField::backColor() const { return as<EditWidget>(*this)->backColor; }

void EditField::setBackColor(OleColor colour)
{
    auto* w = as<EditWidget>(*this);
    if (w->backColor == colour) return;
    w->backColor = colour;
    setPaletteColour(w, QPalette::Base, colour);
    // A disabled field paints with the disabled group; the look decides the colour either way.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, qt::toQColor(colour));
    w->setPalette(palette);
}

std::int16_t EditField::appearance() const { return as<EditWidget>(*this)->appearance; }

void EditField::setAppearance(std::int16_t appearance) { as<EditWidget>(*this)->appearance = appearance; }

// Always reports true; nothing is stored.
bool EditField::hideSelection() const { return true; }

bool EditField::hasFocus() const { return data().widget && data().widget->hasFocus(); }

void EditField::setFocus()
{
    if (data().widget) data().widget->setFocus(Qt::OtherFocusReason);
}

// ---- LinePart

namespace {

class LineWidget : public QWidget {
public:
    // Clicks fall through the line to what lies beneath it.
    explicit LineWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    QPoint from;
    QPoint to;
    OleColor colour = 0;

    void place()
    {
        const QRect box = QRect(from, to).normalized();
        // The widget covers the points' bounding box with one extra pixel in each direction.
        setGeometry(box.x(), box.y(), box.width() + 1, box.height() + 1);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(qt::toQColor(colour), 1));
        // The points are in parent coordinates; subtracting pos() brings them into the widget's
        // own.
        painter.drawLine(from - pos(), to - pos());
    }
};

}  // namespace

LinePart::LinePart(Part& parent, OleColor colour) : Part(std::make_unique<PartData>(new LineWidget(parentWidget(parent))))
{
    as<LineWidget>(*this)->colour = colour;
    data().widget->show();
}

LinePart::~LinePart() = default;

Point LinePart::from() const { return {as<LineWidget>(*this)->from.x(), as<LineWidget>(*this)->from.y()}; }

Point LinePart::to() const { return {as<LineWidget>(*this)->to.x(), as<LineWidget>(*this)->to.y()}; }

void LinePart::setPoints(Point from, Point to)
{
    auto* w = as<LineWidget>(*this);
    if (w->from == QPoint(from.x, from.y) && w->to == QPoint(to.x, to.y)) return;
    w->from = QPoint(from.x, from.y);
    w->to = QPoint(to.x, to.y);
    w->place();
}

void LinePart::setColour(OleColor colour)
{
    auto* w = as<LineWidget>(*this);
    if (w->colour == colour) return;
    w->colour = colour;
    w->update();
}

// ---- PrintSurface

namespace {

class SurfaceWidget : public PanelWidget {
public:
    SurfaceWidget(QWidget* parent, Panel* owner) : PanelWidget(parent, owner) {}

    // Holds everything printed so far; it grows as needed and is only emptied by clear.
    QImage canvas;

    void ensureCanvas()
    {
        // The canvas grows and never shrinks: a 200x100 canvas on a 150x300 widget becomes
        // 200x300, and earlier prints are copied at the origin.
        if (canvas.size().width() >= width() && canvas.size().height() >= height() && !canvas.isNull()) return;
        QImage grown(std::max(width(), canvas.width()), std::max(height(), canvas.height()), QImage::Format_ARGB32_Premultiplied);
        // New area starts transparent so the back colour painted underneath shows through.
        grown.fill(Qt::transparent);
        if (!canvas.isNull()) {
            QPainter painter(&grown);
            painter.drawImage(0, 0, canvas);
        }
        canvas = std::move(grown);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The back colour is painted first, then the canvas on top, so printed text survives a
        // change of back colour.
        if (hasBackColor) painter.fillRect(rect(), qt::toQColor(backColor));
        if (!canvas.isNull()) painter.drawImage(0, 0, canvas);
    }
};

}  // namespace

PrintSurface::PrintSurface(Part& parent) : Panel(std::make_unique<PartData>(new SurfaceWidget(parentWidget(parent), this)))
{
    data().widget->show();
}

// Built with no parent and left hidden.
PrintSurface::PrintSurface() : Panel(std::make_unique<PartData>(new SurfaceWidget(nullptr, this))) {}

PrintSurface::~PrintSurface() = default;

void PrintSurface::clear()
{
    auto* w = as<SurfaceWidget>(*this);
    // Dropping the canvas frees it; the next print allocates one at the widget's size.
    w->canvas = QImage();
    w->update();
}

void PrintSurface::print(const std::string& text, Point at, OleColor colour)
{
    auto* w = as<SurfaceWidget>(*this);
    w->ensureCanvas();
    // ensureCanvas has just sized the canvas, so text at any point inside the widget lands on it.
    QPainter painter(&w->canvas);
    painter.setFont(w->font());
    painter.setPen(qt::toQColor(colour));
    // The box runs from the given point to the canvas size; text beyond the canvas is clipped. The
    // font is read at print time, so a later font change leaves earlier text as drawn.
    painter.drawText(QRect(at.x, at.y, w->canvas.width(), w->canvas.height()), Qt::AlignLeft | Qt::AlignTop, qt::toQString(text));
    w->update();
}

double PrintSurface::textWidth(const std::string& text) const
{
    // Measured with the widget's current font and kept fractional.
    return QFontMetricsF(data().widget->font()).horizontalAdvance(qt::toQString(text));
}

// ---- InputOverlay

namespace {

class OverlayWidget : public QWidget {
public:
    // Mouse tracking makes moves arrive with no button held as well.
    OverlayWidget(QWidget* parent, InputOverlay* owner) : QWidget(parent), m_owner(owner) { setMouseTracking(true); }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = true;
        if (m_owner->onMouseDown) m_owner->onMouseDown(input::mouseEventOf(*event, input::buttonOf(event->button())));
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_owner->onMouseMove) m_owner->onMouseMove(input::mouseEventOf(*event, input::buttonsOf(event->buttons())));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press here and a release inside the rectangle make a click; a release outside only
        // sends onMouseUp.
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (m_owner->onMouseUp) m_owner->onMouseUp(input::mouseEventOf(*event, input::buttonOf(event->button())));
        if (click && m_owner->onClick) m_owner->onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        // Clearing the flag means the release that ends a double click sends no second onClick.
        m_pressed = false;
        if (m_owner->onDblClick) m_owner->onDblClick();
    }

private:
    InputOverlay* m_owner;
    bool m_pressed = false;
};

}  // namespace

InputOverlay::InputOverlay(Part& parent) : Part(std::make_unique<PartData>(new OverlayWidget(parentWidget(parent), this)))
{
    data().widget->show();
    // Raising puts the overlay above siblings made before it, so mouse events over them reach it
    // first.
    data().widget->raise();
}

InputOverlay::~InputOverlay() = default;

// ---- FilledRect

FilledRect::FilledRect(Part& parent, OleColor colour) : Part(std::make_unique<PartData>(new QWidget(parentWidget(parent))))
{
    QWidget* w = data().widget;
    w->setAutoFillBackground(true);
    // A plain QWidget has no field for the colour, so it is kept as a dynamic property and read
    // back by colour().
    w->setProperty("win.colour", colour);
    setPaletteColour(w, QPalette::Window, colour);
    w->show();
}

FilledRect::~FilledRect() = default;

OleColor FilledRect::colour() const { return data().widget->property("win.colour").toUInt(); }

void FilledRect::setColour(OleColor colour)
{
    // An unchanged colour returns early; colour() reads the property set here.
    if (this->colour() == colour) return;
    data().widget->setProperty("win.colour", colour);
    setPaletteColour(data().widget, QPalette::Window, colour);
}

// ---- ListBox

namespace {

class ListWidget : public QListWidget {
public:
    ListWidget(QWidget* parent, ListBox* owner) : QListWidget(parent), m_owner(owner)
    {
        // These signals need an item under the pointer, so clicks on empty space send nothing.
        connect(this, &QListWidget::itemClicked, [this] {
            if (m_owner->onClick) m_owner->onClick();
        });
        connect(this, &QListWidget::itemDoubleClicked, [this] {
            if (m_owner->onDblClick) m_owner->onDblClick();
        });
    }

private:
    ListBox* m_owner;
};

}  // namespace

ListBox::ListBox(Part& parent) : Part(std::make_unique<PartData>(new ListWidget(parentWidget(parent), this)))
{
    data().widget->show();
}

ListBox::~ListBox() = default;

void ListBox::addItem(const std::string& text) { as<ListWidget>(*this)->addItem(qt::toQString(text)); }

void ListBox::removeItem(int index)
{
    // Out-of-range indexes are ignored; takeItem hands the item back, and it is deleted here.
    if (index >= 0 && index < listCount()) delete as<ListWidget>(*this)->takeItem(index);
}

void ListBox::clear() { as<ListWidget>(*this)->clear(); }

int ListBox::listCount() const { return as<ListWidget>(*this)->count(); }

std::string ListBox::list(int index) const
{
    const QListWidgetItem* item = as<ListWidget>(*this)->item(index);
    // item() gives null past the end, which yields an empty string.
    return item ? qt::toStd(item->text()) : std::string();
}

int ListBox::listIndex() const { return as<ListWidget>(*this)->currentRow(); }

void ListBox::setListIndex(int index) { as<ListWidget>(*this)->setCurrentRow(index); }

void ListBox::setBackColor(OleColor colour) { setPaletteColour(data().widget, QPalette::Base, colour); }

// ---- HiddenButton

namespace {

class HiddenPushButton : public QPushButton {
public:
    HiddenPushButton(QWidget* parent, const std::string& caption)
        : QPushButton(parent), caption(caption), accessKey(new QShortcut(this))
    {
        setText(qt::toQString(caption));
        // NoFocus keeps the button from taking keyboard focus by Tab or by click.
        setFocusPolicy(Qt::NoFocus);
        // WindowShortcut makes the key work anywhere in the button's window, not just when the
        // button has focus.
        accessKey->setContext(Qt::WindowShortcut);
    }
    std::string caption;
    // The button's own shortcut would click it only after an animated press; the access key
    // clicks at once.
    QShortcut* accessKey;
};

}  // namespace

HiddenButton::HiddenButton(Part& parent, const std::string& caption)
    : Part(std::make_unique<PartData>(new HiddenPushButton(parentWidget(parent), caption)))
{
    auto* w = as<HiddenPushButton>(*this);
    // One lambda serves both the button's own click and the access key, so both reach onClick the
    // same way.
    auto click = [this] {
        if (onClick) onClick();
    };
    QObject::connect(w, &QPushButton::clicked, click);
    QObject::connect(w->accessKey, &QShortcut::activated, click);
    w->show();
}

HiddenButton::~HiddenButton() = default;

const std::string& HiddenButton::caption() const { return as<HiddenPushButton>(*this)->caption; }

void HiddenButton::setAccessKeyFrom(const std::string& markedText)
{
    const char key = accessKeyOf(markedText);
    auto* w = as<HiddenPushButton>(*this);
    // "&Open" gives Alt+O; text with no marker gives an empty sequence, which turns the access key
    // off.
    const QKeySequence wanted = key ? QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(QChar(key).toUpper().unicode())))
                                    : QKeySequence();
    // Comparing first leaves an unchanged shortcut alone.
    if (w->accessKey->key() != wanted) w->accessKey->setKey(wanted);
}

}  // namespace win
