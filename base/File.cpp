// SPDX-License-Identifier: MIT
#include "base/File.h"

#include "base/UniqueFd.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

FileRead readWholeFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    // Non-blocking, so that opening a FIFO with no writer returns at once and is refused below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        result.error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = ENODEV;
        return result;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        result.error = EFBIG;
        return result;
    }
    result.content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.content.clear();
            return result;
        }
        result.content.append(buffer, static_cast<std::size_t>(got));
        // A file that grows while it is read must not grow without bound.
        if (result.content.size() > maxBytes) {
            result.error = EFBIG;
            result.content.clear();
            return result;
        }
    }
    return result;
}

}  // namespace kv
