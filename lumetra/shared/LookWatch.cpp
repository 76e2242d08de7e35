// SPDX-License-Identifier: MIT
#include "lumetra/shared/LookWatch.h"

#include "platform/window/QtBridge.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace lumetra {

// One filter object serves every part a LookWatch watches, so its pending flag merges events from
// all those parts into a single queued notification.
struct LookWatch::Filter : QObject {
    explicit Filter(std::function<void()> changed) : changed(std::move(changed)) {}

    // Returns false for every event, so the watched widget still receives and handles it; the
    // filter only observes.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
            case QEvent::ActivationChange:
            case QEvent::Show:
                schedule();
                break;
            default:
                break;
        }
        return false;
    }

    // While a call is queued, further events add nothing; the flag is cleared before the callback
    // runs, so an event raised inside the callback queues a fresh call.
    void schedule() {
        if (pending) return;
        pending = true;
        // The queued connection defers the lambda to the event loop; with the filter as context
        // object, Qt drops the call if the filter is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending = false;
                if (changed) changed();
            },
            Qt::QueuedConnection);
    }

    std::function<void()> changed;
    bool pending = false;
};

LookWatch::LookWatch(std::function<void()> changed) : m_filter(std::make_unique<Filter>(std::move(changed))) {}

LookWatch::~LookWatch() = default;

void LookWatch::watch(const win::Part& part) {
    // A part that has no widget is skipped without notice.
    if (QWidget* widget = win::qt::widgetOf(part)) widget->installEventFilter(m_filter.get());
}

struct HoverPoll::Clock {
    QTimer timer;
};

HoverPoll::HoverPoll() : m_clock(std::make_unique<Clock>()) {
    // A 1 ms interval needs the precise timer type; coarser timers may fire late by several
    // milliseconds.
    m_clock->timer.setTimerType(Qt::PreciseTimer);
    m_clock->timer.setInterval(1);
    QObject::connect(&m_clock->timer, &QTimer::timeout, [this] {
        if (m_onTick) m_onTick();
    });
}

HoverPoll::~HoverPoll() = default;

bool HoverPoll::isRunning() const { return m_clock->timer.isActive(); }

void HoverPoll::arm() {
    // Each arm resets the budget in full; starting only when inactive keeps a running timer from
    // restarting its interval.
    m_left = kSettleTicks;
    if (!m_clock->timer.isActive()) m_clock->timer.start();
}

void HoverPoll::keep(bool inside) {
    // Example: after arm, 40 inside ticks count m_left from 40 down to 0, the 41st inside tick
    // stops the timer, and an outside tick stops it at once.
    if (inside && m_left > 0) {
        --m_left;
        if (!m_clock->timer.isActive()) m_clock->timer.start();
        return;
    }
    m_clock->timer.stop();
}

}  // namespace lumetra
