// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PartData.h"

#include <QMouseEvent>
#include <QPainter>

#include <vector>

namespace win {

namespace {

class LabelWidget : public QWidget {
public:
    LabelWidget(QWidget* parent, Label* owner, Label::AccessKeys keys)
        : QWidget(parent), m_owner(owner), m_keys(keys) {}

    std::string text;
    QString shown;
    OleColor foreColor = oleColor(SystemColour::ButtonText);
    Align align = Align::Left;
    bool autoSize = false;
    bool opaque = false;
    OleColor backColor = 0;

    // Text always sits at the top; only the horizontal part follows align, and '&' marks are read
    // as access keys only when the label was made with AccessKeys::On.
    int flags() const {
        int f = Qt::AlignTop;
        f |= align == Align::Center ? Qt::AlignHCenter : align == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
        if (m_keys == Label::AccessKeys::On) f |= Qt::TextShowMnemonic;
        return f;
    }
    // Measures against a huge rectangle with horizontal alignment removed so the width is the
    // text's own, and never reports less than one line's height, so an empty label still gets a
    // full row.
    QSize textSize() const {
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000),
                                                   flags() & ~Qt::AlignHCenter & ~Qt::AlignRight, shown);
        return {r.width(), std::max(r.height(), fontMetrics().height())};
    }
    // Resizes only when autoSize is on; setText, setAutoSize and font changes call it so the label
    // keeps hugging its text.
    void fit() {
        if (autoSize) resize(textSize());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (opaque) painter.fillRect(rect(), qt::toQColor(backColor));
        painter.setPen(qt::toQColor(foreColor));
        painter.drawText(rect(), flags(), shown);
        if (m_keys == Label::AccessKeys::On) underlineCutOffKeys(painter);
    }
    // The underline of a marked letter lies below the baseline; in a label no taller than its
    // letters (a control's fixed caption height in a large font) it would be cut off, so it is
    // drawn on the label's last row instead.
    void underlineCutOffKeys(QPainter& painter) const {
        // The line width is at least 1 so even a font reporting zero thickness draws a visible
        // mark.
        const QFontMetrics metrics = fontMetrics();
        const int thickness = std::max(1, int(metrics.lineWidth()));
        const QStringList lines = shown.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            // Qt puts the underline at least one row below the baseline.
            const int underline = i * metrics.lineSpacing() + metrics.ascent() + std::max(1, metrics.underlinePos());
            // Skips lines whose underline fits. Example: ascent 13, underlinePos 2, thickness 1
            // puts the first line's underline at row 15, needing a height of 16; in a 15-pixel
            // label it is redrawn at row 14.
            if (underline + thickness <= height()) continue;
            QString plain;
            std::vector<int> marked;
            const QString& line = lines[i];
            // Strips the markers as drawText does: "&&" becomes one literal '&' with no mark, "&F"
            // records F's position in the stripped text, and a lone '&' at the end is kept as a
            // character.
            for (int k = 0; k < line.size(); ++k) {
                if (line[k] == QLatin1Char('&') && k + 1 < line.size()) {
                    ++k;
                    if (line[k] != QLatin1Char('&')) marked.push_back(int(plain.size()));
                }
                plain += line[k];
            }
            // The spare width places the line as drawText would: 100 pixels of width and 60 of
            // text give left 20 when centred and 40 when right-aligned.
            const int free = width() - metrics.horizontalAdvance(plain);
            const int left = align == Align::Center ? free / 2 : align == Align::Right ? free : 0;
            for (const int at : marked)
                painter.fillRect(left + metrics.horizontalAdvance(plain.left(at)), height() - thickness,
                                 metrics.horizontalAdvance(plain.mid(at, 1)), thickness, painter.pen().color());
        }
    }
    // A font change alters the text's size, so an auto-sized label is refitted before the base
    // class handles the event.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) fit();
        QWidget::changeEvent(event);
    }
    void mousePressEvent(QMouseEvent*) override { m_pressed = true; }
    // Only a press on the label followed by a release inside it counts as a click.
    void mouseReleaseEvent(QMouseEvent* event) override {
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
    : Part(std::make_unique<PartData>(new LabelWidget(parentWidget(parent), this, accessKeys))) {
    data().widget->show();
}

Label::~Label() = default;

const std::string& Label::text() const { return as<LabelWidget>(*this)->text; }

void Label::setText(const std::string& text) {
    auto* w = as<LabelWidget>(*this);
    // An unchanged text returns early, skipping the refit and repaint.
    if (w->text == text) return;
    w->text = text;
    w->shown = qt::toQString(text);
    w->fit();
    w->update();
}

OleColor Label::foreColor() const { return as<LabelWidget>(*this)->foreColor; }

void Label::setForeColor(OleColor colour) {
    auto* w = as<LabelWidget>(*this);
    if (w->foreColor == colour) return;
    w->foreColor = colour;
    w->update();
}

// No early return here: each call applies the mode and colour and repaints.
void Label::setBackground(Background background, OleColor colour) {
    auto* w = as<LabelWidget>(*this);
    w->opaque = background == Background::Opaque;
    w->backColor = colour;
    w->update();
}

void Label::setAlignment(Align align) {
    auto* w = as<LabelWidget>(*this);
    if (w->align == align) return;
    w->align = align;
    w->update();
}

void Label::setBold(bool bold) {
    QWidget* w = data().widget;
    QFont font = w->font();
    // Setting the font only when boldness changes avoids a FontChange event and the refit it
    // triggers.
    if (font.bold() == bold) return;
    font.setBold(bold);
    w->setFont(font);
}

void Label::setFont(const Font& font) {
    QWidget* w = data().widget;
    // toQFont starts from the current font, so fields the Font leaves empty or zero keep their
    // current values.
    const QFont wanted = qt::toQFont(font, w->font());
    if (wanted == w->font()) return;
    w->setFont(wanted);
}

void Label::setAutoSize(bool autoSize) {
    auto* w = as<LabelWidget>(*this);
    w->autoSize = autoSize;
    w->fit();
}

bool Label::autoSize() const { return as<LabelWidget>(*this)->autoSize; }

Size Label::textSize() const {
    const QSize s = as<LabelWidget>(*this)->textSize();
    return {s.width(), s.height()};
}

// Returns nullopt for any widget that is not a label. Example: a right-aligned label 100 wide with
// text 40 wide starts its text at 100 - 40 = 60.
std::optional<QRect> qt::labelTextRect(const QWidget* widget) {
    const auto* label = dynamic_cast<const LabelWidget*>(widget);
    if (!label) return std::nullopt;
    const QSize size = label->textSize();
    const QRect area = label->rect();
    const int flags = label->flags();
    int left = area.left();
    if (flags & Qt::AlignHCenter) left = area.left() + (area.width() - size.width()) / 2;
    if (flags & Qt::AlignRight) left = area.right() + 1 - size.width();
    return QRect(QPoint(left, area.top()), size);
}

// The first '&' followed by anything but another '&' names the key. "&&Save &as" skips the escaped
// pair and returns 'A'; "Fish &&" and "Fish &" return 0. Only ASCII lower case is folded to upper
// case.
char accessKeyOf(const std::string& markedText) {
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

}  // namespace win
