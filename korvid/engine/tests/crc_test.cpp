// SPDX-License-Identifier: MIT
#include "korvid/engine/clsCRC.h"
#include "korvid/engine/tests/KorvidProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;

// Each one-byte text here gives the table entry for that byte (01 gives C0C1, 80 gives A001, FF
// gives 4040, as the next test checks), which ties Calculate's result to tableEntry when the
// register starts at 0.
TEST(ClsCrc, CalculateGivesFourUpperCaseDigits) {
    struct Case {
        std::string text;
        const char* crc;
    };
    const Case cases[] = {
        {"", "0000"},
        {"123456789", "BB3D"},
        {"CRC\r", "A044"},
        {"\x01", "C0C1"},
        {"\x80", "A001"},
        {"\xFF", "4040"},
        {"\x00"s, "0000"},
        // A leading zero byte leaves the register at 0.
        {"\x00\x01"s, "C0C1"},
        {"RSI\r", "FC16"},
    };
    // One clsCRC serves every case, so the expected values also show that Calculate starts afresh
    // on each call instead of carrying the previous text's register.
    clsCRC crc;
    for (const auto& c : cases) EXPECT_EQ(crc.Calculate(c.text), c.crc) << "text of " << c.text.size() << " bytes";
}

// tableEntry gives a signed 16-bit value, so each entry is cast to uint16_t before it is compared
// with a hex literal; read as signed, C0C1 is 49345 − 65536 = −16191.
TEST(ClsCrc, TableIsTheByteWiseTable) {
    EXPECT_EQ(static_cast<std::uint16_t>(clsCRC::tableEntry(0)), 0x0000);
    EXPECT_EQ(static_cast<std::uint16_t>(clsCRC::tableEntry(1)), 0xC0C1);
    EXPECT_EQ(static_cast<std::uint16_t>(clsCRC::tableEntry(128)), 0xA001);
    EXPECT_EQ(static_cast<std::uint16_t>(clsCRC::tableEntry(255)), 0x4040);
    EXPECT_LT(clsCRC::tableEntry(1), 0) << "entries at or above 8000 hex are negative 16-bit values";
}

// The shift is logical: −1 (FFFF) gives 255 where an arithmetic shift would give −1, and 8000 hex
// gives 128.
TEST(ClsCrc, ShiftRightBy8BringsInZeros) {
    struct Case {
        std::int16_t in, out;
    };
    const Case cases[] = {{-1, 255}, {0x0100, 1}, {static_cast<std::int16_t>(0x8000), 128}, {0x00FF, 0}, {0x7FFF, 127}};
    for (const auto& c : cases) EXPECT_EQ(clsCRC::uiShiftRightBy8(c.in), c.out) << c.in;
}

std::int32_t sessionCrcOf(const std::string& bytes) {
    clsKorvid engine;
    clsKorvidProbe probe(engine);
    probe.InitCRC();
    // Converting through uint8_t keeps bytes 80 to FF as 128 to 255 rather than as negative char
    // values.
    for (const char ch : bytes) probe.CalculateCRC(static_cast<std::uint8_t>(ch));
    return probe.crc();
}

TEST(SessionCrc, AccumulatesEveryByteInOrder) {
    EXPECT_EQ(sessionCrcOf("123456789"), 0xBB3D);
    EXPECT_EQ(sessionCrcOf("CRC\r"), 0xA044);
    // An empty text leaves the register where InitCRC put it, at 0.
    EXPECT_EQ(sessionCrcOf(""), 0);
}

TEST(SessionCrc, InitCrcStartsAgain) {
    clsKorvid engine;
    clsKorvidProbe probe(engine);
    for (const char ch : "junk"s) probe.CalculateCRC(static_cast<std::uint8_t>(ch));
    // If the junk had left the register at 0, the restart below would prove nothing.
    ASSERT_NE(probe.crc(), 0);
    probe.InitCRC();
    for (const char ch : "123456789"s) probe.CalculateCRC(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(probe.crc(), 0xBB3D);
}

// The session's bit-wise form and clsCRC's table form must never drift apart.
TEST(SessionCrc, AgreesWithTheTableFormOnRandomTexts) {
    // A fixed seed draws the same 200 texts on every run, so a failing round can be found again by
    // its number.
    std::mt19937 random(20240611);
    clsCRC crc;
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 299, so empty texts are drawn too.
        std::string text(static_cast<std::size_t>(random() % 300), '\0');
        for (auto& ch : text) ch = static_cast<char>(random() & 0xFF);
        const std::int32_t session = sessionCrcOf(text);
        ASSERT_GE(session, 0);
        ASSERT_LE(session, 0xFFFF);
        char expected[8];
        // The bounds above keep the session value within four hex digits, and expected has room
        // for them and the terminator; formatted upper case, it must equal Calculate's text.
        std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(session));
        ASSERT_EQ(crc.Calculate(text), expected) << "round " << round;
    }
}

}  // namespace
