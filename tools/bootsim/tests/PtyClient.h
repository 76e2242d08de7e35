// SPDX-License-Identifier: MIT
#pragma once
// The PC's end of the line for tests: opens a pseudo-terminal slave in raw mode and speaks raw
// bytes, with replies read up to their status letter.

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

namespace bootsim::test {

using namespace std::chrono_literals;
using TestClock = std::chrono::steady_clock;
using kv::UniqueFd;

// Long enough for a loaded machine under sanitizers; only reached when something is wrong.
inline constexpr auto kReplyTimeout = 5s;
// How long an expected silence is watched. A reply that comes later still shows up, because
// each silence check is followed by an exchange whose reply must be exact.
inline constexpr auto kSilence = 150ms;

class PtyClient {
public:
    explicit PtyClient(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (!m_fd) {
            ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
            return;
        }
        termios mode{};
        ::tcgetattr(m_fd.get(), &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(m_fd.get(), TCSANOW, &mode);
    }

    void send(std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = ::write(m_fd.get(), bytes.data() + sent, bytes.size() - sent);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                ADD_FAILURE() << "write failed: " << std::strerror(errno);
                return;
            }
            sent += static_cast<std::size_t>(count);
        }
    }

    // Bytes up to and including the first status letter ("a", "c" or "f"), or what came before
    // the timeout.
    std::string reply(std::chrono::milliseconds timeout = kReplyTimeout) {
        std::string out;
        const auto deadline = TestClock::now() + timeout;
        while (out.empty() || !isStatus(out.back())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
            if (left.count() <= 0) break;
            char byte;
            if (!readByte(byte, left)) break;
            out.push_back(byte);
        }
        return out;
    }

    std::string exchange(std::string_view bytes) {
        send(bytes);
        return reply();
    }

    // Everything that arrives within the window.
    std::string readFor(std::chrono::milliseconds window) {
        std::string out;
        const auto deadline = TestClock::now() + window;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
            char byte;
            if (left.count() <= 0 || !readByte(byte, left)) return out;
            out.push_back(byte);
        }
    }

    struct Piece {
        TestClock::time_point at;  // when the read returned
        std::string bytes;         // what that one read returned
    };

    // Reads as the PC's serial layer does, whatever has arrived each time, until `count` bytes
    // came or the timeout passed.
    std::vector<Piece> pieces(std::size_t count, std::chrono::milliseconds timeout = kReplyTimeout) {
        std::vector<Piece> out;
        std::size_t got = 0;
        const auto deadline = TestClock::now() + timeout;
        while (got < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
            pollfd line{m_fd.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&line, 1, static_cast<int>(left.count())) <= 0 || !(line.revents & POLLIN))
                break;
            char buffer[256];
            const ssize_t n = ::read(m_fd.get(), buffer, std::min(sizeof buffer, count - got));
            if (n <= 0) break;
            out.push_back({TestClock::now(), std::string(buffer, static_cast<std::size_t>(n))});
            got += static_cast<std::size_t>(n);
        }
        return out;
    }

    int fd() const { return m_fd.get(); }

    // True when the other side went away within the timeout.
    bool hungUp(std::chrono::milliseconds timeout = kReplyTimeout) {
        pollfd line{m_fd.get(), POLLIN, 0};
        if (::poll(&line, 1, static_cast<int>(timeout.count())) <= 0) return false;
        if (line.revents & (POLLHUP | POLLERR)) return true;
        char byte;
        return ::read(m_fd.get(), &byte, 1) <= 0;
    }

    void close() { m_fd.reset(); }

private:
    static bool isStatus(char c) { return c == 'a' || c == 'c' || c == 'f'; }

    bool readByte(char& byte, std::chrono::milliseconds timeout) {
        pollfd line{m_fd.get(), POLLIN, 0};
        if (::poll(&line, 1, static_cast<int>(timeout.count())) <= 0 || !(line.revents & POLLIN)) return false;
        return ::read(m_fd.get(), &byte, 1) == 1;
    }

    UniqueFd m_fd;
};

}  // namespace bootsim::test
