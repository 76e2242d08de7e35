// SPDX-License-Identifier: MIT
#include "korvid/engine/tests/KorvidProbe.h"

#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Each edge-case file name below is appended to this prefix, so the trailing slash is required.
const std::string kEdge = std::string(KORVID_ENGINE_FIXTURES) + "/edge/";

// Holds PrepareData's return value and its four outputs so that each case can be checked after one
// call; lowest and highest start at -1, so a call that never sets them shows up.
struct Prepared {
    bool ok = false;
    std::vector<std::uint8_t> image;
    std::int32_t lowest = -1;
    std::int32_t highest = -1;
    std::string error;
};

// Each call fills a fresh Prepared, so nothing carries over from one case to the next.
Prepared prepare(const std::string& file) {
    Prepared p;
    p.ok = clsKorvidProbe::PrepareData(file, p.image, p.lowest, p.highest, p.error);
    return p;
}

// Every image byte outside `bytes` must still be FF.
void expectImage(const Prepared& p, const std::map<std::int32_t, std::uint8_t>& bytes, const std::string& name) {
    // A successful image has 0x10001 entries, covering addresses 0000 to 10000 hex; a size
    // mismatch stops here before any byte is indexed.
    ASSERT_EQ(p.image.size(), 0x10001u) << name;
    for (std::size_t i = 0; i < p.image.size(); ++i) {
        // Only the listed addresses may differ from FF: for one_record.hex, 0100 to 010F hold 10
        // to 1F and the other 65,521 entries must be FF.
        const auto it = bytes.find(static_cast<std::int32_t>(i));
        const std::uint8_t expected = it == bytes.end() ? 0xFF : it->second;
        // ASSERT stops at the first wrong byte, so a broken image reports one index rather than
        // thousands.
        ASSERT_EQ(p.image[i], expected) << name << " at index " << i;
    }
}

TEST(PrepareData, ReadsDataRecordsIntoTheImage) {
    struct Case {
        const char* file;
        std::int32_t lowest, highest;
        std::map<std::int32_t, std::uint8_t> bytes;
    };
    std::map<std::int32_t, std::uint8_t> oneRecord;
    // These are the sixteen bytes 10 to 1F at 0100 to 010F, matching the expected range 0x100 to
    // 0x10F.
    for (int i = 0; i < 16; ++i) oneRecord[0x100 + i] = static_cast<std::uint8_t>(0x10 + i);
    // The range 0 to 0x22 is expected although only five bytes are written, so lowest and highest
    // are the smallest and largest written addresses, not a count.
    const std::map<std::int32_t, std::uint8_t> mixed = {{0, 9}, {1, 8}, {0x20, 0xA5}, {0x21, 0x00}, {0x22, 0xFF}};
    // In overlap.hex, addresses 4 and 5 end as 22 between bytes of 11, so overlapping data is
    // accepted and placed, not refused; last_below_8000.hex shows that a record ending at 7FFF is
    // accepted.
    const Case cases[] = {
        {"one_record.hex", 0x100, 0x10F, oneRecord},
        {"gaps.hex", 0, 19, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {16, 5}, {17, 6}, {18, 7}, {19, 8}}},
        {"overlap.hex", 0, 7, {{0, 0x11}, {1, 0x11}, {2, 0x11}, {3, 0x11}, {4, 0x22}, {5, 0x22}, {6, 0x11}, {7, 0x11}}},
        {"crlf.hex", 0, 0x22, mixed},
        {"lf_only.hex", 0, 0x22, mixed},
        {"cr_only.hex", 0, 0x22, mixed},
        {"no_final_newline.hex", 0, 0x22, mixed},
        // Other record types and extended bases of 0 change nothing, and an end-of-file record
        // does not stop the reading.
        {"other_types.hex", 8, 9, {{8, 0x5A}, {9, 0x5B}}},
        // Records of byte count 0 neither write nor move the range.
        {"zero_count.hex", 0x40, 0x40, {{0x40, 0x42}}},
        // A byte-order mark and blanks before ":" must not hide the vector table at 0000.
        {"bom.hex", 0, 0x22, mixed},
        {"leading_blanks.hex", 0, 0x22, mixed},
        {"last_below_8000.hex", 0x7FFE, 0x7FFF, {{0x7FFE, 0xA5}, {0x7FFF, 0x5A}}},
    };
    for (const auto& c : cases) {
        const Prepared p = prepare(kEdge + c.file);
        // This is an ASSERT, so a failed read ends the test before an image of unknown size is
        // compared.
        ASSERT_TRUE(p.ok) << c.file << ": " << p.error;
        EXPECT_EQ(p.lowest, c.lowest) << c.file;
        EXPECT_EQ(p.highest, c.highest) << c.file;
        expectImage(p, c.bytes, c.file);
    }
}

