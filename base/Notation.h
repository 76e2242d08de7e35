// SPDX-License-Identifier: MIT
#pragma once
// The two small notations in which people type bytes, read and written in one place:
// - escaped text: every character stands for itself, except \r \n \t \\ and \xHH (two
//   hexadecimal digits, either case); quoted text also knows \" and ends at a bare double quote;
// - byte pairs: two hexadecimal digits, either case, for each byte, blanks between them.
// The readers never raise for bad text: they say what is wrong and where, and each caller words
// the message for its own users.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct NotationError {
    enum class Problem {
        UnknownEscape,      // a backslash before a character that starts no escape
        TrailingBackslash,  // a backslash as the last character
        ShortHexEscape,     // \x without two hexadecimal digits after it
        Unclosed,           // quoted text without its closing quote
        NotHexadecimal,     // a character that is neither a hexadecimal digit nor a blank
        LoneDigit,          // a hexadecimal digit without its partner
        Spacing,            // pairs run together or apart by more than one space (PairSpacing::Settings)
    };
    Problem problem;
    std::size_t position;  // of the backslash or the character at fault, counted from 0
};

struct NotationRead {
    std::string bytes;                   // empty when there is an error
    std::optional<NotationError> error;  // nothing when the whole text was read
    std::size_t end = 0;                 // where reading stopped: just past a closing quote, else the text's size

    explicit operator bool() const noexcept { return !error; }
};

enum class EscapedEnd {
    TextEnd,       // the whole text is read; a double quote is an ordinary character, \" no escape
    ClosingQuote,  // the text follows an opening quote and ends at the first bare double quote
};
NotationRead readEscaped(std::string_view text, EscapedEnd end = EscapedEnd::TextEnd);

// What happens to bytes from 80 on, which are no ASCII.
enum class HighBytes {
    Kept,     // they stay as they are (text that is UTF-8)
    Escaped,  // \xHH, like the control bytes (bytes from a device, which may be anything)
};
// The escaped form of `bytes` to stand between double quotes: \" \\ \r \n \t, the other control
// bytes and DEL as \xHH (upper-case digits). readEscaped with EscapedEnd::ClosingQuote reads it back.
std::string writeEscaped(std::string_view bytes, HighBytes high);

enum class PairSpacing {
    // Any blanks (spaces, tabs) between whole pairs, or none: "52 53 49 0D", "5253 490D".
    Loose,
    // The password notation of the settings file and of korvid's --password: one space after each
    // pair, the last one optional, blanks before and after the whole ignored: "3A 91 5C 07 D2 ".
    Settings,
};
// Text without a pair (empty or only blanks) reads as no bytes; callers that need one say so.
NotationRead readBytePairs(std::string_view text, PairSpacing spacing);

}  // namespace kv
