// SPDX-License-Identifier: MIT
#include "platform/window/Timer.h"

#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

namespace win {

namespace {

// Fast timers of the same interval share one heartbeat, so a window full of controls polling
// every millisecond wakes the event loop once per millisecond rather than once per control.
constexpr int kSharedIntervalLimitMs = 16;

class Heartbeat {
public:
    explicit Heartbeat(int intervalMs) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }

    void add(Timer* timer) {
        m_members.push_back(timer);
        if (!m_timer.isActive()) m_timer.start();
    }

    // True when no member is left.
    bool remove(Timer* timer) {
        std::erase(m_members, timer);
        return m_members.empty();
    }

    // Ends the heartbeat once no member is left: at once, or, when a tick of this very beat took
    // the last member away, after the beat's loop has finished with it.
    void retire() {
        m_timer.stop();
        if (m_depth > 0)
            m_retired = true;
        else
            delete this;
    }

private:
    ~Heartbeat() = default;

    void beat() {
        // A tick may enable, disable or destroy any timer, this one included: work on a snapshot
        // and skip members that left meanwhile. A tick may also pump events, so beats can nest.
        ++m_depth;
        const std::vector<Timer*> snapshot = m_members;
        for (Timer* timer : snapshot) {
            if (std::find(m_members.begin(), m_members.end(), timer) == m_members.end()) continue;
            if (!timer->onTick) continue;
            const std::function<void()> tick = timer->onTick;
            tick();
        }
        if (--m_depth == 0 && m_retired) delete this;
    }

    QTimer m_timer;
    std::vector<Timer*> m_members;
    int m_depth = 0;
    bool m_retired = false;
};

std::map<int, Heartbeat*>& heartbeats() {
    static std::map<int, Heartbeat*> beats;
    return beats;
}

void joinHeartbeat(Timer* timer, int intervalMs) {
    Heartbeat*& beat = heartbeats()[intervalMs];
    if (!beat) beat = new Heartbeat(intervalMs);
    beat->add(timer);
}

void leaveHeartbeat(Timer* timer, int intervalMs) {
    auto& beats = heartbeats();
    auto found = beats.find(intervalMs);
    if (found == beats.end()) return;
    if (found->second->remove(timer)) {
        Heartbeat* beat = found->second;
        // Out of the table first: a timer joining from a later tick of this beat gets a new one.
        beats.erase(found);
        beat->retire();
    }
}

bool shares(int intervalMs) { return intervalMs <= kSharedIntervalLimitMs; }

}  // namespace

struct Timer::Data {
    int interval = 1;
    bool enabled = false;
    QTimer own;  // for intervals too long to share
};

Timer::Timer(int intervalMs, State state) : m_data(std::make_unique<Data>()) {
    m_data->interval = intervalMs;
    m_data->own.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_data->own, &QTimer::timeout, [this] {
        if (onTick) onTick();
    });
    if (state == State::Enabled) setEnabled(true);
}

Timer::~Timer() { setEnabled(false); }

bool Timer::isEnabled() const { return m_data->enabled; }

void Timer::setEnabled(bool enabled) {
    if (enabled == m_data->enabled) return;
    m_data->enabled = enabled;
    const int interval = m_data->interval;
    if (shares(interval)) {
        if (enabled)
            joinHeartbeat(this, interval);
        else
            leaveHeartbeat(this, interval);
    } else if (enabled) {
        m_data->own.start(interval);
    } else {
        m_data->own.stop();
    }
}

int Timer::interval() const { return m_data->interval; }

void Timer::setInterval(int intervalMs) {
    if (intervalMs == m_data->interval) return;
    const bool wasEnabled = m_data->enabled;
    setEnabled(false);
    m_data->interval = intervalMs;
    setEnabled(wasEnabled);
}

}  // namespace win
