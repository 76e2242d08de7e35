// SPDX-License-Identifier: MIT
#include "korvid/app/modSecurity.h"

#include "korvid/app/PrngSource.h"

#include "base/Convert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>

namespace modSecurity {

namespace {

// Guards only the copy of g_factory. MultiplierSource::create copies the factory under the lock
// and calls the copy after the lock is released, so a factory that takes time, or that calls
// setRandomSourceFactory itself, does not hold up or deadlock other callers.
std::mutex g_factoryLock;
RandomSourceFactory g_factory;
// Read by each BusyPointer when it is constructed and written by setMousePointerHooks without a
// lock.
MousePointerHooks g_pointerHooks;

class SystemRandomSource final : public RandomSource {
public:
    // uniform_int_distribution includes both limits, so Rnd(10, 28) gives one of 19 whole numbers;
    // it needs LowLimit <= HighLimit.
    double Rnd(std::int32_t LowLimit, std::int32_t HighLimit) override {
        std::uniform_int_distribution<std::int32_t> draw(LowLimit, HighLimit);
        return static_cast<double>(draw(m_engine));
    }

private:
    // random_device can refuse to start when the system has no entropy source; the clock is
    // then good enough for multipliers that only need to differ between saves.
    static std::uint64_t seed() {
        try {
            std::random_device device;
            // Two draws are combined so that all 64 bits of the mt19937_64 seed vary, not only the
            // low 32.
            return (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } catch (...) {
            return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }
    std::mt19937_64 m_engine{seed()};
};

// Sets the hourglass for the lifetime of the object and puts back the pointer that was there.
class BusyPointer {
public:
    // The hooks are copied here, so the destructor restores through the same setter even if
    // setMousePointerHooks changes the global hooks in between.
    BusyPointer() noexcept : m_hooks(g_pointerHooks) {
        if (!m_hooks.getPointer || !m_hooks.setPointer) return;
        try {
            // The previous pointer is read before the hourglass is set; if either hook throws,
            // m_set stays false and the destructor leaves the pointer alone.
            m_previous = m_hooks.getPointer();
            m_hooks.setPointer(vbHourglass);
            m_set = true;
        } catch (...) {}
    }
    ~BusyPointer() {
        // Restores only what this object changed, so a failed or skipped set leaves no pointer
        // written.
        if (!m_set) return;
        try {
            m_hooks.setPointer(m_previous);
        } catch (...) {}
    }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    MousePointerHooks m_hooks;
    int m_previous = 0;
    bool m_set = false;
};

void warn(const std::string& text) { std::fprintf(stderr, "Korvid: warning: %s\n", text.c_str()); }

// Draws the multipliers of one ScrambleText call. The random library's object is created at the
// first character; when it cannot be created, or gives a number outside the range, the system's
// source stands in, because a multiplier of 0 would make the stored password unreadable.
class MultiplierSource {
public:
    // Returns a multiplier in LowLimit..HighLimit for each character. A draw that throws or rounds
    // outside the range is replaced by a fallback draw for that character only; the next character
    // tries the random library's object again.
    int next() {
        if (!m_created) create();
        if (m_source) {
            try {
                // Rnd returns a double, so the value is rounded first; for example, 27.5 rounds
                // half to even to 28, which is still in range.
                const double drawn = kv::roundHalfEven(m_source->Rnd(scheme::LowLimit, scheme::HighLimit));
                if (drawn >= scheme::LowLimit && drawn <= scheme::HighLimit) return static_cast<int>(drawn);
            } catch (...) {}
            // The range warning is printed at most once per ScrambleText call, however many
            // characters fall back.
            if (!m_warnedRange) {
                warn("random gave no usable number; the password is scrambled with the system's random numbers");
                m_warnedRange = true;
            }
        }
        // Also reached when create() left m_source null; the fallback source is the system one,
        // whose Rnd already draws whole numbers in range.
        return static_cast<int>(fallback().Rnd(scheme::LowLimit, scheme::HighLimit));
    }

private:
    // Runs once per MultiplierSource, at the first next() call; m_created is set first so a
    // failure is not retried on each character.
    void create() {
        m_created = true;
        std::string why;
        try {
            RandomSourceFactory factory;
            {
                std::lock_guard lock(g_factoryLock);
                factory = g_factory;
            }
            // With no factory set, makePrngSource is used; either one may return null and fill
            // `why`.
            m_source = factory ? factory(why) : makePrngSource(why);
        } catch (const std::exception& error) {
            why = error.what();
        } catch (...) {
            why = "unknown failure";
        }
        if (!m_source)
            warn("random could not be loaded" + (why.empty() ? std::string() : " (" + why + ")") +
                 "; the password is scrambled with the system's random numbers");
    }
    // Created lazily, so a call whose random library works never builds the system source.
    RandomSource& fallback() {
        if (!m_fallback) m_fallback = makeSystemRandomSource();
        return *m_fallback;
    }

    bool m_created = false;
    bool m_warnedRange = false;
    std::unique_ptr<RandomSource> m_source;
    std::unique_ptr<RandomSource> m_fallback;
};

// Integer power by repeated multiplication; an exponent of 0 or less gives 1. The largest use
// here, 26^5 = 11881376, fits in int.
int power(int base, int exponent) {
    int result = 1;
    while (exponent-- > 0) result *= base;
    return result;
}

// The stored group of one character: the count digit, then the number's digits in the base.
std::string scrambleCharacter(unsigned char code, int multiplier) {
    // Character 'A' (65) with multiplier 12 gives (355 - 65) x 12 = 3480.
    const int product = (scheme::OffsetConstant - code) * multiplier;
    const int split = power(10, 4 - scheme::DigitPosition);
    // Moves the multiplier's two digits into the middle: with split = 100, 3480 and 12 give 34 x
    // 10000 + 12 x 100 + 80 = 341280, read as 34 12 80.
    const int number = (product / split) * split * 100 + multiplier * split + product % split;

    // Finds the highest base-26 digit needed. The number always lies in 101000..992899, so k ends
    // at 3 (below 26^4 = 456976) or 4, giving four or five digits.
    int k = 5;
    while (k > 0 && number < power(scheme::Base, k)) --k;
    // The count character is the number of digits that follow: for 341280, k = 3 gives '4'.
    std::string group(1, static_cast<char>('0' + k + 1));
    int rest = number;
    // Writes the digits most significant first: 341280 = 19 x 17576 + 10 x 676 + 22 x 26 + 4,
    // giving "TKWE", so the whole group is "4TKWE".
    for (; k >= 0; --k) {
        const int weight = power(scheme::Base, k);
        group += static_cast<char>(scheme::DigitOffset + rest / weight);
        rest %= weight;
    }
    return group;
}

// The character of one stored group's digits; nothing when the group is damaged.
std::optional<char> unscrambleGroup(std::string_view digits) {
    long number = 0;
    for (const char digit : digits) {
        const int value = static_cast<unsigned char>(digit) - scheme::DigitOffset;
        // Only 'A'..'Z' are digits; any other byte marks the group as damaged.
        if (value < 0 || value >= scheme::Base) return std::nullopt;
        number = number * scheme::Base + value;
    }
    // Every group written by scrambleCharacter decodes to a six-digit number, so anything else is
    // damaged.
    if (number < 100000 || number > 999999) return std::nullopt;
    const int split = power(10, 4 - scheme::DigitPosition);
    // Undoes the layout of scrambleCharacter: 341280 / 100 % 100 = 12 is the multiplier, and 34 x
    // 100 + 80 = 3480 is the product.
    const int multiplier = static_cast<int>(number / split % 100);
    const int product = static_cast<int>(number / (split * 100) * split + number % split);
    // A product that the multiplier does not divide cannot come from a real character, so it is
    // rejected rather than rounded; 3480 / 12 = 290 gives code 355 - 290 = 65.
    if (multiplier < scheme::LowLimit || multiplier > scheme::HighLimit || product % multiplier != 0)
        return std::nullopt;
    const int code = scheme::OffsetConstant - product / multiplier;
    if (code < 0 || code > 255) return std::nullopt;
    return static_cast<char>(code);
}

// The Base64 alphabet, in which a digit's index is its value: 'A' is 0 and '/' is 63.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void setRandomSourceFactory(RandomSourceFactory factory) {
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<RandomSource> makeSystemRandomSource() { return std::make_unique<SystemRandomSource>(); }

void setMousePointerHooks(MousePointerHooks hooks) noexcept { g_pointerHooks = hooks; }

// Each character becomes one group, so the output grows with the input and differs on each call
// because of the random multipliers; empty input gives empty output.
std::string ScrambleText(const std::string& text) {
    std::string stored;
    try {
        // Declared before the multipliers, so the pointer is restored only after every character
        // has been scrambled.
        BusyPointer busy;
        MultiplierSource multipliers;
        for (const char character : text) {
            try {
                // A character whose group cannot be built is left out of the result instead of
                // ending the call.
                stored += scrambleCharacter(static_cast<unsigned char>(character), multipliers.next());
            } catch (...) {}
        }
    } catch (...) {}
    return stored;
}

std::string UnscrambleText(const std::string& text) {
    std::string plain;
    try {
        BusyPointer busy;
        std::size_t position = 0;
        while (position < text.size()) {
            // Only the count character of a group can be a decimal digit, because group digits are
            // 'A'..'Z', so a digit here reliably starts a new group.
            const char count = text[position];
            if (count < '0' || count > '9') {
                // Not the start of a group: the text is damaged here; try the next character.
                ++position;
                continue;
            }
            // The count character gives the group's length: '4' reads the next four characters, as
            // in "4TKWE".
            const std::size_t length = static_cast<std::size_t>(count - '0');
            const std::string_view digits = std::string_view(text).substr(position + 1, length);
            position += 1 + length;
            // A last group that is shorter than its count ends decoding; the groups already read
            // are kept.
            if (digits.size() != length) break;  // cut short
            try {
                // A damaged group only drops its own character; position has already moved past
                // it, so the next group is still read.
                if (const std::optional<char> character = unscrambleGroup(digits)) plain += *character;
            } catch (...) {}
        }
    } catch (...) {}
    return plain;
}

std::string MimeEncode(int value) {
    if (value < 0 || value >= static_cast<int>(kAlphabet.size())) return "";
    return std::string(1, kAlphabet[static_cast<std::size_t>(value)]);
}

int MimeDecode(const std::string& character) {
    if (character.size() != 1) return -1;
    const auto position = kAlphabet.find(character.front());
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

std::string weakEncrypt(const std::string& text) {
    std::string encoded;
    // Four output characters per three input bytes, rounded up, is the most this can write without
    // padding.
    encoded.reserve((text.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // The last group may hold one or two bytes; the missing bytes are shifted in as zeros.
        const std::size_t count = std::min<std::size_t>(3, text.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < count ? static_cast<unsigned char>(text[i + j]) : 0u);
        // One byte fills two digits, two bytes three, three bytes four.
        for (std::size_t j = 0; j <= count; ++j) {
            // Takes six bits at a time from the top of the 24-bit group: "Ma" (0x4D6100) gives 19,
            // 22, 4, that is "TWE".
            encoded += MimeEncode(static_cast<int>((group >> (18 - 6 * j)) & 0x3F));
        }
    }
    return encoded;
}

std::string weakDecrypt(const std::string& text) {
    std::string values;
    for (const char character : text) {
        // Each character is looked up alone; the values 0..63 are collected first, so characters
        // that are skipped do not break up the groups of four.
        const int value = MimeDecode(std::string(1, character));
        if (value >= 0) values += static_cast<char>(value);
    }
    std::string decoded;
    for (std::size_t i = 0; i < values.size(); i += 4) {
        // Values are regrouped in fours across the whole text, so a digit that was dropped shifts
        // every group after it.
        const std::size_t count = std::min<std::size_t>(4, values.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j)
            group = (group << 6) | (j < count ? static_cast<std::uint32_t>(values[i + j]) : 0u);
        // Two digits give one byte, three give two, four give three; a lone digit gives none.
        for (std::size_t j = 0; j + 1 < count; ++j) {
            // Takes eight bits at a time from the top of the 24-bit group: "TWE" rebuilds 0x4D6100
            // and gives 0x4D, 0x61, that is "Ma".
            decoded += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
        }
    }
    return decoded;
}

}  // namespace modSecurity
