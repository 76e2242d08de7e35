// SPDX-License-Identifier: MIT
#include "korvid/app/modStringCompat.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

namespace {

using Parts = std::vector<std::string>;
using namespace modStringCompat;

// Join of an empty list raises ErrSubscript rather than returning an empty string.
TEST(StringCompat, JoinAndSplit) {
    EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(Join({"only"}, "-"), "only");
    EXPECT_FAILURE(Join({}, "-"), kv::ErrSubscript, "modStringCompat.Join(");

    struct Case {
        const char *text, *delimiter;
        int limit, compare;
        Parts parts;
    };
    // From these cases: -1 splits at every delimiter, 0 leaves the text whole, 1 splits once, and
    // a limit beyond the number of delimiters just splits them all; an empty delimiter gives the
    // whole text, empty text gives one empty part, and a trailing delimiter adds an empty last
    // part.
    const Case cases[] = {
        {"a b c", " ", -1, 0, {"a", "b", "c"}},    {"a b c", " ", 1, 0, {"a", "b c"}},
        {"a b c", " ", 0, 0, {"a b c"}},           {"a b c", "", -1, 0, {"a b c"}},
        {"a,,b,", ",", -1, 0, {"a", "", "b", ""}}, {"", ",", -1, 0, {""}},
        {"aXbxc", "x", -1, 1, {"a", "b", "c"}},    {"aXbxc", "x", -1, 0, {"aXb", "c"}},
        {"a--b--c", "--", 5, 0, {"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text, c.delimiter, c.limit, c.compare), c.parts) << c.text;
    // A limit below -1 raises ErrInvalidCall.
    EXPECT_FAILURE(Split("a", " ", -2), kv::ErrInvalidCall, "modStringCompat.Split(");
}

TEST(StringCompat, Replace) {
    struct Case {
        const char *text, *find, *replacement;
        int start, count, compare;
        const char* result;
    };
    // start is 1-based and the text before it is kept, count -1 replaces every match and 0 none,
    // compare 1 ignores case, and a start past the end changes nothing.
    const Case cases[] = {
        {"aaaa", "a", "b", 1, -1, 0, "bbbb"},
        {"aaaa", "a", "b", 3, -1, 0, "aabb"},
        {"aaaa", "a", "b", 2, 2, 0, "abba"},
        {"aaaa", "a", "aa", 1, -1, 0, "aaaaaaaa"},  // search resumes behind each insertion
        {"abc", "", "x", 1, -1, 0, "abc"},
        {"abc", "b", "b", 1, -1, 0, "abc"},
        {"AbAB", "ab", "-", 1, -1, 1, "--"},
        {"abc", "c", "z", 9, -1, 0, "abc"},
        {"abc", "a", "z", 1, 0, 0, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Replace(c.text, c.find, c.replacement, c.start, c.count, c.compare), c.result)
            << c.text << " start " << c.start;
    // A start of 0 raises ErrInvalidCall.
    EXPECT_FAILURE(Replace("a", "a", "b", 0), kv::ErrInvalidCall, "modStringCompat.Replace(");
}

TEST(StringCompat, InStrRevAndReverse) {
    // The result is the 1-based position of the last match, 0 when there is none or the search
    // text is longer than the text.
    EXPECT_EQ(InStrRev("abcabc", "bc"), 5);
    EXPECT_EQ(InStrRev("abcabc", "bc", 3), 2) << "start counts from the end";
    EXPECT_EQ(InStrRev("abcabc", "x"), 0);
    EXPECT_EQ(InStrRev("ABCabc", "AB", 1, 1), 4);
    EXPECT_EQ(InStrRev("ABCabc", "ab", 1, 0), 4);
    EXPECT_EQ(InStrRev("abc", "abcd"), 0);
    EXPECT_EQ(Reverse("abc"), "cba");
    EXPECT_EQ(Reverse(""), "");
    // The expected source names InStrRev at its first statement followed by InStr, joined with
    // ':', so the error comes from the inner search.
    EXPECT_FAILURE(InStrRev("abc", "a", 0), kv::ErrInvalidCall, "modStringCompat.InStrRev(1):modStringCompat.InStr(");
}

}  // namespace
