// SPDX-License-Identifier: MIT
#pragma once
// General text helpers with the classic semantics: positions count from 1, compare mode 0 is
// exact and 1 ignores letter case. Unexpected failures raise with "modStringCompat.<name>(n):".

#include <string>
#include <vector>

namespace modStringCompat {

// Position (from 1) of `find` in `text` at or after `start`; 0 when absent. An empty `find`
// gives `start` (when start <= length + 1). start < 1 raises "Invalid procedure call".
int InStr(const std::string& text, const std::string& find, int start = 1, int compare = 0);

// The elements from the first to the last, with the delimiter between them. Empty array raises.
std::string Join(const std::vector<std::string>& items, const std::string& delimiter = " ");

// Cut at each occurrence of the delimiter, at most `limit` cuts unless limit is -1; the remainder
// is the last element. An empty delimiter gives one element holding the whole text.
std::vector<std::string> Split(const std::string& text, const std::string& delimiter = " ", int limit = -1,
                               int compare = 0);

// The occurrences from `start` on replaced left to right (at most `count` unless -1); the part
// before `start` is kept. Unchanged when `find` is empty or equals `replacement`.
std::string Replace(const std::string& text, const std::string& find, const std::string& replacement, int start = 1,
                    int count = -1, int compare = 0);

// Position (from 1) of the last occurrence of `find`, searching the reversed text for the
// reversed `find` from position `start` of the reversed text; 0 when none.
int InStrRev(const std::string& text, const std::string& find, int start = 1, int compare = 0);

std::string Reverse(const std::string& text);

}  // namespace modStringCompat
