// SPDX-License-Identifier: MIT
#include "platform/profile/IniDocument.h"

#include <algorithm>

#include "base/Text.h"

namespace profile::detail {

namespace {

// The marker is stripped from the front of the text that parse is given and kept in m_bom, so
// serialize writes it back and it never becomes part of the first line's text or name.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A stray carriage return of a file edited elsewhere counts as a blank here.
bool isBlankOrCr(char c) noexcept { return kv::isBlank(c) || c == '\r'; }

// Only ASCII letters fold, so bytes outside ASCII compare exactly and names that differ in them
// stay distinct.
char lowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The kind is decided on the trimmed text in a fixed order: blank, then a ";" comment, then a "["
// header, then a key with a non-empty name before the first "=". Anything else stays Other, such
// as "=x" or a line without "=". The untrimmed text is kept for serialize.
Line classify(std::string text, std::string end) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    const std::string_view trimmed = trimBlanks(line.text);
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (trimmed.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (trimmed.front() == '[') {
        line.kind = LineKind::Section;
        std::string_view inner = trimmed.substr(1);
        // A header without "]" takes the rest of the line as its name, and text after "]" is
        // dropped, so "[ Net ] x" names "Net".
        inner = inner.substr(0, inner.find(']'));
        line.name = trimBlanks(inner);
    } else if (const auto equals = trimmed.find('=');
               equals != std::string_view::npos && !trimBlanks(trimmed.substr(0, equals)).empty()) {
        line.kind = LineKind::Key;
        line.name = trimBlanks(trimmed.substr(0, equals));
        // Only the first "=" splits, so "a = b=c" gives name "a" and value "b=c"; quotes stay in
        // the value until unquote is applied on reading.
        line.value = trimBlanks(trimmed.substr(equals + 1));
    }
    return line;
}

// The form in which a value is stored so that a reader gets exactly `value` back.
std::string encodeValue(std::string_view value) {
    // A value is stored bare when trimming and unquoting give it back unchanged; otherwise it is
    // wrapped in double quotes. For example, " x" trims to "x", which differs, so "\" x\"" is
    // stored, and that unquotes back to " x". "'a'" unquotes to "a", so it is quoted as well.
    if (unquote(trimBlanks(value)) == value) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append("\"").append(value).append("\"");
    return quoted;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) noexcept {
    while (!text.empty() && isBlankOrCr(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankOrCr(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view unquote(std::string_view value) noexcept {
    // At least two characters are needed, so a lone quote stays as it is, and the closing quote
    // must be the same character as the opening one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument document;
    if (text.starts_with(kByteOrderMark)) {
        document.m_bom = kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    while (!text.empty()) {
        // Lines are split at LF and a CR just before it moves into the line end, so both CR LF and
        // LF lines come back byte for byte. A final piece without LF gets an empty end, and text
        // ending in LF adds no empty last line.
        const auto newline = text.find('\n');
        if (newline == std::string_view::npos) {
            document.m_lines.push_back(classify(std::string(text), ""));
            break;
        }
        std::string_view body = text.substr(0, newline);
        std::string end = "\n";
        if (body.ends_with('\r')) {
            body.remove_suffix(1);
            end = "\r\n";
        }
        document.m_lines.push_back(classify(std::string(body), std::move(end)));
        text.remove_prefix(newline + 1);
    }
    return document;
}

std::string IniDocument::serialize() const {
    std::string text = m_bom;
    for (const Line& line : m_lines) text.append(line.text).append(line.end);
    return text;
}

std::optional<std::size_t> IniDocument::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == LineKind::Section && equalsIgnoringCase(m_lines[i].name, section)) return i;
    return std::nullopt;
}

std::size_t IniDocument::sectionEnd(std::size_t header) const {
    // Lines before the first header belong to no section; a section runs up to the next header of
    // any name.
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != LineKind::Section) ++i;
    return i;
}

// The first line's end sets the style of added lines; an empty document, or a first line ending in
// LF or nothing, gives LF.
std::string IniDocument::lineEnd() const { return (!m_lines.empty() && m_lines.front().end == "\r\n") ? "\r\n" : "\n"; }

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    if (!header) return std::nullopt;
    // Only the first section of the name is searched, so keys in a later section of the same name
    // are never found.
    for (std::size_t i = *header + 1, end = sectionEnd(*header); i < end; ++i)
        if (m_lines[i].kind == LineKind::Key && equalsIgnoringCase(m_lines[i].name, key))
            return std::string(unquote(m_lines[i].value));
    return std::nullopt;
}

std::vector<std::string> IniDocument::sectionLines(std::string_view section) const {
    std::vector<std::string> lines;
    const auto header = findSection(section);
    if (!header) return lines;
    for (std::size_t i = *header + 1, end = sectionEnd(*header); i < end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::Key)
            lines.push_back(line.name + "=" + line.value);
        else if (line.kind == LineKind::Other)
            lines.emplace_back(trimBlanks(line.text));
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> result;
    const auto header = findSection(section);
    if (!header) return result;
    for (std::size_t i = *header + 1, end = sectionEnd(*header); i < end; ++i)
        if (m_lines[i].kind == LineKind::Key) result.emplace_back(m_lines[i].name, unquote(m_lines[i].value));
    return result;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : m_lines) {
        if (line.kind != LineKind::Section) continue;
        // The first spelling met of a name is kept, and later headers differing only in case are
        // skipped.
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& name) { return equalsIgnoringCase(name, line.name); });
        if (!seen) names.push_back(line.name);
    }
    return names;
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    const std::string stored = encodeValue(value);
    const std::string eol = lineEnd();

