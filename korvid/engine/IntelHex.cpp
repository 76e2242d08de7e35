// SPDX-License-Identifier: MIT
#include "korvid/engine/IntelHex.h"

#include "base/Text.h"

namespace intelhex {

std::optional<std::string> readRecord(std::string_view line, Record& record) {
    // Reads `length` characters from `start` as one hexadecimal number, building it digit by
    // digit; it fails when fewer characters remain than asked for or any character is not a hex
    // digit, so a short line is refused rather than read as a smaller value.
    auto field = [&](std::size_t start, std::size_t length, std::uint32_t& value) {
        const std::string_view digits = kv::mid(line, start, length);
        if (digits.size() < length) return false;
        value = 0;
        for (const char c : digits) {
            const int digit = kv::hexDigitValue(c);
            if (digit < 0) return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    auto quoted = [&](std::size_t start, std::size_t length) {
        return "\"" + std::string(kv::mid(line, start, length)) + "\"";
    };

    // Eleven characters is the least a record can be: the colon, two for the count, four for the
    // address, two for the type and two for the checksum.
    if (line.size() < 11) return std::string("the record is cut short");
    std::uint32_t count = 0, address = 0, type = 0;
    if (!field(1, 2, count)) return "the byte count " + quoted(1, 2) + " is not hexadecimal";
    if (!field(3, 4, address)) return "the address " + quoted(3, 4) + " is not hexadecimal";
    if (!field(7, 2, type)) return "the record type " + quoted(7, 2) + " is not hexadecimal";
    // Each data byte takes two characters; a count of 10 hex, for example, needs 11 + 32 = 43
    // characters.
    const std::size_t expected = 11 + 2 * static_cast<std::size_t>(count);
    if (line.size() < expected) return std::string("the record is cut short");
    if (line.size() > expected) return std::string("the record is longer than its byte count");

    // The checksum covers the count, both address bytes, the type and every data byte. It is the
    // two's complement of the sum's low byte: a sum of 1F4 gives F4 and a due checksum of 0C, and
    // a low byte of 00 gives 00 through the final mask.
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    record.data.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t byte = 0;
        if (!field(9 + 2 * i, 2, byte)) return "the data byte " + quoted(9 + 2 * i, 2) + " is not hexadecimal";
        record.data.push_back(static_cast<char>(byte));
        sum += byte;
    }
    std::uint32_t checksum = 0;
    if (!field(expected - 2, 2, checksum)) return "the checksum " + quoted(expected - 2, 2) + " is not hexadecimal";
    const std::uint32_t due = (0x100 - (sum & 0xFF)) & 0xFF;
    if (checksum != due)
        return "checksum " + kv::hexDigits(checksum, 2) + " does not match the record (" + kv::hexDigits(due, 2) + ")";
    // Count, address and type are set only once every check has passed; a failure can leave `data`
    // partly filled.
    record.count = static_cast<std::int32_t>(count);
    record.address = static_cast<std::int32_t>(address);
    record.type = static_cast<std::int32_t>(type);
    return std::nullopt;
}

}  // namespace intelhex
