#include "platform/window/Timer.h"

#include <QTimer>

namespace win {

struct Timer::Data {
    QTimer timer;
};

Timer::Timer(int intervalMs, State state) : m_data(std::make_unique<Data>())
{
    m_data->timer.setTimerType(Qt::PreciseTimer);
    m_data->timer.setInterval(intervalMs);
    QObject::connect(&m_data->timer, &QTimer::timeout, [this] {
        if (onTick) onTick();
    });
    if (state == State::Enabled) m_data->timer.start();
}

Timer::~Timer() = default;

bool Timer::isEnabled() const { return m_data->timer.isActive(); }

void Timer::setEnabled(bool enabled)
{
    if (enabled == m_data->timer.isActive()) return;
    if (enabled)
        m_data->timer.start();
    else
        m_data->timer.stop();
}

int Timer::interval() const { return m_data->timer.interval(); }

void Timer::setInterval(int intervalMs) { m_data->timer.setInterval(intervalMs); }

}  // namespace win
