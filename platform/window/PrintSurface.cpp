// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PanelWidget.h"
#include "platform/window/internal/PartData.h"

#include <QPainter>

namespace win {

namespace {

// Keeps an off-screen canvas that print draws text into, and paints the background colour and then
// that canvas whenever the widget repaints.
class SurfaceWidget : public PanelWidget {
public:
    SurfaceWidget(QWidget* parent, Panel* owner) : PanelWidget(parent, owner) {}

    QImage canvas;

    void ensureCanvas() {
        // The canvas only grows and never shrinks, so text printed beyond a smaller widget
        // survives later resizes.
        if (canvas.size().width() >= width() && canvas.size().height() >= height() && !canvas.isNull()) return;
        // Each side takes the larger of widget and canvas. A 100×50 canvas on an 80×120 widget
        // becomes 100×120, with the old text copied to its top-left corner and the rest left
        // transparent.
        QImage grown(std::max(width(), canvas.width()), std::max(height(), canvas.height()),
                     QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!canvas.isNull()) {
            QPainter painter(&grown);
            painter.drawImage(0, 0, canvas);
        }
        canvas = std::move(grown);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (hasBackColor) painter.fillRect(rect(), qt::toQColor(backColor));
        if (!canvas.isNull()) painter.drawImage(0, 0, canvas);
    }
};

}  // namespace

PrintSurface::PrintSurface(Part& parent)
    : Panel(std::make_unique<PartData>(new SurfaceWidget(parentWidget(parent), this))) {
    data().widget->show();
}

PrintSurface::PrintSurface() : Panel(std::make_unique<PartData>(new SurfaceWidget(nullptr, this))) {}

PrintSurface::~PrintSurface() = default;

// Drops the canvas entirely, and the next print makes a new one at the widget's current size.
void PrintSurface::clear() {
    auto* w = as<SurfaceWidget>(*this);
    w->canvas = QImage();
    w->update();
}

void PrintSurface::print(const std::string& text, Point at, OleColor colour) {
    auto* w = as<SurfaceWidget>(*this);
    w->ensureCanvas();
    QPainter painter(&w->canvas);
    painter.setFont(w->font());
    painter.setPen(qt::toQColor(colour));
    // The box runs from `at` by the canvas's full size, so text can run past the canvas edge and
    // is cut off there. Line breaks in `text` start new lines below.
    painter.drawText(QRect(at.x, at.y, w->canvas.width(), w->canvas.height()), Qt::AlignLeft | Qt::AlignTop,
                     qt::toQString(text));
    w->update();
}

double PrintSurface::textWidth(const std::string& text) const {
    // Measures with the widget's font, the same font print draws with, so the result matches what
    // print puts on the canvas.
    return QFontMetricsF(data().widget->font()).horizontalAdvance(qt::toQString(text));
}

}  // namespace win
