// SPDX-License-Identifier: MIT
// Window handles: 32-bit numbers given to widgets on first request and forgotten when the widget
// is destroyed, so a stale handle finds nothing rather than a freed widget.

#include "platform/window/QtBridge.h"

#include <QPointer>

#include <unordered_map>

namespace win::qt {
namespace {

constexpr const char* kHandleProperty = "win.handle";

std::unordered_map<Handle, QPointer<QWidget>>& table() {
    static std::unordered_map<Handle, QPointer<QWidget>> handles;
    return handles;
}

// The way back, so that hover ticks asking for the active window's handle stay cheap.
std::unordered_map<const QWidget*, Handle>& reverse() {
    static std::unordered_map<const QWidget*, Handle> handles;
    return handles;
}

Handle nextHandle() {
    static std::uint32_t next = 0x10000;
    for (;;) {
        next = (next + 4) & 0x7FFFFFFF;
        if (next >= 0x10000 && !table().contains(static_cast<Handle>(next))) return static_cast<Handle>(next);
    }
}

}  // namespace

QWidget* widgetOf(Handle handle) {
    const auto found = table().find(handle);
    return found == table().end() ? nullptr : found->second.data();
}

Handle handleOf(QWidget* widget) {
    if (!widget) return 0;
    if (const auto known = reverse().find(widget); known != reverse().end()) return known->second;
    const Handle handle = nextHandle();
    widget->setProperty(kHandleProperty, handle);
    table()[handle] = widget;
    reverse()[widget] = handle;
    QObject::connect(widget, &QObject::destroyed, [handle, widget] {
        table().erase(handle);
        reverse().erase(widget);
    });
    return handle;
}

}  // namespace win::qt
