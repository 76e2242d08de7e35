// SPDX-License-Identifier: MIT
#include "korvid/engine/modHexConv.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"

namespace modHexConv {

// Reads a pair at every third position, so "3A 91 " gives i = 0 ("3A") and i = 3 ("91") and stops
// at i = 6; substr at the last position yields a single character when only one is left. A
// non-hexadecimal pair raises from hexToUnsigned and passes up with this name added to the trail.
std::string DeHex(const std::string& text) try {
    KV_PROC;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        KV_STMT;
        bytes.push_back(static_cast<char>(kv::hexToUnsigned(std::string_view(text).substr(i, 2))));
    }
    return bytes;
}
KV_RETHROW("modHexConv.DeHex")

std::string EnHex(const std::string& text) {
    // Every pair is followed by its blank, the last one included.
    return text.empty() ? std::string() : kv::hexBytes(text, " ") + " ";
}

// Upper-cases only the ASCII letters of the typed text before comparing, so "3a 91 " matches "3A
// 91 "; a failed DeHex or a length difference gives false at once.
bool Notation::exactInAnyCase() const {
    if (!bytes || canonical.size() != typed.size()) return false;
    for (std::size_t i = 0; i < typed.size(); ++i)
        if ((typed[i] >= 'a' && typed[i] <= 'z' ? typed[i] - 'a' + 'A' : typed[i]) != canonical[i]) return false;
    return true;
}

Notation readNotation(std::string_view text) {
    Notation notation;
    // The appended blank makes a trimmed entry end the way EnHex output does, so exact() can
    // compare the two strings directly.
    notation.typed = std::string(kv::trimBlanks(text)) + " ";
    try {
        notation.bytes = DeHex(notation.typed);
        notation.canonical = EnHex(*notation.bytes);
    } catch (const kv::Failure&) {
        // On a failure `canonical` was never assigned and stays "".
        notation.bytes.reset();
    }
    return notation;
}

}  // namespace modHexConv
