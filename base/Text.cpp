// SPDX-License-Identifier: MIT
#include "base/Text.h"

#include <algorithm>

namespace kv {

// Lengths are compared first, since folding changes only ASCII letters and never a byte count.
// Bytes of 0x80 and above must then match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
    return true;
}

// Only spaces and tabs are stripped. The result is a view into the caller's text, so that text
// must outlive it. A text of nothing but blanks comes back empty.
std::string_view trimBlanks(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

// Shared by escapeByte, hexDigits and hexBytes, which index it only by a nibble (0 to 15). The
// terminating zero is never read.
constexpr char kDigits[] = "0123456789ABCDEF";

// Always appends four characters. For example, 0x1B gives "\x1B": the high nibble 1 and the low
// nibble B.
void escapeByte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t utf8Length(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so callers must pass a text that is not empty.
    // utf8SequenceLength and printable both make sure of that.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 can only start overlong two-byte forms, so they fall to the final
    // else with the continuation bytes 0x80 to 0xBF and with 0xF5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as none.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Worked example: E2 82 AC starts with 0x2 from the lead. Then (0x2 << 6) | 0x02 gives
        // 0x82, and (0x82 << 6) | 0x2C gives 0x20AC.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// C1 code points arrive as the two bytes C2 80 to C2 9F. A caller escaping the whole sequence
// therefore escapes both bytes.
bool isControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

}  // namespace

// Digits are filled from the right, shifting by four bits each time. For example, 0x1FF with width
// 2 gives "FF". A width of zero or less gives an empty string.
std::string hexDigits(std::uint32_t value, int width) {
    std::string text(static_cast<std::size_t>(width > 0 ? width : 0), '0');
    for (auto it = text.rbegin(); it != text.rend(); ++it, value >>= 4) *it = kDigits[value & 0x0F];
    return text;
}

std::string hexBytes(std::string_view bytes, std::string_view separator) {
    std::string text;
    text.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += separator;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The empty check has to come first because utf8Length reads the first byte.
std::size_t utf8SequenceLength(std::string_view text) noexcept {
    char32_t codePoint = 0;
    return text.empty() ? 0 : utf8Length(text, codePoint);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Length(text, codePoint);
        if (length == 0 || isControl(codePoint)) {
            // An invalid byte has length 0 but still escapes one byte, so the loop resumes at the
            // next byte. For example, FF 41 becomes "\xFF" followed by "A". A control sequence
            // such as C2 85 escapes every byte: "\xC2\x85".
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                escapeByte(out, static_cast<unsigned char>(text[i]));
            text.remove_prefix(std::max<std::size_t>(length, 1));
        } else {
            // A valid, non-control sequence is copied unchanged.
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace kv
