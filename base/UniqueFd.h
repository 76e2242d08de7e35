// SPDX-License-Identifier: MIT
#pragma once
// Move-only owner of a file descriptor. The destructor closes and never throws; close() closes
// early and reports the system's error number. Either way the descriptor is gone afterwards:
// Linux releases it even when close() reports a failure.

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace kv {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the current descriptor (ignoring failures) and takes `fd`.
    void reset(int fd = -1) noexcept {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

    // 0, or the errno of a failed close. The descriptor is released in both cases.
    int close() noexcept {
        if (m_fd < 0) return 0;
        const int result = ::close(release());
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int m_fd = -1;
};

}  // namespace kv
