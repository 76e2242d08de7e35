// SPDX-License-Identifier: MIT
#include "random/Md5.h"

#include <algorithm>
#include <cstring>

namespace tavisk {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of RFC 1321, section 3.4.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void Md5::reset() noexcept {
    m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    m_byteCount = 0;
    m_buffer.fill(0);
}

void Md5::transform(const std::uint8_t* block) noexcept {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
               std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;

    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // Each round applies its mixing function 16 times, the four words taking turns as the one
    // that changes; four operations per pass keep the words in their registers.
    auto round = [&](auto mix, int first, auto wordIndex) {
#pragma GCC unroll 4
        for (int i = first; i < first + 16; i += 4) {
            a = b + rotl(a + mix(b, c, d) + x[wordIndex(i)] + kSine[i], kShift[i]);
            d = a + rotl(d + mix(a, b, c) + x[wordIndex(i + 1)] + kSine[i + 1], kShift[i + 1]);
            c = d + rotl(c + mix(d, a, b) + x[wordIndex(i + 2)] + kSine[i + 2], kShift[i + 2]);
            b = c + rotl(b + mix(c, d, a) + x[wordIndex(i + 3)] + kSine[i + 3], kShift[i + 3]);
        }
    };
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return (u & v) | (~u & w); }, 0,
          [](int i) { return i; });
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return (w & u) | (~w & v); }, 16,
          [](int i) { return (5 * i + 1) % 16; });
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return u ^ v ^ w; }, 32,
          [](int i) { return (3 * i + 5) % 16; });
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return v ^ (u | ~w); }, 48,
          [](int i) { return (7 * i) % 16; });

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::update(const void* data, std::size_t length) noexcept {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = m_byteCount % 64;
    m_byteCount += length;
    if (used != 0) {
        std::size_t take = std::min(length, 64 - used);
        std::memcpy(m_buffer.data() + used, bytes, take);
        bytes += take;
        length -= take;
        if (used + take < 64) return;
        transform(m_buffer.data());
    }
    for (; length >= 64; bytes += 64, length -= 64) transform(bytes);
    if (length != 0) std::memcpy(m_buffer.data(), bytes, length);
}

Md5::Digest Md5::finish() noexcept {
    const std::uint64_t bitCount = m_byteCount * 8;
    static constexpr std::uint8_t kPadding[64] = {0x80};
    std::size_t used = m_byteCount % 64;
    update(kPadding, used < 56 ? 56 - used : 120 - used);
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = std::uint8_t(bitCount >> (8 * i));
    update(lengthBytes, 8);

    Digest digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = std::uint8_t(m_state[i] >> (8 * j));
    return digest;
}

Md5::HexText Md5::hexDigestText(std::string_view text) noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    reset();
    update(text);
    const Digest digest = finish();
    HexText hex;
    for (int i = 0; i < 16; ++i) {
        hex[i * 2] = kHex[digest[i] >> 4];
        hex[i * 2 + 1] = kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace tavisk