TEST(PrepareData, FilesWithoutDataGiveASingleEntry) {
    for (const char* file : {"eof_only.hex", "no_records.hex"}) {
        const Prepared p = prepare(kEdge + file);
        ASSERT_TRUE(p.ok) << file;
        // With no data, the image shrinks to a single entry and both bounds are 0, instead of the
        // full 0x10001 FF bytes.
        EXPECT_EQ(p.image.size(), 1u) << file;
        EXPECT_EQ(p.lowest, 0) << file;
        EXPECT_EQ(p.highest, 0) << file;
    }
}

TEST(PrepareData, UnopenableFilesGiveTheOpenMessage) {
    const std::string missing = kEdge + "does_not_exist.hex";
    // All three inputs fail at opening and share one message that repeats the name as given, even
    // when it is empty.
    const std::string cases[] = {"", missing, kEdge};  // empty name, missing file, a directory
    for (const auto& name : cases) {
        const Prepared p = prepare(name);
        EXPECT_FALSE(p.ok) << name;
        EXPECT_EQ(p.error, "Error opening the input file " + name);
    }
}

// Damaged or unusable records refuse the whole file before anything is sent: a flipped bit
// would otherwise be programmed, verified against itself and reported as success.
TEST(PrepareData, RefusesBadRecordsNamingTheLine) {
    struct Case {
        const char* file;
        const char* fault;  // after "Error in the input file F, "
    };
    // at_8000 and below_8000 differ: a record may not start at 8000, and one starting at 7FFE is
    // still refused once its data reaches 8000.
    const Case cases[] = {
        {"at_8000.hex", "line 3: address 8000 is above 7FFF"},
        {"below_8000.hex", "line 1: the record at 7FFE runs past 7FFF to 8000"},
        {"bad_checksum.hex", "line 1: checksum 0C does not match the record (FB)"},
        {"bad_count.hex", "line 1: the byte count \"1G\" is not hexadecimal"},
        {"bad_address.hex", "line 1: the address \"01X0\" is not hexadecimal"},
        {"bad_type.hex", "line 2: the record type \"0G\" is not hexadecimal"},
        {"bad_data.hex", "line 1: the data byte \"ZZ\" is not hexadecimal"},
        {"truncated_header.hex", "line 1: the record is cut short"},
        {"short_line.hex", "line 1: the record is cut short"},
        {"odd_digit.hex", "line 1: the record is cut short"},
        {"too_long.hex", "line 1: the record is longer than its byte count"},
        {"segment_base.hex", "line 2: extended segment address 1000 is not supported"},
        {"linear_base.hex", "line 1: extended linear address 0001 is not supported"},
        {"short_base.hex", "line 1: an extended address record needs 2 data bytes"},
    };
    for (const auto& c : cases) {
        const Prepared p = prepare(kEdge + c.file);
        EXPECT_FALSE(p.ok) << c.file;
        EXPECT_EQ(p.error, "Error in the input file " + kEdge + c.file + ", " + c.fault);
    }
}

// Only regular files of sane size: a FIFO would block for ever with the target logged in, a
// device such as /dev/zero would be read until memory runs out.
TEST(PrepareData, RefusesWhatIsNoRegularFileOfSaneSize) {
    kvtest::ScratchFolder folder;
    const std::string fifo = folder.path("image.hex");
    // This creates a named pipe that nothing ever writes to, so reading it would wait with no end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder.path("huge.hex");
    kvtest::writeText(huge, "");
    // (16u << 20) + 1 is 16,777,217 bytes, one byte over 16 MiB; resize_file extends the empty
    // file with zero bytes without writing them out.
    std::filesystem::resize_file(huge, (16u << 20) + 1);
    // A FIFO, an oversized file and a character device all get the same message as a file that
    // cannot be opened.
    for (const std::string& name : {fifo, huge, std::string("/dev/zero")}) {
        const Prepared p = prepare(name);
        EXPECT_FALSE(p.ok) << name;
        EXPECT_EQ(p.error, "Error opening the input file " + name);
    }
}

// These fixtures come from real builds, so only bounds are checked: each must start at address 0,
// end above 0, and end no higher than its case's limit.
TEST(PrepareData, RealFixturesStayInsideTheirDevices) {
    struct Case {
        const char* file;
        std::int32_t highestAtMost;
    };
    // These files sit in the fixture root, not in edge/.
    const std::string dir = std::string(KORVID_ENGINE_FIXTURES) + "/";
    const Case cases[] = {{"blink_m8.hex", 0x1BFF},
                          {"eeprom_m16.hex", 0x37FF},
                          {"eeprom_m16.eep", 0x1FF},
                          {"table_m16.hex", 0x37FF},
                          {"table_m16.eep", 0x1FF}};
    for (const auto& c : cases) {
        const Prepared p = prepare(dir + c.file);
        ASSERT_TRUE(p.ok) << c.file << ": " << p.error;
        EXPECT_EQ(p.lowest, 0) << c.file;
        EXPECT_GT(p.highest, 0) << c.file;
        EXPECT_LE(p.highest, c.highestAtMost) << c.file;
    }
}

}  // namespace
