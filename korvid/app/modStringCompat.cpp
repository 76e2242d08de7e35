// SPDX-License-Identifier: MIT
#include "korvid/app/modStringCompat.h"

#include "base/Failure.h"

#include <algorithm>

namespace modStringCompat {

namespace {

// Folds only the ASCII letters A-Z; other bytes, including non-ASCII ones, must match exactly even
// in mode 1.
char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchesAt(const std::string& text, std::size_t at, const std::string& find, int compare) {
    // A match that would run past the end of the text is refused before any character is compared.
    if (at + find.size() > text.size()) return false;
    for (std::size_t i = 0; i < find.size(); ++i) {
        char a = text[at + i], b = find[i];
        if (compare == 1 ? foldCase(a) != foldCase(b) : a != b) return false;
    }
    return true;
}

void checkCompare(int compare) {
    if (compare != 0 && compare != 1) kv::raise(kv::ErrInvalidCall);
}

}  // namespace

// Searches forward from start - 1. For example, InStr("abcabc", "bc", 3) tries positions 3 and 4
// and returns 5. A start of length + 1 is allowed, and with an empty find it returns that start.
int InStr(const std::string& text, const std::string& find, int start, int compare) try {
    KV_PROC;
    KV_STMT;
    if (start < 1) kv::raise(kv::ErrInvalidCall);
    KV_STMT;
    checkCompare(compare);
    const auto from = static_cast<std::size_t>(start - 1);
    if (from > text.size()) return 0;
    if (find.empty()) return start;
    for (std::size_t at = from; at + find.size() <= text.size(); ++at)
        if (matchesAt(text, at, find, compare)) return static_cast<int>(at + 1);
    return 0;
}
KV_RETHROW("modStringCompat.InStr")

std::string Join(const std::vector<std::string>& items, const std::string& delimiter) try {
    KV_PROC;
    KV_STMT;
    // Raises instead of returning "", so an empty array is told apart from an array of one empty
    // element.
    if (items.empty()) kv::raise(kv::ErrSubscript);
    std::string result = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) result += delimiter + items[i];
    return result;
}
KV_RETHROW("modStringCompat.Join")

std::vector<std::string> Split(const std::string& text, const std::string& delimiter, int limit, int compare) try {
    KV_PROC;
    KV_STMT;
    if (limit < -1) kv::raise(kv::ErrInvalidCall);
    KV_STMT;
    checkCompare(compare);
    // Returns before the loop, because an empty delimiter would match at every position.
    if (delimiter.empty()) return {text};
    std::vector<std::string> parts;
    std::size_t from = 0;
    KV_STMT;
    // A limit of 0 makes no cut, so the result is the whole text as one element.
    while (limit == -1 || static_cast<int>(parts.size()) < limit) {
        // Each search starts just after the previous delimiter, so delimiters that overlap are
        // counted once. Split("a,b,c", ",", 1) gives "a" and then the remainder "b,c"; a trailing
        // delimiter leaves an empty last element.
        int p = InStr(text, delimiter, static_cast<int>(from) + 1, compare);
        if (p == 0) break;
        parts.push_back(text.substr(from, static_cast<std::size_t>(p - 1) - from));
        from = static_cast<std::size_t>(p - 1) + delimiter.size();
    }
    parts.push_back(text.substr(from));
    return parts;
}
KV_RETHROW("modStringCompat.Split")

std::string Replace(const std::string& text, const std::string& find, const std::string& replacement, int start,
                    int count, int compare) try {
    KV_PROC;
    KV_STMT;
    if (start < 1 || count < -1) kv::raise(kv::ErrInvalidCall);
    KV_STMT;
    checkCompare(compare);
    if (find.empty() || find == replacement) return text;
    // Keeps the text before start unchanged; clipping to the text's size keeps the search start
    // within InStr's range even when start lies past the end.
    std::string result = text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(start - 1), text.size()));
    std::size_t from = result.size();
    KV_STMT;
    for (int done = 0; count == -1 || done < count; ++done) {
        // Searching resumes after the inserted text's source span, so the replacement is never
        // searched again. Replace("aXbXc", "X", "-", 3) keeps "aX" and gives "aXb-c".
        int p = InStr(text, find, static_cast<int>(from) + 1, compare);
        if (p == 0) break;
        result.append(text, from, static_cast<std::size_t>(p - 1) - from);
        result += replacement;
        from = static_cast<std::size_t>(p - 1) + find.size();
    }
    // Appends whatever follows the last match, or the whole remainder when count ran out first.
    if (from < text.size()) result.append(text, from, std::string::npos);
    return result;
}
KV_RETHROW("modStringCompat.Replace")

int InStrRev(const std::string& text, const std::string& find, int start, int compare) try {
    KV_PROC;
    KV_STMT;
    // A match at reversed position p covers original positions length - p - len + 2 onward. In
    // "abcab", "ab" reversed as "ba" is found at 1 in "bacba", and 5 - 1 - 2 + 2 gives 4.
    const int p = InStr(Reverse(text), Reverse(find), start, compare);
    if (p == 0) return 0;
    return static_cast<int>(text.size()) - p - static_cast<int>(find.size()) + 2;
}
KV_RETHROW("modStringCompat.InStrRev")

std::string Reverse(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

}  // namespace modStringCompat
