// SPDX-License-Identifier: MIT
#include "lumetra/shared/FieldHooks.h"

#include "platform/window/QtBridge.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QObject>

namespace lumetra {
namespace {

// The edit widget drops its selection when the focus leaves for another part of the window, but
// not when the whole window loses activation: every focus loss is passed on as the latter.
class SelectionKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusOut || m_resending) return false;
        auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() == Qt::ActiveWindowFocusReason || focus->reason() == Qt::PopupFocusReason) return false;
        QFocusEvent kept(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        m_resending = true;
        QCoreApplication::sendEvent(watched, &kept);
        m_resending = false;
        return true;
    }

private:
    bool m_resending = false;
};

}  // namespace

void keepSelectionOnFocusLoss(const win::EditField& field) {
    QWidget* widget = win::qt::widgetOf(field);
    if (!widget) return;
    widget->installEventFilter(new SelectionKeeper(widget));
}

}  // namespace lumetra
