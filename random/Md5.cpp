// SPDX-License-Identifier: MIT
#include "random/Md5.h"

#include <algorithm>
#include <cstring>

namespace tavisk {

namespace {

// Callers pass only the amounts in kShift, all between 4 and 23; an n of 0 would shift x right by
// 32, which C++ leaves undefined.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of RFC 1321, section 3.4.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Read at the same step index i as kShift, 0 to 63 across the four rounds.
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

// The buffer is left as it is: with the count back at 0, update writes the buffer from its start
// before any block of it is transformed.
void Md5::reset() noexcept {
    m_state = kInitialState;
    m_byteCount = 0;
}

namespace {

// The compression function over N independent states and blocks at once. Each state is one long
// chain of dependent additions and rotations, so a processor that waits on one chain can work on
// another: two digests side by side cost little more than one.
template <std::size_t N>
void transformSideBySide(std::array<std::uint32_t, 4>* const (&states)[N], const std::uint8_t* const (&blocks)[N]) noexcept {
    // Each block's 16 words are read little-endian byte by byte, so bytes 01 02 03 04 give
    // 0x04030201 on any machine.
    std::uint32_t x[N][16];
    std::uint32_t a[N], b[N], c[N], d[N];
    for (std::size_t n = 0; n < N; ++n) {
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* word = blocks[n] + i * 4;
            x[n][i] = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16 |
                      std::uint32_t(word[3]) << 24;
        }
        // Working copies: the state's own words are needed again at the end, where the block's
        // result is added to them.
        a[n] = (*states[n])[0];
        b[n] = (*states[n])[1];
        c[n] = (*states[n])[2];
        d[n] = (*states[n])[3];
    }
    // Each round applies its mixing function 16 times, the four words taking turns as the one
    // that changes. The mixing functions are written so that the word computed last enters
    // last: the rest of the sum is ready before it is.
    auto round = [&](auto mix, int first, auto wordIndex) {
#pragma GCC unroll 16
        // i is the global step number, so each pass of the inner body does steps i to i + 3 with
        // kSine[i] and kShift[i] onward; four passes cover the round's 16 steps.
        for (int i = first; i < first + 16; i += 4) {
#pragma GCC unroll 2
            for (std::size_t n = 0; n < N; ++n) {
                a[n] = b[n] + rotl(a[n] + x[n][wordIndex(i)] + kSine[i] + mix(b[n], c[n], d[n]), kShift[i]);
                d[n] = a[n] + rotl(d[n] + x[n][wordIndex(i + 1)] + kSine[i + 1] + mix(a[n], b[n], c[n]), kShift[i + 1]);
                c[n] = d[n] + rotl(c[n] + x[n][wordIndex(i + 2)] + kSine[i + 2] + mix(d[n], a[n], b[n]), kShift[i + 2]);
                b[n] = c[n] + rotl(b[n] + x[n][wordIndex(i + 3)] + kSine[i + 3] + mix(c[n], d[n], a[n]), kShift[i + 3]);
            }
        }
    };
    // F, G, H and I of the digest, each in a form equal to the textbook one.
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return w ^ (u & (v ^ w)); }, 0,
          [](int i) { return i; });
    // The second round takes message word (5i + 1) mod 16 at step i: step 16 takes word 1, step 17
    // takes 86 mod 16 = 6.
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return v ^ (w & (u ^ v)); }, 16,
          [](int i) { return (5 * i + 1) % 16; });
    // Step 32 takes word 101 mod 16 = 5, and each later step three words further on.
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return u ^ v ^ w; }, 32,
          [](int i) { return (3 * i + 5) % 16; });
    // Step 48 takes word 0, step 49 takes word 7.
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return v ^ (u | ~w); }, 48,
          [](int i) { return (7 * i) % 16; });

    // Unsigned addition wraps, so the chaining words are kept modulo 2^32.
    for (std::size_t n = 0; n < N; ++n) {
        (*states[n])[0] += a[n];
        (*states[n])[1] += b[n];
        (*states[n])[2] += c[n];
        (*states[n])[3] += d[n];
    }
}

// The 64-byte blocks of a whole text with the digest's padding and length, without copying the
// text's full blocks.
class PaddedBlocks {
public:
    // For 100 bytes: 1 full block, and a tail of 36 text bytes, 0x80, 19 zeros and the bit length
    // 800 in little-endian order, so 2 blocks. From a rest of 56 the length no longer fits in one
    // block: 60 bytes take a 128-byte tail. An empty text gives one tail block.
    explicit PaddedBlocks(std::string_view text) noexcept : m_text(text) {
        const std::size_t full = text.size() / 64;
        const std::size_t rest = text.size() % 64;
        std::memcpy(m_tail, text.data() + full * 64, rest);
        m_tail[rest] = 0x80;
        const std::size_t tailSize = rest < 56 ? 64 : 128;
        std::memset(m_tail + rest + 1, 0, tailSize - 8 - rest - 1);
        const std::uint64_t bitCount = std::uint64_t{text.size()} * 8;
        for (int i = 0; i < 8; ++i) m_tail[tailSize - 8 + i] = std::uint8_t(bitCount >> (8 * i));
        m_count = full + tailSize / 64;
    }

