// SPDX-License-Identifier: MIT
#include "base/Notation.h"

#include "base/Text.h"

namespace kv {

namespace {

using Problem = NotationError::Problem;

// Every error result keeps bytes empty and sets end to the fault's position, so callers never get
// partly decoded bytes.
NotationRead failed(Problem problem, std::size_t position) {
    NotationRead read;
    read.error = NotationError{problem, position};
    read.end = position;
    return read;
}

}  // namespace

NotationRead readEscaped(std::string_view text, EscapedEnd end) {
    NotationRead read;
    // Without a closing quote to look for, a '"' is an ordinary byte and \" is rejected as an
    // unknown escape.
    const bool quoted = end == EscapedEnd::ClosingQuote;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && quoted) {
            // For the text ab"cd the bytes are "ab" and end is 3, where the caller resumes.
            read.end = i + 1;
            return read;
        }
        if (c != '\\') {
            read.bytes += c;
            continue;
        }
        if (i + 1 == text.size()) return failed(Problem::TrailingBackslash, i);
        switch (text[i + 1]) {
            case 'r':
                read.bytes += '\r';
                break;
            case 'n':
                read.bytes += '\n';
                break;
            case 't':
                read.bytes += '\t';
                break;
            case '\\':
                read.bytes += '\\';
                break;
            case '"':
                if (!quoted) return failed(Problem::UnknownEscape, i);
                read.bytes += '"';
                break;
            case 'x': {
                // Each digit is checked to lie inside the text; "\x4" at the end and "\x4g" both
                // fail as ShortHexEscape at the backslash.
                const int high = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
                const int low = i + 3 < text.size() ? hexDigitValue(text[i + 3]) : -1;
                if (high < 0 || low < 0) return failed(Problem::ShortHexEscape, i);
                read.bytes += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return failed(Problem::UnknownEscape, i);
        }
        // With the loop's increment this moves past the escape's letter, or, after i += 2, past
        // both hex digits.
        ++i;
    }
    // Quoted text that ends without a bare quote fails at the text's size.
    if (quoted) return failed(Problem::Unclosed, text.size());
    read.end = text.size();
    return read;
}

std::string writeEscaped(std::string_view bytes, HighBytes high) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                // Control bytes without a short escape and DEL always become \xHH, so byte 0x07 is
                // written "\x07"; bytes from 0x80 only under HighBytes::Escaped.
                if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && high == HighBytes::Escaped)) {
                    text += "\\x";
                    text += kDigits[byte >> 4];
                    text += kDigits[byte & 0x0F];
                } else {
                    text += c;
                }
        }
    }
    return text;
}

NotationRead readBytePairs(std::string_view text, PairSpacing spacing) {
    // Settings trims the blanks around the whole text once; Loose instead skips blanks wherever a
    // pair may start.
    const bool settings = spacing == PairSpacing::Settings;
    std::size_t i = 0;
    std::size_t last = text.size();
    if (settings) {
        while (i < last && isBlank(text[i])) ++i;
        while (last > i && isBlank(text[last - 1])) --last;
    }
    NotationRead read;
    while (i < last) {
        if (!settings && isBlank(text[i])) {
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        // In the settings notation a blank here is the second one after a pair.
        if (high < 0) return failed(isBlank(text[i]) ? Problem::Spacing : Problem::NotHexadecimal, i);
        const int low = i + 1 < last ? hexDigitValue(text[i + 1]) : -1;
        if (low < 0) {
            // A digit at the end or before a blank lacks its partner ("3A 9" gives LoneDigit at
            // 3); any other second character is reported as NotHexadecimal at its own position.
            if (i + 1 == last || isBlank(text[i + 1])) return failed(Problem::LoneDigit, i);
            return failed(Problem::NotHexadecimal, i + 1);
        }
        read.bytes += static_cast<char>(high * 16 + low);
        i += 2;
        if (settings && i < last) {
            // After a pair Settings needs exactly one space: "3A91" and a tab give Spacing at 2,
            // while "3Ag" gives NotHexadecimal.
            if (text[i] != ' ')
                return failed(
                    isBlank(text[i]) || hexDigitValue(text[i]) >= 0 ? Problem::Spacing : Problem::NotHexadecimal, i);
            ++i;
        }
    }
    // end is the full size even when trailing blanks were trimmed.
    read.end = text.size();
    return read;
}

}  // namespace kv
