// SPDX-License-Identifier: MIT
#include "random/DiehardWord.h"

#include "random/NumberText.h"

#include "base/Convert.h"

#include <cstdint>

namespace tavisk {

namespace {

// The conversion as written: the digits read as a number, then to base 16 in groups of 8.
void appendConvertedWord(std::string& line, std::string_view digits, BaseConversion& conversion) {
    std::int32_t decimals = 0;
    double tolerance = 1E-27;
    std::int32_t group = 8;
    std::string word = toText(conversion.ConvertBase(kv::toDouble(digits), 10, 16, decimals, tolerance, group));
    if (word.size() > 8) word.erase(0, word.size() - 8);
    word.insert(0, 8 - word.size(), '0');
    line += word;
}

}  // namespace

void appendDiehardWord(std::string& line, double value, BaseConversion& conversion) {
    const NumberText text(value);
    const std::string_view digits = text.from(2);
    // Nearly every value reads "0.<up to 18 digits>", a whole number below 10^15 that the base
    // conversion renders exactly; its last 8 hexadecimal digits are its low 32 bits.
    bool plainFraction = text.view().starts_with("0.") && digits.size() <= 18;
    std::uint64_t number = 0;
    for (std::size_t i = 0; plainFraction && i < digits.size(); ++i) {
        plainFraction = digits[i] >= '0' && digits[i] <= '9';
        number = number * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    }
    if (!plainFraction) return appendConvertedWord(line, digits, conversion);

    static constexpr char kHex[] = "0123456789ABCDEF";
    char word[8];
    for (int i = 7; i >= 0; --i, number >>= 4) word[i] = kHex[number & 0x0F];
    line.append(word, sizeof word);
}

}  // namespace tavisk
