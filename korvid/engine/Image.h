// SPDX-License-Identifier: MIT
#pragma once
// A memory image read from an Intel HEX file once, immutable afterwards: a job's checks, its
// download and its verify all use the same bytes, so a file rewritten by a build while the job
// runs can never make the verify compare other bytes than those written.
//
// Reading rules: regular files of at most 16 MiB. A UTF-8 byte-order mark at the start and blanks
// around a record are ignored; every record's fields and checksum are checked, data must stay
// below 8000 hex, and an extended address record may only set a base of 0. Any other record is
// refused with "Error in the input file F, line N: ...".

#include "korvid/engine/Protocol.h"
#include "korvid/engine/Reason.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Image {
    std::string file;  // as the user named it
    // Indexed by address: 10001 hex entries, FF where the file gives nothing; one entry when the
    // file holds no data.
    std::vector<std::uint8_t> bytes;
    std::int32_t lowest = 0;  // the lowest and highest address the file fills (0 and 0 without data)
    std::int32_t highest = 0;
    std::uint64_t fileBytes = 0;            // the file's size as read
    std::array<std::uint8_t, 32> sha256{};  // of the file's bytes as read

    bool hasData() const noexcept { return bytes.size() > 1; }
    std::uint64_t dataBytes() const noexcept {
        return hasData() ? static_cast<std::uint64_t>(highest - lowest + 1) : 0;
    }
    TransferShape shape() const noexcept;  // zero without data
    std::string sha256Hex() const;         // 64 lower-case digits
};

// Shared by the job's steps; never changed once read.
using ImageSnapshot = std::shared_ptr<const Image>;

struct ImageRead {
    ImageSnapshot image;  // null on failure
    Reason reason = Reason::None;
    std::string message;  // "Error opening the input file F" or "Error in the input file F, line N: ..."
};
ImageRead readImage(const std::string& file);

// The reading rules over a file's content already in memory; the message and reason on failure.
Reason parseImage(const std::string& file, std::string_view content, Image& image, std::string& message);

// The content's SHA-256.
std::array<std::uint8_t, 32> sha256Of(std::string_view content);

}  // namespace engine
