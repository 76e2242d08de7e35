// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the GUI tests: a shown, active top-level window to put parts in, paint counting,
// and reading pixels of what is on screen.

#include "platform/window/Parts.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace wintest {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override {
        if (m_widget) m_widget->removeEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

// A top-level window, shown and active, holding a root panel that tests put parts into.
struct Window {
    explicit Window(QSize size = QSize(300, 200)) {
        top.resize(size);
        top.setAttribute(Qt::WA_DontShowOnScreen, false);
        root.setParentWindow(win::qt::handleOf(&top));
        win::qt::widgetOf(root)->setGeometry(0, 0, size.width(), size.height());
        top.show();
        top.activateWindow();
        QApplication::setActiveWindow(&top);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
        QApplication::processEvents();
    }
    QWidget top;
    win::Panel root{win::Panel::Focus::None};
};

inline QImage grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline std::string rgbAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p));
}

}  // namespace wintest
