// SPDX-License-Identifier: MIT
#pragma once
// The generator's private toolkit for numbers in bases 10, 16 and 30, fractional digits included.
// Failures never leave ConvertBase or ConvertBase2Dec: their descriptions, each followed by ". ",
// are appended to the error text the toolkit was given (the owning PRNG's), and the result is 0.
// ConvertDec2Base, ConvertDigit and DeconvertDigit raise kv::Failure (number 13, the procedure's
// name as source) for ConvertBase to catch.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tavisk {

// A number or a text, as ConvertBase takes and gives them.
using BaseValue = std::variant<double, std::string>;

// A BaseValue as text: numbers as number text, texts as they are.
std::string toText(const BaseValue& value);

// The 30 digits of base 30 in digit-value order: no 0, 1 or 3 and no I, L or O, so that keys
// are never misread.
inline constexpr std::string_view kBase30Digits = "2456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::string_view kBase16Digits = "0123456789ABCDEF";

class BaseConversion {
public:
    // errorText must outlive the toolkit.
    explicit BaseConversion(std::string& errorText) noexcept : m_errorText(errorText) {}

    // A double when toBase is 10, otherwise text; the whole number 0 after a failure.
    // The tolerance is made positive in the caller's variable.
    BaseValue ConvertBase(const BaseValue& number, std::int32_t fromBase, std::int32_t toBase, std::int32_t& decimals,
                          double& tolerance, std::int32_t& group);

    double ConvertBase2Dec(std::string_view text, std::int32_t base);

    // ConvertBase from base 10 for a value already at hand as a double, appending the text to
    // `text` instead of returning it: "0" and a note in the error text after a failure.
    void appendConverted(std::string& text, double value, std::int32_t toBase, std::int32_t& decimals,
                         double& tolerance, std::int32_t& group);

    // decimals -1 means as many fractional digits as the tolerance asks for; group > 1 pads the
    // integer digits with leading zeros to a multiple of group.
    static std::string ConvertDec2Base(double number, std::int32_t base, std::int32_t decimals, double& tolerance,
                                       std::int32_t group);
    static void appendDec2Base(std::string& text, double number, std::int32_t base, std::int32_t decimals,
                               double& tolerance, std::int32_t group);

    static std::string ConvertDigit(std::int32_t value, std::int32_t base);
    static std::int32_t DeconvertDigit(char digit, std::int32_t base);

private:
    // ConvertDigit without the one-character string, for the digit loops.
    static char digitCharacter(std::int32_t value, std::int32_t base);
    void noteFailure() noexcept;

    std::string& m_errorText;
};

}  // namespace tavisk
