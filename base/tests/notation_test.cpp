// SPDX-License-Identifier: MIT
#include "base/Notation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;
using Problem = kv::NotationError::Problem;

// Chooses one of four read calls: escaped text read to its end, escaped text read up to a closing
// quote, or hex byte pairs with loose or with settings spacing.
enum class Reader { Escaped, Quoted, LoosePairs, SettingsPairs };

kv::NotationRead readWith(Reader reader, std::string_view text) {
    switch (reader) {
        case Reader::Escaped:
            return kv::readEscaped(text);
        case Reader::Quoted:
            return kv::readEscaped(text, kv::EscapedEnd::ClosingQuote);
        case Reader::LoosePairs:
            return kv::readBytePairs(text, kv::PairSpacing::Loose);
        case Reader::SettingsPairs:
            return kv::readBytePairs(text, kv::PairSpacing::Settings);
    }
    // Only reached for a value outside the enumerators; it returns a default-constructed read.
    return {};
}

// The problem the reader must report, and the offset into the row's text where it reports it.
struct Fault {
    Problem problem;
    std::size_t position;
};

// A row sets bytes when its text must read and fault when it must fail; end only differs from the
// text's size for quoted text that stops early.
struct Row {
    const char* name;
    Reader reader;
    std::string text;
    std::optional<std::string> bytes = {};  // what a good text reads as
    std::optional<Fault> fault = {};        // what is wrong with a bad one
    std::optional<std::size_t> end = {};    // where a good text ends, when not at its size
};

// Fault positions point at the start of the offending piece, not at the bad character. In
// "ab\\xG1" the backslash is at 2, so the short hex escape is reported there rather than at the G.
// Likewise "5 2" reports its lone digit at 0, and "3A91" reports the missing blank at 2. For
// quoted text, end lies one past the closing quote: "abc\" rest" ends at 4.
const Row kRows[] = {
    {"plain text", Reader::Escaped, "RSI\\r", "RSI\r"},
    {"every escape", Reader::Escaped, "a\\r\\n\\t\\\\\\x00\\xa5\\xFF", "a\r\n\t\\\x00\xA5\xFF"s},
    {"quotes are plain outside quoted text", Reader::Escaped, "say \"hi\"", "say \"hi\""},
    {"nothing", Reader::Escaped, "", ""},
    {"\\x with one digit", Reader::Escaped, "\\x4", std::nullopt, Fault{Problem::ShortHexEscape, 0}},
    {"\\x with a letter that is no digit", Reader::Escaped, "ab\\xG1", std::nullopt, Fault{Problem::ShortHexEscape, 2}},
    {"unknown escape", Reader::Escaped, "RSI\\q", std::nullopt, Fault{Problem::UnknownEscape, 3}},
    {"\\\" outside quoted text", Reader::Escaped, "\\\"", std::nullopt, Fault{Problem::UnknownEscape, 0}},
    {"trailing backslash", Reader::Escaped, "trailing\\", std::nullopt, Fault{Problem::TrailingBackslash, 8}},
    {"trailing backslash after an escaped one", Reader::Escaped, "\\\\\\", std::nullopt,
     Fault{Problem::TrailingBackslash, 2}},

    {"quoted text ends at the bare quote", Reader::Quoted, "abc\" rest", "abc", std::nullopt, 4},
    {"escaped quotes", Reader::Quoted, "say \\\"hi\\\"\"", "say \"hi\""},
    {"an escaped backslash before the closing quote", Reader::Quoted, "\\\\\"", "\\"},
    {"no closing quote", Reader::Quoted, "open", std::nullopt, Fault{Problem::Unclosed, 4}},
    {"an escaped quote is no closing quote", Reader::Quoted, "open\\\"", std::nullopt, Fault{Problem::Unclosed, 6}},
    {"backslash instead of the closing quote", Reader::Quoted, "a\\", std::nullopt,
     Fault{Problem::TrailingBackslash, 1}},
    {"\\x cut by the closing quote", Reader::Quoted, "\\x4\"", std::nullopt, Fault{Problem::ShortHexEscape, 0}},

    {"pairs with blanks, lower case", Reader::LoosePairs, "52 53 49 0d", "RSI\r"},
    {"pairs run together, a tab between groups", Reader::LoosePairs, "5253\t490D", "RSI\r"},
    {"no pairs", Reader::LoosePairs, " \t ", ""},
    {"a blank inside a pair", Reader::LoosePairs, "5 2", std::nullopt, Fault{Problem::LoneDigit, 0}},
    {"an odd digit at the end", Reader::LoosePairs, "52 5", std::nullopt, Fault{Problem::LoneDigit, 3}},
    {"an odd digit in a group", Reader::LoosePairs, "52535", std::nullopt, Fault{Problem::LoneDigit, 4}},
    {"no hexadecimal digit second", Reader::LoosePairs, "5G", std::nullopt, Fault{Problem::NotHexadecimal, 1}},
    {"no hexadecimal digit first", Reader::LoosePairs, "52 G2", std::nullopt, Fault{Problem::NotHexadecimal, 3}},

    {"settings notation", Reader::SettingsPairs, "3A 91 5C 07 D2 ", "\x3A\x91\x5C\x07\xD2"},
    {"lower case, last blank left out", Reader::SettingsPairs, "3a 91 5c", "\x3A\x91\x5C"},
    {"blanks around the whole", Reader::SettingsPairs, " \t3A 91\t ", "\x3A\x91"},
    {"a zero byte", Reader::SettingsPairs, "00", "\x00"s},
    {"only blanks", Reader::SettingsPairs, "  ", ""},
    {"pairs run together", Reader::SettingsPairs, "3A91", std::nullopt, Fault{Problem::Spacing, 2}},
    {"two blanks between pairs", Reader::SettingsPairs, "3A  91", std::nullopt, Fault{Problem::Spacing, 3}},
    {"a tab between pairs", Reader::SettingsPairs, "3A\t91", std::nullopt, Fault{Problem::Spacing, 2}},
    {"an odd digit", Reader::SettingsPairs, "3A 9", std::nullopt, Fault{Problem::LoneDigit, 3}},
    {"another separator", Reader::SettingsPairs, "3A-91", std::nullopt, Fault{Problem::NotHexadecimal, 2}},
    {"no hexadecimal pair", Reader::SettingsPairs, "3A XY", std::nullopt, Fault{Problem::NotHexadecimal, 3}},
};

