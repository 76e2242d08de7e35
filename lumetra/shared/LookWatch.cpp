#include "lumetra/shared/LookWatch.h"

#include "platform/window/QtBridge.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace lumetra {

struct LookWatch::Filter : QObject {
    explicit Filter(std::function<void()> changed) : changed(std::move(changed)) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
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

    void schedule()
    {
        if (pending) return;
        pending = true;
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

void LookWatch::watch(const win::Part& part)
{
    if (QWidget* widget = win::qt::widgetOf(part)) widget->installEventFilter(m_filter.get());
}

void HoverPoll::arm()
{
    m_left = kSettleTicks;
    m_timer.setEnabled(true);
}

void HoverPoll::keep(bool inside)
{
    if (inside && m_left > 0) {
        --m_left;
        m_timer.setEnabled(true);
        return;
    }
    m_timer.setEnabled(false);
}

}  // namespace lumetra
