// SPDX-License-Identifier: MIT
#pragma once
// Whole-file reading and an owner for C stdio streams.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kv {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept {
        if (file) std::fclose(file);
    }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

struct FileRead {
    std::string content;
    int error = 0;  // 0, or the errno of the failed step
    bool ok() const noexcept { return error == 0; }
};

// The bytes of a regular file of at most `maxBytes`. Anything else fails without blocking:
// a missing file (ENOENT), a folder (EISDIR), a FIFO, device or socket (ENODEV), a larger file
// (EFBIG), or a failed open or read (its errno).
FileRead readWholeFile(const std::string& path, std::size_t maxBytes = SIZE_MAX);

}  // namespace kv
