// SPDX-License-Identifier: MIT
#include "platform/com/TextFormat.h"

#include "base/Notation.h"
#include "base/Text.h"
#include "platform/com/Result.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace com {

namespace {

// Every text-format failure is raised here as kErrBadFile, prefixed with its place, e.g.
// "registry:12: missing value".
[[noreturn]] void bad(std::string_view where, const std::string& what) {
    kv::raise(kErrBadFile, std::string(where) + ": " + what);
}

// Trailing '\r' is dropped too, so text with CRLF line ends reads like text with LF ends.
std::string_view trim(std::string_view text) {
    while (!text.empty() && kv::isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (kv::isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// readEscaped works on the text after the opening quote, so offsets it reports are shifted by 1 to
// index `text`.
std::string unquote(std::string_view text, std::string_view where) {
    // text starts with '"'
    const kv::NotationRead read = kv::readEscaped(text.substr(1), kv::EscapedEnd::ClosingQuote);
    if (read.error) {
        using Problem = kv::NotationError::Problem;
        // Each case calls bad, which does not return, so no case falls through.
        switch (read.error->problem) {
            case Problem::ShortHexEscape:
                bad(where, "\\x needs two hexadecimal digits");
            case Problem::UnknownEscape:
                bad(where, std::string("unknown escape \\") + text[1 + read.error->position + 1]);
            default:  // the text ends, or a backslash ends it, where its closing quote belongs
                bad(where, "text without its closing quote");
        }
    }
    // Only blanks may follow the closing quote; `"a" b` is rejected.
    if (!trim(text.substr(1 + read.end)).empty()) bad(where, "unexpected text after the closing quote");
    return read.bytes;
}

// from_chars does not take a leading '+', so one is skipped; the whole text must be consumed, and
// "inf" or "nan", which from_chars accepts, are rejected by the finiteness test.
double readDouble(std::string_view text, std::string_view where) {
    double value = 0;
    const char* begin = text.data();
    if (!text.empty() && text.front() == '+') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        bad(where, "'" + std::string(text) + "' is not a number");
    return value;
}

// The range test runs before the format test, so "99999999999999999999" or "int16 40000" reports
// "out of range" rather than "not a whole number"; `begin == end` catches a lone "+".
std::int64_t readInteger(std::string_view text, std::string_view where, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const char* begin = text.data();
    if (!text.empty() && text.front() == '+') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range || (error == std::errc() && (value < low || value > high)))
        bad(where, "'" + std::string(text) + "' is out of range");
    if (error != std::errc() || end != text.data() + text.size() || begin == end)
        bad(where, "'" + std::string(text) + "' is not a whole number");
    return value;
}

// Decides between Int32 and Double in parseValue: an optional sign and digits only, so "12" is an
// integer while "1.5" or "1e3" go to readDouble.
bool isIntegerText(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// to_chars gives the shortest text that reads back to the same double; a result like "2" gets ".0"
// appended so that parseValue reads it back as Double, not Int32.
std::string doubleText(double value) {
    if (!std::isfinite(value)) kv::raise(kv::ErrOverflow, "A value that is not a finite number has no text form");
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Bytes outside ASCII are written as they are, not escaped.
std::string quoteText(std::string_view text) { return "\"" + kv::writeEscaped(text, kv::HighBytes::Kept) + "\""; }

// Int32 and Double are written bare and told apart by the ".0" that doubleText guarantees; Int16,
// UInt32 and Single carry the type word that parseValue expects before a blank.
std::string formatValue(const Variant& value) {
    Variant v = value.value();
    switch (v.type()) {
        case VarType::Empty:
            return "Empty";
        case VarType::Null:
            return "Null";
        case VarType::Int16:
            return "int16 " + std::to_string(v.raw()->i16);
        case VarType::Int32:
            return std::to_string(v.raw()->i32);
        case VarType::UInt32:
            return "uint32 " + std::to_string(v.raw()->u32);
        case VarType::Single: {
            char buffer[64];
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v.raw()->single);
            // The check follows the conversion, but raising discards the buffer, so no text is
            // returned for a non-finite single.
            if (!std::isfinite(v.raw()->single))
                kv::raise(kv::ErrOverflow, "A value that is not a finite number has no text form");
            return "single " + std::string(buffer, end);
        }
        case VarType::Double:
            return doubleText(v.raw()->dbl);
        case VarType::Bool:
            return v.raw()->boolean ? "True" : "False";
        case VarType::Text:
            return quoteText(textView(v.raw()->text));
        default:
            kv::raise(kv::ErrTypeMismatch, "A value of type " + std::string(typeName(v.type())) + " has no text form");
    }
}

// Forms are tried in a fixed order: quoted text, the four keywords (any case), &H hexadecimal, a
// type word and its number, a whole number, then a double.
Variant parseValue(std::string_view text, std::string_view where) {
    text = trim(text);
    if (text.empty()) bad(where, "missing value");
    if (text.front() == '"') return Variant(unquote(text, where));
    if (kv::equalsIgnoreCase(text, "True")) return Variant(true);
    if (kv::equalsIgnoreCase(text, "False")) return Variant(false);
    if (kv::equalsIgnoreCase(text, "Empty")) return Variant();
    if (kv::equalsIgnoreCase(text, "Null")) return Variant::null();
    // Up to eight hex digits make an unsigned bit pattern that is then stored as Int32, so
    // "&HFFFFFFFF" reads as -1; a bare "&H" does not enter this branch and fails later as "not a
    // number".
    if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
        std::string_view digits = text.substr(2);
        if (digits.size() > 8) bad(where, "'" + std::string(text) + "' is out of range");
        std::uint32_t value = 0;
        for (char c : digits) {
            int d = kv::hexDigitValue(c);
            if (d < 0) bad(where, "'" + std::string(text) + "' is not a hexadecimal number");
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return Variant(static_cast<std::int32_t>(value));
    }
    // Any blank inside unquoted text means a type word must come first, so "1 2" raises "unknown
    // value".
    std::size_t blank = text.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        std::string_view word = text.substr(0, blank);
        std::string_view rest = trim(text.substr(blank));
        if (kv::equalsIgnoreCase(word, "int16"))
            return Variant(static_cast<std::int16_t>(readInteger(rest, where, -32768, 32767)));
        if (kv::equalsIgnoreCase(word, "uint32"))
            return Variant(static_cast<std::uint32_t>(readInteger(rest, where, 0, 4294967295LL)));
        if (kv::equalsIgnoreCase(word, "single")) {
            double value = readDouble(rest, where);
            // The range is checked in double before narrowing, so "single 1e39" is rejected
            // instead of becoming infinity.
            if (std::fabs(value) > std::numeric_limits<float>::max())
                bad(where, "'" + std::string(rest) + "' is out of range");
            return Variant(static_cast<float>(value));
        }
        bad(where, "unknown value '" + std::string(text) + "'");
    }
    // Whole numbers outside Int32 are errors, not doubles: "3000000000" raises "out of range",
    // while "3000000000.0" reads as Double.
    if (isIntegerText(text)) return Variant(static_cast<std::int32_t>(readInteger(text, where, INT32_MIN, INT32_MAX)));
    return Variant(readDouble(text, where));
}

// The rules keep a written key readable by readLines: a leading '#' or ';' would make a comment
// line, '[' a section line, '=' would split the key, and blanks at the ends would be trimmed away.
bool isValidKey(std::string_view key) noexcept {
    if (key.empty() || kv::isBlank(key.front()) || kv::isBlank(key.back())) return false;
    if (key.front() == '#' || key.front() == ';' || key.front() == '[') return false;
    // It would read back as the text's byte-order mark and be dropped.
    if (key.starts_with("\xEF\xBB\xBF")) return false;
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '=' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// Every line is numbered, blank and comment lines included, so the numbers in failures match the
// source text.
std::vector<TextLine> readLines(std::string_view text, std::string_view origin) {
    std::vector<TextLine> lines;
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is still read, and a final '\n' adds no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        std::string where = std::string(origin) + ":" + std::to_string(number);
        // A byte-order mark is dropped only at the start of the first line.
        if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // The zero-byte check comes after the comment check, so comment lines are not scanned.
        for (char c : line)
            if (c == '\0') bad(where, "the line holds a zero byte");
        TextLine entry;
        entry.number = number;
        if (line.front() == '[') {
            if (line.back() != ']') bad(where, "a section line must end with ']'");
            entry.kind = TextLine::Kind::Section;
            entry.section = std::string(trim(line.substr(1, line.size() - 2)));
            if (entry.section.empty()) bad(where, "empty section name");
            lines.push_back(std::move(entry));
            continue;
        }
        // The split is at the first '=', so a value may itself contain '='; the value is stored
        // unparsed for parseValue.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) bad(where, "expected 'key = value'");
        entry.key = std::string(trim(line.substr(0, equals)));
        if (!isValidKey(entry.key)) bad(where, "invalid key '" + entry.key + "'");
        entry.value = std::string(trim(line.substr(equals + 1)));
        lines.push_back(std::move(entry));
    }
    return lines;
}

}  // namespace com
