// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the control tests: forms hosting Lumetra controls by program id (the manifest
// beside the test program names this build's liblumetra.so), an event log, and eyes on the
// controls' windows.

#include "lumetra/bitmaps/StoredBitmaps.h"

#include "platform/window/Form.h"
#include "platform/window/Platform.h"
#include "platform/window/QtBridge.h"
#include "platform/window/tests/GuiTest.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumetratest {

// A shown, active form with the given controls section text after its form section.
inline std::unique_ptr<win::Form> showForm(const std::string& controls,
                                           const std::string& formKeys = "Width = 4500\nHeight = 3000\n") {
    auto form = win::Form::fromText("[form frmTest]\n" + formKeys + "BorderStyle = 0\n\n" + controls, "test form");
    form->show();
    QWidget* top = win::qt::widgetOf(form->handle());
    top->move(100, 100);
    QApplication::setActiveWindow(top);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
    QApplication::processEvents();
    return form;
}

// Records "control.event" for every event; the hook may change by-reference arguments.
struct EventLog {
    explicit EventLog(win::Form& form) : m_form(form) {
        form.onEvent = [this](const std::string& control, const std::string& event, std::vector<com::Variant>& args) {
            entries.push_back(control + "." + event);
            if (hook) hook(control + "." + event, args);
        };
        form.onChanged = [this](const std::string& control, const std::string& key) {
            changes.push_back(control + "." + key);
        };
    }
    int count(const std::string& entry) const { return int(std::count(entries.begin(), entries.end(), entry)); }
    void clear() {
        entries.clear();
        changes.clear();
    }
    std::vector<std::string> entries;
    std::vector<std::string> changes;
    std::function<void(const std::string&, std::vector<com::Variant>&)> hook;

    // The form outlives the log in most fixtures and still reports (focus moves) while it closes.
    ~EventLog() {
        m_form.onEvent = nullptr;
        m_form.onChanged = nullptr;
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

private:
    win::Form& m_form;
};

// The host's own focus notifications, which come along with clicks that move the focus.
inline bool isFocusMove(const std::string& entry) {
    return entry.ends_with(".GotFocus") || entry.ends_with(".LostFocus");
}

inline QWidget* windowOf(const win::Form& form, const char* control) {
    return win::qt::widgetOf(form.controlWindow(control));
}

inline QWidget* part(const win::Form& form, const char* control, const char* name) {
    QWidget* root = windowOf(form, control);
    return root ? root->findChild<QWidget*>(name) : nullptr;
}

inline QImage grab(QWidget* widget) { return wintest::grab(widget); }

// The form's own window, as the platform sees it: the target of real input events.
inline QWindow* topWindow(const win::Form& form) { return win::qt::widgetOf(form.handle())->windowHandle(); }

// A point of a widget in the form's window coordinates.
inline QPoint inForm(const win::Form& form, QWidget* widget, QPoint p) {
    return widget->mapTo(win::qt::widgetOf(form.handle()), p);
}

// Puts the cursor over a point of a widget, and tells the window so, as a real move does.
inline void moveCursorTo(const win::Form& form, QWidget* widget, QPoint p, Qt::MouseButtons held = Qt::NoButton) {
    const QPoint global = widget->mapToGlobal(p);
    win::setCursorPos({global.x(), global.y()});
    (void)held;
    QTest::mouseMove(topWindow(form), inForm(form, widget, p));
}

// A stored bitmap of the library, decoded as the tests see pixels.
inline QImage storedImage(std::string_view owner, std::string_view name) {
    const lumetra::StoredBitmap* bitmap = lumetra::findStoredBitmap(owner, name);
    if (!bitmap) return {};
    return QImage::fromData(bitmap->bytes.data(), int(bitmap->bytes.size())).convertToFormat(QImage::Format_RGB32);
}

// Whether a part shows exactly the stored bitmap (its top-left corner, at the bitmap's size).
inline bool shows(QWidget* slot, const QImage& bitmap) {
    if (!slot || bitmap.isNull()) return false;
    return grab(slot).copy(0, 0, bitmap.width(), bitmap.height()) == bitmap;
}

// Waits for a part to show a stored bitmap, letting events run.
inline bool waitShows(QWidget* slot, const QImage& bitmap, int ms = 3000) {
    return QTest::qWaitFor([&] { return shows(slot, bitmap); }, ms);
}

// The first row in which two drawings of the same size differ, -1 when they are equal.
inline int firstDifferingRow(const QImage& a, const QImage& b) {
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return y;
    return -1;
}

// Counts the paint events of a widget and all its children.
struct TreePaints {
    explicit TreePaints(QWidget* widget) {
        counters.push_back(std::make_unique<wintest::PaintCounter>(widget));
        for (QWidget* child : widget->findChildren<QWidget*>())
            counters.push_back(std::make_unique<wintest::PaintCounter>(child));
    }
    int count() const {
        int total = 0;
        for (const auto& c : counters) total += c->count;
        return total;
    }
    std::vector<std::unique_ptr<wintest::PaintCounter>> counters;
};

}  // namespace lumetratest
