// SPDX-License-Identifier: MIT
#include "korvid/engine/tests/ScriptedDevice.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Maps a termios speed constant to bits per second; any other constant, B9600 included, gives
// 9600.
unsigned rateOfSpeed(speed_t speed) {
    switch (speed) {
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return 9600;
    }
}

}  // namespace

// Raw mode keeps the pseudo-terminal from echoing or translating line ends, so the received bytes
// are exactly the ones written. The thread starts only after the terminal is set up.
ScriptedDevice::ScriptedDevice() {
    termios raw{};
    tcgetattr(m_pty.slave(), &raw);
    cfmakeraw(&raw);
    tcsetattr(m_pty.slave(), TCSANOW, &raw);
    m_thread = std::thread([this] { run(); });
}

// The flag is set under the lock and run() checks it after each 5 ms poll, so the join waits for
// at most that plus any delivery already under way.
ScriptedDevice::~ScriptedDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_thread.join();
}

unsigned ScriptedDevice::lineSpeed() const {
    termios t{};
    tcgetattr(m_pty.slave(), &t);
    // Returns the termios constant, not a rate; rateOfSpeed converts it.
    return cfgetospeed(&t);
}

void ScriptedDevice::setDelivery(Delivery delivery, std::chrono::milliseconds pause, std::size_t chunk) {
    std::lock_guard lock(m_mutex);
    m_delivery = delivery;
    m_pause = pause;
    // A chunk of at least 1 keeps the AdapterChunks loop advancing.
    m_chunk = std::max<std::size_t>(chunk, 1);
}

// A scripted reply becomes due once the total received since the start reaches `total` bytes;
// replies are kept in the order given.
void ScriptedDevice::replyAt(std::size_t total, std::string reply) {
    std::lock_guard lock(m_mutex);
    m_replies.push_back({total, std::move(reply)});
}

void ScriptedDevice::replyToEach(char terminator, std::string reply) {
    std::lock_guard lock(m_mutex);
    // emplace on the optional replaces any earlier standing reply.
    m_standingReply.emplace(terminator, std::move(reply));
}

void ScriptedDevice::send(const std::string& bytes) { m_pty.send(bytes); }

// Returns the worst gap seen after `byte` and clears every entry, so the next call only sees later
// deliveries.
std::chrono::microseconds ScriptedDevice::takeWorstGapAfter(char byte) {
    std::lock_guard lock(m_mutex);
    const std::chrono::microseconds worst = m_worstGapAfter[static_cast<unsigned char>(byte)];
    m_worstGapAfter.fill(std::chrono::microseconds{0});
    return worst;
}

std::string ScriptedDevice::received() {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ScriptedDevice::waitForBytes(std::size_t total, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // run() notifies after each read, and the predicate guards against wakeups that bring no new
    // bytes.
    return m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= total; });
}

bool ScriptedDevice::stopping() {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void ScriptedDevice::deliver(const std::string& reply) {
    Delivery delivery;
    std::chrono::milliseconds pause;
    std::size_t chunk;
    {
        std::lock_guard lock(m_mutex);
        delivery = m_delivery;
        pause = m_pause;
        chunk = m_chunk;
    }
    switch (delivery) {
        case Delivery::Whole:
            send(reply);
            break;
        case Delivery::ByteAtLineRate: {
            // Ten bits per character (start, eight data, stop): 10,000,000 / 9600 gives 1041 µs.
            const auto characterTime = std::chrono::microseconds(10'000'000 / rateOfSpeed(lineSpeed()));
            auto due = std::chrono::steady_clock::now();
            std::chrono::steady_clock::time_point previous;
            for (std::size_t i = 0; i < reply.size(); ++i) {
                // Each deadline grows from the start time, so sleep overshoot does not add up; the
                // first byte also waits one character time.
                due += characterTime;
                std::this_thread::sleep_until(due);
                send(reply.substr(i, 1));
                const auto sent = std::chrono::steady_clock::now();
                // Each gap is stored under the byte sent before it, so a test can ask how long the
                // line stayed quiet after a given character.
                if (i > 0) {
                    const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(sent - previous);
                    std::lock_guard lock(m_mutex);
                    auto& worst = m_worstGapAfter[static_cast<unsigned char>(reply[i - 1])];
                    worst = std::max(worst, gap);
                }
                previous = sent;
            }
            break;
        }
        case Delivery::AdapterChunks:
            // The pause comes before every chunk, the first one included; 5 bytes in chunks of 2
            // go out as 2, 2 and 1.
            for (std::size_t offset = 0; offset < reply.size(); offset += chunk) {
                std::this_thread::sleep_for(pause);
                send(reply.substr(offset, chunk));
            }
            break;
        case Delivery::TwoHalves:
            // For an odd length the second half is the longer: 5 bytes go out as 2 then 3.
            send(reply.substr(0, reply.size() / 2));
            std::this_thread::sleep_for(pause);
            send(reply.substr(reply.size() / 2));
            break;
    }
}

void ScriptedDevice::run() {
    char buffer[4096];
    while (!stopping()) {
        pollfd pfd{m_pty.master(), POLLIN, 0};
        // The 5 ms timeout lets the loop see the stop flag while nothing arrives.
        if (poll(&pfd, 1, 5) <= 0 || !(pfd.revents & POLLIN)) continue;
        const ssize_t n = read(m_pty.master(), buffer, sizeof buffer);
        if (n <= 0) continue;
        std::string due;
        {
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(n));
            // One read can make several scripted replies due; they are joined and delivered as
            // one.
            while (!m_replies.empty() && m_received.size() >= m_replies.front().total) {
                due += m_replies.front().bytes;
                m_replies.pop_front();
            }
            // The standing reply applies only once the scripted ones are used up, with one copy
            // for each terminator byte in this read.
            if (m_standingReply && m_replies.empty())
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] == m_standingReply->first) due += m_standingReply->second;
        }
        m_arrived.notify_all();
        // While a delivery runs, this thread does not read; bytes written meanwhile wait in the
        // pseudo-terminal for the next pass.
        if (!due.empty()) deliver(due);
    }
}