    std::size_t count() const noexcept { return m_count; }
    // Blocks before `full` point into the caller's text, so that text must stay alive while blocks
    // are read.
    const std::uint8_t* block(std::size_t index) const noexcept {
        const std::size_t full = m_text.size() / 64;
        if (index < full) return reinterpret_cast<const std::uint8_t*>(m_text.data()) + index * 64;
        return m_tail + (index - full) * 64;
    }

private:
    std::string_view m_text;
    std::uint8_t m_tail[128];
    std::size_t m_count = 0;
};

// The two hexadecimal digits of every byte value.
constexpr auto kHexPairs = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < 256; ++byte) pairs[byte] = {kHex[byte >> 4], kHex[byte & 0x0F]};
    return pairs;
}();

// Each word is written low byte first, so the initial word 0x67452301 would read "01234567".
Md5::HexText hexText(const std::array<std::uint32_t, 4>& state) noexcept {
    Md5::HexText hex;
    char* out = hex.data();
    for (const std::uint32_t word : state)
        for (int j = 0; j < 4; ++j, out += 2) std::memcpy(out, kHexPairs[(word >> (8 * j)) & 0xFF].data(), 2);
    return hex;
}

}  // namespace

void Md5::transform(const std::uint8_t* block) noexcept {
    std::array<std::uint32_t, 4>* const states[1] = {&m_state};
    const std::uint8_t* const blocks[1] = {block};
    transformSideBySide(states, blocks);
}

// used is how many bytes of an unfinished block the buffer holds. With 60 buffered and 10 more, 4
// complete the buffer, it is transformed, and the other 6 start a new buffer, matching the count's
// 70 mod 64.
void Md5::update(const void* data, std::size_t length) noexcept {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = m_byteCount % 64;
    m_byteCount += length;
    if (used != 0) {
        std::size_t take = std::min(length, 64 - used);
        std::memcpy(m_buffer.data() + used, bytes, take);
        bytes += take;
        length -= take;
        // The buffer is still short of a block, and all input has been taken.
        if (used + take < 64) return;
        transform(m_buffer.data());
    }
    for (; length >= 64; bytes += 64, length -= 64) transform(bytes);
    if (length != 0) std::memcpy(m_buffer.data(), bytes, length);
}

Md5::Digest Md5::finish() noexcept {
    // Taken before padding, since the padding's update calls raise m_byteCount too.
    const std::uint64_t bitCount = m_byteCount * 8;
    static constexpr std::uint8_t kPadding[64] = {0x80};
    std::size_t used = m_byteCount % 64;
    // The 0x80 byte and zeros bring the count to 56 mod 64: with 60 used, 60 bytes are added to
    // reach 120. The 8 length bytes then complete the last block.
    update(kPadding, used < 56 ? 56 - used : 120 - used);
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = std::uint8_t(bitCount >> (8 * i));
    update(lengthBytes, 8);

    Digest digest;
    // Same byte order as hexText: each state word low byte first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = std::uint8_t(m_state[i] >> (8 * j));
    return digest;
}

// Pads the whole text in place of streaming it, so no Md5 object or buffer is involved.
Md5::HexText Md5::hexDigestText(std::string_view text) noexcept {
    const PaddedBlocks blocks(text);
    std::array<std::uint32_t, 4> state = kInitialState;
    for (std::size_t i = 0; i < blocks.count(); ++i) {
        std::array<std::uint32_t, 4>* const states[1] = {&state};
        const std::uint8_t* const block[1] = {blocks.block(i)};
        transformSideBySide(states, block);
    }
    return hexText(state);
}

std::array<Md5::HexText, 2> Md5::hexDigestTexts(std::string_view first, std::string_view second) noexcept {
    const PaddedBlocks blocks[2] = {PaddedBlocks(first), PaddedBlocks(second)};
    std::array<std::uint32_t, 4> state[2] = {kInitialState, kInitialState};
    // Lengths of 100 and 10 bytes give 2 and 1 blocks: one pair runs side by side, then the first
    // text's second block runs alone below.
    const std::size_t common = std::min(blocks[0].count(), blocks[1].count());
    for (std::size_t i = 0; i < common; ++i) {
        std::array<std::uint32_t, 4>* const states[2] = {&state[0], &state[1]};
        const std::uint8_t* const block[2] = {blocks[0].block(i), blocks[1].block(i)};
        transformSideBySide(states, block);
    }
    for (std::size_t n = 0; n < 2; ++n)
        for (std::size_t i = common; i < blocks[n].count(); ++i) {
            std::array<std::uint32_t, 4>* const states[1] = {&state[n]};
            const std::uint8_t* const block[1] = {blocks[n].block(i)};
            transformSideBySide(states, block);
        }
    return {hexText(state[0]), hexText(state[1])};
}

}  // namespace tavisk