    // A last line without a line end must get one before anything is added behind it.
    auto terminateLast = [&] {
        // Without a line end on the last line, serialize would join the added line onto that
        // line's text.
        if (!m_lines.empty() && m_lines.back().end.empty()) m_lines.back().end = eol;
    };

    const auto header = findSection(section);
    if (!header) {
        terminateLast();
        // A blank line separates the new section from what precedes it, unless the document is
        // empty or already ends with a blank.
        if (!m_lines.empty() && m_lines.back().kind != LineKind::Blank) m_lines.push_back(classify("", eol));
        m_lines.push_back(classify("[" + std::string(section) + "]", eol));
        m_lines.push_back(classify(std::string(key) + "=" + stored, eol));
        return;
    }

    const std::size_t end = sectionEnd(*header);
    std::size_t insertAt = *header + 1;
    for (std::size_t i = *header + 1; i < end; ++i) {
        Line& line = m_lines[i];
        if (line.kind == LineKind::Key && equalsIgnoringCase(line.name, key)) {
            // The key keeps the spelling it has in the file; only the value changes.
            line = classify(line.name + "=" + stored, line.end);
            return;
        }
        // insertAt follows the last non-blank line of the section, so a new key goes before
        // trailing blanks. For example, with a header at 0, a key at 1, a blank at 2 and the next
        // header at 3, insertAt is 2 and the blank stays before the next header.
        if (line.kind != LineKind::Blank) insertAt = i + 1;
    }
    // Only an insertion at the very end can follow a line that lacks a line end.
    if (insertAt == m_lines.size()) terminateLast();
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   classify(std::string(key) + "=" + stored, eol));
}

bool IniDocument::removeKey(std::string_view section, std::string_view key) {
    const auto header = findSection(section);
    if (!header) return false;
    bool removed = false;
    // The walk runs backward from the section end so that erasing a line does not shift the
    // indices still to visit; the condition stops before the header.
    for (std::size_t i = sectionEnd(*header); i-- > *header + 1;) {
        if (m_lines[i].kind != LineKind::Key || !equalsIgnoringCase(m_lines[i].name, key)) continue;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    return removed;
}

}  // namespace profile::detail
