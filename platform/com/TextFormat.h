// SPDX-License-Identifier: MIT
#pragma once
// The line-based text shared by the registry, manifests and property bags: "[section]" lines,
// "key = value" lines, "#" or ";" comment lines and blank lines. A value is one of
//   "text"            double quotes; \" \\ \n \r \t and \xHH escape, other bytes stand as they are
//   123  -5  &H1F     32-bit integer (decimal, or hexadecimal bit pattern)
//   1.5  2.0  1e+20   double (a point or an exponent makes it one; written to round-trip exactly)
//   int16 5  uint32 14215660  single 1.5
//   True  False  Empty  Null
// so every value survives writing and reading with its type. Malformed text raises kv::Failure
// number kErrBadFile whose description names the origin and line ("registry:12: ...").

#include "platform/com/Variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace com {

std::string quoteText(std::string_view text);
// Raises for objects and error values, which have no text form.
std::string formatValue(const Variant& value);
// Reads one value; `where` prefixes the failure's description.
Variant parseValue(std::string_view text, std::string_view where = "value");

struct TextLine {
    enum class Kind { Section, Entry };
    Kind kind = Kind::Entry;
    int number = 0;       // 1-based line number
    std::string section;  // Section: the text between the brackets, blanks trimmed
    std::string key;      // Entry: the key, blanks trimmed
    std::string value;    // Entry: the value's text, not yet parsed
};

// The sections and entries of a text, without blank and comment lines. Raises for a line that is
// neither and for an empty or malformed key; bytes outside ASCII are kept as they are.
std::vector<TextLine> readLines(std::string_view text, std::string_view origin);

// Whether a key can be written: not empty, no "=", no control characters, no blanks at its ends,
// not starting with "#", ";", "[" or a UTF-8 byte-order mark.
bool isValidKey(std::string_view key) noexcept;

}  // namespace com
