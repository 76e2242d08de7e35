// SPDX-License-Identifier: MIT
#include "base/testsupport/PtyPair.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kvtest {

// openpty fills both descriptors and the slave's path in `name`; when it fails, nothing has been
// handed to the UniqueFd members yet, so the throw leaves nothing owned behind.
PtyPair::PtyPair() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    m_master = kv::UniqueFd(master);
    m_slave = kv::UniqueFd(slave);
    m_path = name;
    // The master side passes bytes untouched, like a device.
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

// Loops until every byte is out. A short write only advances `done`. EAGAIN (the master is
// non-blocking), EINTR or a zero count waits up to 100 ms for room and tries again. Any other
// error throws.
void PtyPair::send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(master(), bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error(std::string("write to master: ") + std::strerror(errno));
        } else {
            pollfd watch{master(), POLLOUT, 0};
            ::poll(&watch, 1, 100);
        }
    }
}

bool PtyPair::waitReadable(std::chrono::milliseconds timeout) const {
    // Polls the slave, not the master, so it sees bytes that send() wrote and that nobody has read
    // on the slave side yet.
    pollfd watch{slave(), POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(timeout.count())) == 1 && (watch.revents & POLLIN);
}

std::string PtyPair::receive(std::size_t count, std::chrono::milliseconds timeout) const {
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (result.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{master(), POLLIN, 0};
        if (::poll(&watch, 1, 20) <= 0) continue;
        // Each read asks only for what is still missing, so the result never exceeds `count`: with
        // count 10 and 6 bytes in, the next read asks for at most 4. Fewer bytes come back when
        // the deadline passes or a read fails with anything but EAGAIN or EINTR.
        const ssize_t got = ::read(master(), buffer, std::min(sizeof buffer, count - result.size()));
        if (got > 0)
            result.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return result;
}

}  // namespace kvtest
