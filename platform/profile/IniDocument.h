// SPDX-License-Identifier: MIT
#pragma once
// The parsed form of one INI file, private to platform/profile. Each line keeps its exact text
// and line end so that writing one key reproduces every other byte of the file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profile::detail {

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    std::string text;  // without the line end
    std::string end;   // "\n", "\r\n" or "" for a last line without one
    LineKind kind = LineKind::Other;
    std::string name;   // section or key name, blanks removed
    std::string value;  // key value, blanks removed, quotes kept
};

// Blanks are space and tab; a lone CR (a line end of another system) is trimmed as well.
std::string_view trimBlanks(std::string_view text) noexcept;
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;
// A value as readers see it: without a matching pair of surrounding quotes.
std::string_view unquote(std::string_view trimmedValue) noexcept;

class IniDocument {
public:
    static IniDocument parse(std::string_view text);
    std::string serialize() const;

    // The value of the first key of that name in the first section of that name, unquoted.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The non-blank, non-comment lines of the section, key lines as "name=value".
    std::vector<std::string> sectionLines(std::string_view section) const;
    // The key lines of the section as name and unquoted value.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;
    // The names of the sections, each once (the first of a name counts), in file order.
    std::vector<std::string> sectionNames() const;

    // Replaces the key's line, or adds it after the last line of the section, or adds the section
    // at the end. The caller has checked that the texts fit on one line.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key from the first section of that name; true when there was one.
    bool removeKey(std::string_view section, std::string_view key);

private:
    // Index of the first section header of that name, or nullopt.
    std::optional<std::size_t> findSection(std::string_view section) const;
    // One past the last line that belongs to the section whose header is at `header`.
    std::size_t sectionEnd(std::size_t header) const;
    std::string lineEnd() const;

    std::string m_bom;  // a UTF-8 byte order mark written by some editors, kept as it was
    std::vector<Line> m_lines;
};

}  // namespace profile::detail
