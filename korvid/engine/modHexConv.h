// SPDX-License-Identifier: MIT
#pragma once
// Password notation: upper-case hexadecimal byte pairs, each followed by one blank
// ("3A 91 5C 07 D2 "), and the raw byte text it stands for.

#include <optional>
#include <string>
#include <string_view>

namespace modHexConv {

// Reads the pairs at every third character (positions 1, 4, 7, ... counting from 1) as bytes;
// the characters in between are skipped, whatever they are. A pair that is not hexadecimal
// raises a type mismatch. A lone character at the end reads as one hexadecimal digit.
std::string DeHex(const std::string& text);

// Each byte as two upper-case hexadecimal digits followed by one blank.
std::string EnHex(const std::string& text);

// A password as a user types it, read the one way every caller reads it.
struct Notation {
    std::string typed;                 // leading and trailing blanks removed, one blank appended
    std::optional<std::string> bytes;  // DeHex of `typed`; nothing when a pair is not hexadecimal
    std::string canonical;             // EnHex of the bytes ("" when there are none)

    // The typed text is the canonical form itself.
    bool exact() const { return bytes && canonical == typed; }
    // ... apart from lower-case digits.
    bool exactInAnyCase() const;
};
Notation readNotation(std::string_view text);

}  // namespace modHexConv