TEST(Notation, ReadersTable) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const kv::NotationRead read = readWith(row.reader, row.text);
        if (row.bytes) {
            // ASSERT stops this row before bytes are compared. The streamed message is only built
            // when read is false, which is when error is set.
            ASSERT_TRUE(read) << "problem " << static_cast<int>(read.error->problem) << " at " << read.error->position;
            EXPECT_EQ(read.bytes, *row.bytes);
            // When a row leaves end unset, the reader must have used up the whole text.
            EXPECT_EQ(read.end, row.end.value_or(row.text.size()));
        } else {
            ASSERT_FALSE(read) << "read as \"" << read.bytes << "\"";
            EXPECT_EQ(read.error->problem, row.fault->problem);
            EXPECT_EQ(read.error->position, row.fault->position);
            // A failed read must not hand back the bytes it had decoded before the fault.
            EXPECT_EQ(read.bytes, "");
        }
    }
}

TEST(Notation, WriterEscapesWhatTheReaderReadsBack) {
    struct Case {
        std::string bytes;
        kv::HighBytes high;
        const char* text;
    };
    // Quotes and backslashes are always escaped. Control bytes and 0x7F become upper-case \x
    // pairs, except \r, \n and \t, which keep their short forms. Bytes above 0x7F stay as they are
    // under HighBytes::Kept and become \x pairs under HighBytes::Escaped.
    const Case cases[] = {
        {"say \"hi\" \\ back", kv::HighBytes::Kept, "say \\\"hi\\\" \\\\ back"},
        {"\r\n\t\x01\x1F\x7F"s, kv::HighBytes::Kept, "\\r\\n\\t\\x01\\x1F\\x7F"},
        {"\x00z"s, kv::HighBytes::Escaped, "\\x00z"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         kv::HighBytes::Kept,
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         kv::HighBytes::Escaped, "Gr\\xC3\\xB6\\xC3\\x9Fe"},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::writeEscaped(c.bytes, c.high), c.text) << c.text;

    std::string every;
    // Builds all 256 byte values, each once, in order.
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    for (const kv::HighBytes high : {kv::HighBytes::Kept, kv::HighBytes::Escaped}) {
        // A bare quote is appended so the quoted reader must stop exactly there. Any unescaped
        // quote left in the writer's output would end the read early, making end smaller than the
        // size and the bytes shorter.
        const std::string quoted = kv::writeEscaped(every, high) + "\"";
        const kv::NotationRead read = kv::readEscaped(quoted, kv::EscapedEnd::ClosingQuote);
        ASSERT_TRUE(read);
        EXPECT_EQ(read.bytes, every);
        EXPECT_EQ(read.end, quoted.size()) << "no bare quote inside";
    }
}

}  // namespace
