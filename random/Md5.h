// SPDX-License-Identifier: MIT
#pragma once
// MD5 message digest (RFC 1321). The working state lives in the object so that the generator can
// keep one digest engine for its whole life and reset it per text, without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavisk {

class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5() noexcept { reset(); }

    void reset() noexcept;
    void update(const void* data, std::size_t length) noexcept;
    void update(std::string_view text) noexcept { update(text.data(), text.size()); }
    // Pads, appends the bit length and returns the digest; the object must be reset before reuse.
    Digest finish() noexcept;

    using HexText = std::array<char, 32>;

    // The digest of the text's bytes as 32 upper-case hexadecimal digits, in the standard byte order.
    HexText hexDigestText(std::string_view text) noexcept;
    std::string hexDigest(std::string_view text) {
        const HexText hex = hexDigestText(text);
        return {hex.data(), hex.size()};
    }

private:
    void transform(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 4> m_state{};
    std::uint64_t m_byteCount = 0;
    std::array<std::uint8_t, 64> m_buffer{};
};

}  // namespace tavisk
