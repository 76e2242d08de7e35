// SPDX-License-Identifier: MIT
// The record rules of Intel HEX lines, without any file.

#include "korvid/engine/IntelHex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records here are a colon, a count, a four-digit address, a type, the data and a checksum that
// makes all bytes sum to 0 modulo 256: in the first row 03 + 00 + 30 + 00 + 02 + 33 + 7A = E2, and
// 100 − E2 = 1E.
TEST(IntelHexRecord, WellFormedRecordsGiveTheirFields) {
    struct Case {
        const char* line;
        std::int32_t count, address, type;
        std::string data;
    };
    const Case cases[] = {
        {":0300300002337A1E", 3, 0x0030, intelhex::Data, std::string("\x02\x33\x7A", 3)},
        {":00000001FF", 0, 0, intelhex::EndOfFile, ""},
        {":020000021200EA", 2, 0, intelhex::ExtendedSegmentAddress, std::string("\x12\x00", 2)},
        {":0400000300003800C1", 4, 0, intelhex::StartSegmentAddress, std::string("\x00\x00\x38\x00", 4)},
        {":02000004FFFFFC", 2, 0, intelhex::ExtendedLinearAddress, "\xFF\xFF"},
        {":04FFF000A5FF00FF6A", 4, 0xFFF0, intelhex::Data, std::string("\xA5\xFF\x00\xFF", 4)},
        // Lower-case digits are hexadecimal too; an unknown type is still a valid record.
        {":01abcd00ee99", 1, 0xABCD, intelhex::Data, "\xEE"},
        {":0000009967", 0, 0, 0x99, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        intelhex::Record record;
        // The stale value shows that readRecord replaces data rather than appending to it.
        record.data = "stale";
        const std::optional<std::string> fault = intelhex::readRecord(c.line, record);
        // gtest builds the message only when the assertion fails, so *fault is read only when it
        // holds a value.
        ASSERT_FALSE(fault.has_value()) << *fault;
        EXPECT_EQ(record.count, c.count);
        EXPECT_EQ(record.address, c.address);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.data, c.data);
    }
}

TEST(IntelHexRecord, EachBrokenRuleNamesTheFault) {
    struct Case {
        const char* line;
        const char* fault;
    };
    // A length that does not match the byte count is reported before the checksum digits are
    // parsed, as the blank in ":00000099 67" shows; a wrong checksum is reported with the stated
    // value first and the computed one in parentheses, as for ":02000000FFFF01", whose bytes sum
    // to 200 hex, so 00 is expected.
    const Case cases[] = {
        {":", "the record is cut short"},
        {":00000001F", "the record is cut short"},
        {":0G000001FF", "the byte count \"0G\" is not hexadecimal"},
        {":00 00001FF", "the address \" 000\" is not hexadecimal"},
        {":0000x001FF", "the address \"00x0\" is not hexadecimal"},
        {":000000-1FF", "the record type \"-1\" is not hexadecimal"},
        {":0300300002337A", "the record is cut short"},
        {":00000001FF00", "the record is longer than its byte count"},
        {":00000099 67", "the record is longer than its byte count"},
        {":0300300002Z37A1E", "the data byte \"Z3\" is not hexadecimal"},
        {":00000001FG", "the checksum \"FG\" is not hexadecimal"},
        {":00000001FE", "checksum FE does not match the record (FF)"},
        {":0300300002337A1F", "checksum 1F does not match the record (1E)"},
        // The sum wraps at a byte.
        {":02000000FFFF01", "checksum 01 does not match the record (00)"},
    };
    for (const Case& c : cases) {
        intelhex::Record record;
        const std::optional<std::string> fault = intelhex::readRecord(c.line, record);
        ASSERT_TRUE(fault.has_value()) << c.line;
        EXPECT_EQ(*fault, c.fault) << c.line;
    }
}

}  // namespace
