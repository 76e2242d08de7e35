#include "korvid/engine/tests/ScriptedDevice.h"

#include <pty.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

ScriptedDevice::ScriptedDevice() {
    char name[128] = {};
    if (openpty(&m_master, &m_slaveHold, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    m_path = name;
    termios raw{};
    tcgetattr(m_slaveHold, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slaveHold, TCSANOW, &raw);
    m_thread = std::thread([this] { run(); });
}

ScriptedDevice::~ScriptedDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_thread.join();
    close(m_slaveHold);
    close(m_master);
}

unsigned ScriptedDevice::lineSpeed() const {
    termios t{};
    tcgetattr(m_slaveHold, &t);
    return cfgetospeed(&t);
}

void ScriptedDevice::replyAt(std::size_t total, std::string reply) {
    std::lock_guard lock(m_mutex);
    m_replies.push_back({total, std::move(reply)});
}

void ScriptedDevice::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN) throw std::runtime_error("write to pty master failed");
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

std::string ScriptedDevice::received() {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ScriptedDevice::waitForBytes(std::size_t total, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= total; });
}

void ScriptedDevice::run() {
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
        }
        pollfd pfd{m_master, POLLIN, 0};
        if (poll(&pfd, 1, 5) <= 0 || !(pfd.revents & POLLIN)) continue;
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::string due;
        {
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(n));
            while (!m_replies.empty() && m_received.size() >= m_replies.front().total) {
                due += m_replies.front().bytes;
                m_replies.pop_front();
            }
        }
        m_arrived.notify_all();
        if (!due.empty()) send(due);
    }
}
