// SPDX-License-Identifier: MIT
#pragma once
// MD5 message digest (RFC 1321): incremental through an object, or one-shot for whole texts
// without allocating (the generator's step).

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
    static HexText hexDigestText(std::string_view text) noexcept;
    // The digests of two texts at once, in about the time of one when their lengths are alike.
    static std::array<HexText, 2> hexDigestTexts(std::string_view first, std::string_view second) noexcept;
    std::string hexDigest(std::string_view text) {
        const HexText hex = hexDigestText(text);
        return {hex.data(), hex.size()};
    }

private:
    static constexpr std::array<std::uint32_t, 4> kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    void transform(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 4> m_state{};
    std::uint64_t m_byteCount = 0;
    std::array<std::uint8_t, 64> m_buffer{};
};

}  // namespace tavisk
