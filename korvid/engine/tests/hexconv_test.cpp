// SPDX-License-Identifier: MIT
#include "korvid/engine/modHexConv.h"
#include "korvid/engine/tests/KorvidProbe.h"

#include "base/Notation.h"
#include "base/Text.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::string_literals;
using Radix = clsKorvidProbe::Radix;

// Each byte becomes two upper-case digits and a blank, so n bytes give 3n characters: the five
// password bytes give fifteen.
TEST(ModHexConv, EnHexWritesPairsWithTrailingBlanks) {
    EXPECT_EQ(modHexConv::EnHex("\x0A\xFF"), "0A FF ");
    EXPECT_EQ(modHexConv::EnHex(""), "");
    EXPECT_EQ(modHexConv::EnHex("\x3A\x91\x5C\x07\xD2"), "3A 91 5C 07 D2 ");
    EXPECT_EQ(modHexConv::EnHex("\x00"s), "00 ");
}

// Reads two digits at positions 0, 3, 6 and so on and skips the one character between pairs, so a
// missing final blank does no harm and a lone last digit reads as one byte.
TEST(ModHexConv, DeHexReadsEveryThirdPosition) {
    struct Case {
        const char* notation;
        std::string bytes;
    };
    const Case cases[] = {
        {"0A FF ", "\x0A\xFF"},
        {"0A FF", "\x0A\xFF"},
        {"3A 91 5C 07 D2 ", "\x3A\x91\x5C\x07\xD2"},
        {"3a-91_5c", "\x3A\x91\x5C"},  // separators are skipped whatever they are; lower case reads too
        {"00", "\x00"s},
        {"", ""},
        {"0A F", "\x0A\x0F"},  // a lone last digit
    };
    for (const auto& c : cases) EXPECT_EQ(modHexConv::DeHex(c.notation), c.bytes) << c.notation;
}

// Every byte value from 0 to 255 survives EnHex and then DeHex, with 768 characters in between.
TEST(ModHexConv, DeHexOfEnHexGivesTheBytesBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(modHexConv::DeHex(modHexConv::EnHex(all)), all);
}

// A pair that is not two hexadecimal digits raises ErrTypeMismatch, with a message that starts
// with the routine's name.
TEST(ModHexConv, DeHexRaisesOnAPairThatIsNotHexadecimal) {
    EXPECT_FAILURE(modHexConv::DeHex("3A G1 "), kv::ErrTypeMismatch, "modHexConv.DeHex(");
    EXPECT_FAILURE(modHexConv::DeHex("3A 91  "), kv::ErrTypeMismatch, "modHexConv.DeHex(");  // pair " " at 7
}

// In every row, typed is the text trimmed of outer blanks with one blank appended, canonical is
// the upper-case spaced form or empty when no bytes were read, exact holds just where typed equals
// canonical, and exactInAnyCase where the two match ignoring case.
TEST(ModHexConv, ReadNotationTellsExactFromCorrectableFromUnreadable) {
    struct Case {
        const char* text;
        const char* typed;
        std::optional<std::string> bytes;
        const char* canonical;
        bool exact;
        bool exactInAnyCase;
    };
    const Case cases[] = {
        {"3A 91 5C 07 D2 ", "3A 91 5C 07 D2 ", "\x3A\x91\x5C\x07\xD2", "3A 91 5C 07 D2 ", true, true},
        {"3A 91 5C 07 D2", "3A 91 5C 07 D2 ", "\x3A\x91\x5C\x07\xD2", "3A 91 5C 07 D2 ", true, true},
        {"  3A 91  ", "3A 91 ", "\x3A\x91", "3A 91 ", true, true},
        {"3a 91 5c", "3a 91 5c ", "\x3A\x91\x5C", "3A 91 5C ", false, true},
        {"3A-91", "3A-91 ", "\x3A\x91", "3A 91 ", false, false},  // the separator is skipped, not checked
        {"3A91", "3A91 ", std::nullopt, "", false, false},        // "1 " is no pair
        {"3A 9", "3A 9 ", std::nullopt, "", false, false},
        {"XY ", "XY ", std::nullopt, "", false, false},
        {"3A  91", "3A  91 ", std::nullopt, "", false, false},  // a blank where a pair belongs
        {"", " ", std::nullopt, "", false, false},
        {"00", "00 ", "\x00"s, "00 ", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const modHexConv::Notation notation = modHexConv::readNotation(c.text);
        EXPECT_EQ(notation.typed, c.typed);
        // bytes is nullopt whenever the text has no readable layout of pairs.
        EXPECT_EQ(notation.bytes, c.bytes);
        EXPECT_EQ(notation.canonical, c.canonical);
        EXPECT_EQ(notation.exact(), c.exact);
        EXPECT_EQ(notation.exactInAnyCase(), c.exactInAnyCase);
    }
}

// bootsim's --password and every other reader of the shared notation take exactly the texts that
// korvid's settings and kvdrive take, with the same bytes.
TEST(ModHexConv, TheSharedPairReaderAgreesWithReadNotationInAnyCase) {
    const char* texts[] = {
        "3A 91 5C 07 D2 ", "3A 91 5C 07 D2", "  3A 91  ", "3a 91 5c", "3A-91",  "3A91", "3A 9", "XY ", "3A  91", "00",
        "\t3A 91\t",       "3A\t91",         "3A 91 5",   "3A,91",    "fF 0d ", "",     " \t "};
    // Covers tabs, other separators, a lone last digit and blank-only texts besides the cases
    // above.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const modHexConv::Notation notation = modHexConv::readNotation(text);
        const kv::NotationRead read = kv::readBytePairs(text, kv::PairSpacing::Settings);
        if (kv::trimBlanks(text).empty()) {
            // No bytes: kvdrive and bootsim take it as no password, which readNotation has no form for.
            EXPECT_TRUE(read && read.bytes.empty());
            continue;
        }
        // The shared reader succeeds exactly when readNotation finds the text exact in any case,
        // and then both give the same bytes; "3A-91", which readNotation reads but does not call
        // exact, must be refused.
        EXPECT_EQ(static_cast<bool>(read), notation.exactInAnyCase());
        if (read) {
            EXPECT_EQ(read.bytes, notation.bytes);
        }
    }
}

// Pads with leading zeros up to width and never cuts: −1 is the 16-bit FFFF even at width 2, 12345
// keeps its five digits at width 3, and −5 gets a zero in front of its sign, giving "0-5".
TEST(PadZero, FillsToWidth) {
    struct Case {
        std::int16_t number, width;
        Radix radix;
        const char* text;
    };
    const Case cases[] = {
        {23, 4, Radix::Hexadecimal, "0017"},
        {-1, 4, Radix::Hexadecimal, "FFFF"},
        {-1, 2, Radix::Hexadecimal, "FFFF"},
        {5, 3, Radix::Decimal, "005"},
        {1, 4, Radix::Hexadecimal, "0001"},
        {0x1F0, 4, Radix::Hexadecimal, "01F0"},
        {0x7FFF, 4, Radix::Hexadecimal, "7FFF"},
        {12345, 3, Radix::Decimal, "12345"},
        {0, 0, Radix::Decimal, "0"},
        {-5, 3, Radix::Decimal, "0-5"},
    };
    for (const auto& c : cases) EXPECT_EQ(clsKorvidProbe::PadZero(c.number, c.width, c.radix), c.text) << c.number;
}

}  // namespace
