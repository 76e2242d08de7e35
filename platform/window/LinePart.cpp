// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PartData.h"

#include <QPainter>

namespace win {

namespace {

class LineWidget : public QWidget {
public:
    // Clicks pass through the line to whatever lies beneath it.
    explicit LineWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    QPoint from;
    QPoint to;
    OleColor colour = 0;

    // The widget covers the points' bounding box with one extra pixel each way. From (10,5) to
    // (2,5) puts the widget at (2,5).
    void place() {
        const QRect box = QRect(from, to).normalized();
        setGeometry(box.x(), box.y(), box.width() + 1, box.height() + 1);
        update();
    }

protected:
    // The points are kept in parent coordinates; subtracting pos() brings them into the widget's,
    // so (10,5) draws at (8,0) when the widget sits at (2,5).
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(qt::toQColor(colour), 1));
        painter.drawLine(from - pos(), to - pos());
    }
};

}  // namespace

// Returns nullopt for any widget that is not a line.
std::optional<QRect> qt::lineRect(const QWidget* widget) {
    const auto* line = dynamic_cast<const LineWidget*>(widget);
    if (!line) return std::nullopt;
    return QRect(line->from, line->to).normalized();
}

LinePart::LinePart(Part& parent, OleColor colour)
    : Part(std::make_unique<PartData>(new LineWidget(parentWidget(parent)))) {
    as<LineWidget>(*this)->colour = colour;
    data().widget->show();
}

LinePart::~LinePart() = default;

Point LinePart::from() const { return {as<LineWidget>(*this)->from.x(), as<LineWidget>(*this)->from.y()}; }

Point LinePart::to() const { return {as<LineWidget>(*this)->to.x(), as<LineWidget>(*this)->to.y()}; }

void LinePart::setPoints(Point from, Point to) {
    auto* w = as<LineWidget>(*this);
    // Unchanged points return early, so the widget is neither moved nor repainted.
    if (w->from == QPoint(from.x, from.y) && w->to == QPoint(to.x, to.y)) return;
    w->from = QPoint(from.x, from.y);
    w->to = QPoint(to.x, to.y);
    w->place();
}

void LinePart::setColour(OleColor colour) {
    auto* w = as<LineWidget>(*this);
    if (w->colour == colour) return;
    w->colour = colour;
    w->update();
}

}  // namespace win
