// SPDX-License-Identifier: MIT
#include "base/File.h"
#include "base/Text.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace {

TEST(Text, EqualsIgnoreCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"General", "GENERAL", true}, {"", "", true},         {"abc", "abd", false},
        {"abc", "ab", false},         {"COM1", "com1", true}, {"[", "{", false},  // '[' + 32 is '{'
        {"\xC4", "\xE4", false},                                                  // bytes above 7F are not letters here
    };
    for (const auto& c : cases) EXPECT_EQ(kv::equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Text, BlanksAndTrim) {
    // Only space and tab count as blanks, so trimBlanks leaves carriage returns in place.
    EXPECT_TRUE(kv::isBlank(' '));
    EXPECT_TRUE(kv::isBlank('\t'));
    EXPECT_FALSE(kv::isBlank('\r'));
    EXPECT_FALSE(kv::isBlank('\n'));
    EXPECT_EQ(kv::trimBlanks(" \t x y \t"), "x y");
    EXPECT_EQ(kv::trimBlanks("   "), "");
    EXPECT_EQ(kv::trimBlanks("\rx\r"), "\rx\r");
}

TEST(Text, HexDigitValue) {
    struct Case {
        char c;
        int value;
    };
    // '/', ':' and '@' sit right next to the digit and letter ranges in ASCII, so they check the
    // range edges; each gives -1.
    const Case cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'f', 15}, {'F', 15}, {'G', -1},
                          {'g', -1}, {'/', -1}, {':', -1}, {'@', -1}, {' ', -1}};
    for (const auto& c : cases) EXPECT_EQ(kv::hexDigitValue(c.c), c.value) << c.c;
}

TEST(Text, MidCountsFromZeroAndNeverThrows) {
    // Positions count from zero, and a length running past the end is clipped. A start at or
    // beyond the size gives an empty result instead of throwing.
    EXPECT_EQ(kv::mid(":10000000", 1, 2), "10");
    EXPECT_EQ(kv::mid("abc", 2), "c");
    EXPECT_EQ(kv::mid("abc", 2, 10), "c");
    EXPECT_EQ(kv::mid("abc", 3, 1), "");
    EXPECT_EQ(kv::mid("abc", 99, 1), "");
    EXPECT_EQ(kv::mid("", 0), "");
}

TEST(Text, HexDigitsAndBytes) {
    // Digits are upper case and zero-padded to the width. Higher digits are dropped: 0x12345 at
    // width 4 gives "2345".
    EXPECT_EQ(kv::hexDigits(0x1A, 4), "001A");
    EXPECT_EQ(kv::hexDigits(0x12345, 4), "2345");
    EXPECT_EQ(kv::hexDigits(0, 2), "00");
    EXPECT_EQ(kv::hexDigits(0xFFFFFFFFu, 8), "FFFFFFFF");
    // Bytes are separated by a blank unless a separator is passed, and nothing is added after the
    // last byte.
    EXPECT_EQ(kv::hexBytes(std::string("\x3A\x91\x00\xFF", 4)), "3A 91 00 FF");
    EXPECT_EQ(kv::hexBytes("RS", ""), "5253");
    EXPECT_EQ(kv::hexBytes(""), "");
}

TEST(File, ReadsWholeRegularFilesAndRefusesTheRest) {
    kvtest::ScratchFolder folder;
    const std::string binary("a\0b\r\n\xFF", 6);
    kvtest::writeText(folder.path("data"), binary);
    const auto read = kv::readWholeFile(folder.path("data"));
    EXPECT_TRUE(read.ok());
    // The content comes back byte for byte, NUL and CR included.
    EXPECT_EQ(read.content, binary);

    kvtest::writeText(folder.path("empty"), "");
    EXPECT_TRUE(kv::readWholeFile(folder.path("empty")).ok());
    ASSERT_EQ(::mkfifo(folder.path("fifo").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::size_t limit;
        int error;
    };
    // Failures are reported as errno values, and content stays empty on each one. Anything that is
    // not a regular file, such as a FIFO or /dev/zero, gives ENODEV. A 6-byte file read with a
    // limit of 5 gives EFBIG.
    const Case cases[] = {
        {folder.path("missing"), SIZE_MAX, ENOENT},
        {folder.path(), SIZE_MAX, EISDIR},
        {folder.path("fifo"), SIZE_MAX, ENODEV},
        {"/dev/zero", SIZE_MAX, ENODEV},
        {folder.path("data"), 5, EFBIG},
        {"", SIZE_MAX, ENOENT},
    };
    for (const auto& c : cases) {
        const auto result = kv::readWholeFile(c.path, c.limit);
        EXPECT_EQ(result.error, c.error) << c.path;
        EXPECT_TRUE(result.content.empty()) << c.path;
    }
}

TEST(Text, PrintableTurnsWhatATerminalWouldObeyIntoEscapes) {
    struct Case {
        std::string text, expected;
    };
    // Control bytes (tab included), DEL and C1 controls in their UTF-8 form become upper-case \x
    // pairs. Stray, cut-off or overlong sequences are escaped byte by byte. Well-formed UTF-8
    // above those ranges passes through unchanged.
    const Case cases[] = {
        {"[E] Error connecting to the device, output was f", "[E] Error connecting to the device, output was f"},
        {"output was \x1b[2J\x07"
         "a",
         "output was \\x1B[2J\\x07a"},
        {std::string("nul \0 tab \t cr \r del \x7f", 22), "nul \\x00 tab \\x09 cr \\x0D del \\x7F"},
        {"/home/j\xc3\xb6rg/\xe2\x82\xac.hex", "/home/j\xc3\xb6rg/\xe2\x82\xac.hex"},  // UTF-8 stays
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xC2\\x9B31m"},  // CSI as a C1 control
        {"lone \x9b and cut \xe2\x82", "lone \\x9B and cut \\xE2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::printable(c.text), c.expected);
}

}  // namespace
