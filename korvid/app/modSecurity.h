// SPDX-License-Identifier: MIT
#pragma once
// The stored form of the bootloader password, and Base64 helpers.
//
// ScrambleText turns a text into printable characters with a random multiplier per character,
// so the same password gives a different stored text on every save; UnscrambleText reverses it.
// This keeps the password from casual reading of the settings file; it is not a cipher.
// Neither function raises: a damaged stored text gives missing characters, never an error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace modSecurity {

// The fixed values of the stored form. Files written with other values cannot be read back.
namespace scheme {
// Multipliers are drawn from 10 to 28: whole numbers of exactly two digits.
inline constexpr int LowLimit = 10;
inline constexpr int HighLimit = 28;
// The character code is subtracted from 355. The smallest product, (355 - 255) x 10 = 1000, and
// the largest, (355 - 0) x 28 = 9940, both have four digits, so every code 0..255 with every
// multiplier gives a product of exactly four digits.
inline constexpr int OffsetConstant = 355;
// The multiplier's two digits stand after the product's first two digits (P P M M P P); the
// six-digit number then always lies from 101000 to 992899.
inline constexpr int DigitPosition = 2;
// Six-digit numbers are written in base 26: 26^5 = 11881376 > 999999, so at most five digits.
inline constexpr int Base = 26;
// Digit values 0..25 are written as "A".."Z": printable, above the blank, single-byte, and no
// character the settings file treats specially.
inline constexpr int DigitOffset = 'A';

static_assert(LowLimit >= 10 && HighLimit <= 99 && LowLimit < HighLimit);
static_assert(OffsetConstant > 255);
static_assert((OffsetConstant - 255) * LowLimit >= 1000 && OffsetConstant * HighLimit <= 9999);
static_assert(DigitPosition >= 0 && DigitPosition <= 4);
static_assert(Base >= 10 && Base <= 99);
static_assert(DigitOffset > ' ' && DigitOffset + Base - 1 < 127);
}  // namespace scheme

std::string ScrambleText(const std::string& text);
std::string UnscrambleText(const std::string& text);

// Base64 digit of a value 0..63 ("" outside that range).
std::string MimeEncode(int value);
// Value of a one-character Base64 digit; -1 for anything else.
int MimeDecode(const std::string& character);
// Base64 of the text's bytes without "=" padding.
std::string weakEncrypt(const std::string& text);
// The bytes of a Base64 text; characters outside the alphabet (padding, line breaks) are skipped.
std::string weakDecrypt(const std::string& text);

// Where the multipliers come from: whole numbers from LowLimit to HighLimit.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual double Rnd(std::int32_t LowLimit, std::int32_t HighLimit) = 0;
};

// Makes the random source for one ScrambleText call. Returns null, with the reason in `why`, when
// the source cannot be created; ScrambleText then draws from the system's random source and says
// so on standard error, so that the stored password stays readable.
using RandomSourceFactory = std::function<std::unique_ptr<RandomSource>(std::string& why)>;
// Null restores the default: a Tavisk.PRNG object of the random library.
void setRandomSourceFactory(RandomSourceFactory factory);

// The system's random source (std::random_device), the fallback.
std::unique_ptr<RandomSource> makeSystemRandomSource();

// The window layer's mouse pointer; both null (the default) means there is no pointer to change.
inline constexpr int vbHourglass = 11;
struct MousePointerHooks {
    int (*getPointer)() = nullptr;
    void (*setPointer)(int pointer) = nullptr;
};
void setMousePointerHooks(MousePointerHooks hooks) noexcept;

}  // namespace modSecurity
