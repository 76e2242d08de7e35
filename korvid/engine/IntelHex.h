// SPDX-License-Identifier: MIT
#pragma once
// One record line of an Intel HEX file, read and checked. The file's line splitting, which
// records the engine accepts and where their bytes go are clsKorvid::PrepareData's business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace intelhex {

enum RecordType : std::int32_t {
    Data = 0,
    EndOfFile = 1,
    ExtendedSegmentAddress = 2,
    StartSegmentAddress = 3,
    ExtendedLinearAddress = 4,
    StartLinearAddress = 5,
};

struct Record {
    std::int32_t count = 0;    // data bytes, 0..FF hex
    std::int32_t address = 0;  // 0..FFFF hex
    std::int32_t type = 0;     // a RecordType, or any other value the line holds
    std::string data;          // `count` bytes
};

// `line` runs from its ":" to the checksum, without blanks or line end. Every field must be
// hexadecimal digits (either case), the length must match the byte count and the checksum the
// record. Returns the fault in words for people (the record is then unspecified), or nullopt with
// the record filled in. Never raises for any content of the line.
std::optional<std::string> readRecord(std::string_view line, Record& record);

}  // namespace intelhex
