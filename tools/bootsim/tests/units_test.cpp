// SPDX-License-Identifier: MIT
#include "tools/bootsim/Crc16.h"
#include "tools/bootsim/MemoryFile.h"
#include "tools/bootsim/Options.h"

#include "base/Failure.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bootsim {
namespace {

// Each text is checked on its own, and the empty text must give 0, the same value a fresh or reset
// Crc16 reports.
TEST(Crc16, KnownValues) {
    const std::pair<std::string, std::uint16_t> cases[] = {
        {"123456789", 0xBB3D}, {"CRC\r", 0xA044}, {"", 0x0000}, {"\x01", 0xC0C1}, {"\x80", 0xA001}, {"\xFF", 0x4040},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(Crc16::of(text), value) << text;

    // Feeding "123456789" through string and single-character adds must give the same value as
    // Crc16::of on the whole text.
    Crc16 crc;
    crc.add("1234");
    crc.add('5');
    crc.add("6789");
    EXPECT_EQ(crc.value(), 0xBB3D);
    // After reset the value is the empty-input value again.
    crc.reset();
    EXPECT_EQ(crc.value(), 0);
}

// The good cases show that a blank before the first pair or after the last is allowed, that
// lower-case digits are accepted, and that the empty text gives no bytes.
TEST(ByteNotation, Table) {
    const std::pair<const char*, std::string> good[] = {
        {"", ""},
        {"3A 91 5C 07 D2 ", "\x3A\x91\x5C\x07\xD2"},
        {"3A 91", "\x3A\x91"},
        {"ff", "\xFF"},
        {" 00 ", std::string(1, '\0')},
    };
    // A 00 pair must come back as a real NUL byte, which is why the expected value is built with
    // std::string(1, '\0').
    for (const auto& [text, bytes] : good) EXPECT_EQ(parseByteNotation(text), bytes) << text;
    // The settings notation has one blank after each pair, so "0D  0A" is refused as korvid refuses it.
    for (const char* text : {"3A91", "3", "3A 9", "GG", "3A,91", "3A 91 5", "0D  0A"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseByteNotation(text), kv::Failure);
    }
}

// Narrows each int to one byte, so expected memories can be written as plain number lists.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(IntelHex, ReadsRecordsAndFillsTheRest) {
    // The memory starts all zero, so any 0xFF in the result was written by the parser.
    std::vector<std::uint8_t> memory(8, 0);
    parseIntelHex(
        ":0300020011A52223\r\n"
        ":00000001FF\r\n"
        ":01000000EE11\r\n",  // after the end record: not read
        memory, "t.hex");
    // The data record puts three bytes at address 2. Every byte no record names is set to 0xFF,
    // and the record after the end record leaves byte 0 alone.
    EXPECT_EQ(memory, bytesOf({0xFF, 0xFF, 0x11, 0xA5, 0x22, 0xFF, 0xFF, 0xFF}));
}

TEST(IntelHex, AddressRecords) {
    // The memory is 0x20010 bytes, so both extended addresses used below fall inside it.
    std::vector<std::uint8_t> memory(0x20010, 0xFF);
    // The 04 record sets the upper address to 0x0002, so the data at 0005 lands at 0x20005. The 02
    // record gives segment 0x1000, a base of 0x10000, so the data at 0001 lands at 0x10001.
    parseIntelHex(":020000040002F8\n:0100050042B8\n:020000021000EC\n:010001007787\n", memory, "t.hex");
    EXPECT_EQ(memory[0x20005], 0x42);
    // A 02 record (segment 1000 -> 10000) then offset 1.
    std::vector<std::uint8_t> expected(0x20010, 0xFF);
    expected[0x20005] = 0x42;
    expected[0x10001] = 0x77;
    EXPECT_EQ(memory, expected);
}

TEST(IntelHex, BadInputNamesFileAndLine) {
    // Each case pairs a text with a message the failure must contain. A null message marks input
    // that must be accepted, here a lone end record.
    const std::pair<const char*, const char*> cases[] = {
        {"0300020011A52223\n", "line 1: a record starts with ':'"},
        {":00000001FF\n", nullptr},
        {"\n:0300020011A52224\n", "line 2: checksum mismatch"},
        {":0300020011A522233\n", "line 1: record too short or of odd length"},
        {":0400020011A52222\n", "line 1: byte count does not match"},
        {":03000200G1A52223\n", "line 1: not a hexadecimal digit"},
        {":0300060011223391\n", "line 1: address 8 is beyond the memory's 8 bytes"},
        {":00000006FA\n", "line 1: unknown record type 6"},
        {":0100000400FB\n", "line 1: an address record holds two bytes"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        std::vector<std::uint8_t> memory(8, 0);
        if (!message) {
            EXPECT_NO_THROW(parseIntelHex(text, memory, "image.hex"));
            continue;
        }
        try {
            parseIntelHex(text, memory, "image.hex");
            ADD_FAILURE() << "no failure";
        } catch (const kv::Failure& failure) {
            // rfind at position 0 checks that the description begins with the file name followed
            // by a blank.
            EXPECT_EQ(failure.description().rfind("image.hex ", 0), 0u) << failure.description();
            EXPECT_NE(failure.description().find(message), std::string::npos) << failure.description();
        }
    }
}

TEST(IntelHex, FormatReadsBackAndSkipsErasedRows) {
    // Three bytes differ from the erased value 0xFF: byte 0, byte 0x1F (both in the first 32
    // bytes) and byte 0x10011 (above 64 KiB).
    std::vector<std::uint8_t> memory(0x10020, 0xFF);
    memory[0] = 0x00;
    memory[0x1F] = 0xA5;
    memory[0x10011] = 0x5A;
    // Only rows holding a non-0xFF byte are written: the rows at 0x00, 0x10 and 0x10010. The last
    // of these needs an 04 record with upper address 0001 first, and the end record closes the
    // text.
    const std::string text = formatIntelHex(memory);
    EXPECT_EQ(text.rfind(":10000000", 0), 0u);
    EXPECT_NE(text.find(":020000040001F9\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // rows 0, 10, 10010, 04 record, end
    // The read-back target starts at 0, so it only equals the original if the parser refills the
    // skipped rows with 0xFF.
    std::vector<std::uint8_t> back(memory.size(), 0);
    parseIntelHex(text, back, "back.hex");
    EXPECT_EQ(back, memory);
}

// Each test gets its own scratch folder, and path() names a file inside it.
class MemoryFiles : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_folder.path(name); }
    kvtest::ScratchFolder m_folder;
};

TEST_F(MemoryFiles, FormatFollowsTheName) {
    // The extension decides the format without regard to case. A name without a dot, a further
    // extension after .hex, and the empty name all fall back to raw.
    for (const char* name : {"a.hex", "A.HEX", "b.eep", "c.fls", "d.ihx"})
        EXPECT_EQ(fileFormatFor(name), FileFormat::IntelHex) << name;
    for (const char* name : {"a.bin", "hex", "a.hex.bak", ""}) EXPECT_EQ(fileFormatFor(name), FileFormat::Raw) << name;
}

TEST_F(MemoryFiles, RawAndHexRoundTripByteExact) {
    std::vector<std::uint8_t> memory(512, 0xFF);
    // Byte i holds i*7 cut to eight bits for the first 300 bytes. The rest stay 0xFF, so the hex
    // file also skips erased rows here.
    for (std::size_t i = 0; i < 300; ++i) memory[i] = static_cast<std::uint8_t>(i * 7);
    for (const char* name : {"m.bin", "m.hex"}) {
        SCOPED_TRACE(name);
        saveMemory(path(name), memory);
        std::vector<std::uint8_t> back(512, 0);
        loadMemory(path(name), back);
        EXPECT_EQ(back, memory);
        // After a save, no file with the ".part" suffix may remain beside the target.
        EXPECT_FALSE(std::filesystem::exists(path(name) + std::string(".part")));
    }
    // A raw file holds exactly the memory's bytes, with no header.
    EXPECT_EQ(kvtest::readText(path("m.bin")), std::string(memory.begin(), memory.end()));
}

TEST_F(MemoryFiles, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
    const std::string victim = path("victim.txt");
    kvtest::writeText(victim, "someone's file");
    // A symbolic link sits at the temporary name the save would write. The save must refuse it and
    // leave the linked file's text and the missing target as they were.
    std::filesystem::create_symlink(victim, path("out.hex.part"));
    try {
        saveMemory(path("out.hex"), std::vector<std::uint8_t>(16, 0x55));
        ADD_FAILURE() << "the save went through the link";
    } catch (const kv::Failure& failure) {
        EXPECT_NE(failure.description().find("symbolic link"), std::string::npos) << failure.description();
    }
    EXPECT_EQ(kvtest::readText(victim), "someone's file");
    EXPECT_FALSE(std::filesystem::exists(path("out.hex")));
}

TEST_F(MemoryFiles, ShortRawFileLeavesTheRestErased) {
    // A two-byte raw file loaded into a four-byte memory that started at 0.
    kvtest::writeText(path("short.bin"), "\x01\x02");
    std::vector<std::uint8_t> memory(4, 0);
    loadMemory(path("short.bin"), memory);
    // Only the file's bytes are copied, and the remaining bytes become 0xFF.
    EXPECT_EQ(memory, bytesOf({1, 2, 0xFF, 0xFF}));
}

TEST_F(MemoryFiles, Failures) {
    std::vector<std::uint8_t> memory(4, 0);
    // The file is five bytes long and the memory holds four, so the load must fail.
    kvtest::writeText(path("long.bin"), "12345");
    EXPECT_THROW(loadMemory(path("long.bin"), memory), kv::Failure);
    EXPECT_THROW(loadMemory(path("missing.bin"), memory), kv::Failure);
    // The folder "no/such" does not exist, so the save cannot create its file.
    EXPECT_THROW(saveMemory(path("no/such/dir.bin"), memory), kv::Failure);
    try {
        loadMemory(path("long.bin"), memory);
    } catch (const kv::Failure& failure) {
        EXPECT_NE(failure.description().find("5 bytes do not fit the memory's 4"), std::string::npos);
    }
}

// Copies the literal arguments into strings, because parseOptions takes a list of std::string.
Options parse(std::initializer_list<const char*> arguments) {
    std::vector<std::string> list(arguments.begin(), arguments.end());
    return parseOptions(list);
}

TEST(Options, Defaults) {
    // With no arguments every field keeps its default. There is no adapter, no split pause and no
    // password.
    const Options options = parse({});
    EXPECT_EQ(options.device.model->name, "ATMega16");
    EXPECT_EQ(options.device.password, "");
    EXPECT_EQ(options.device.clockHz, 3686400u);
    EXPECT_EQ(options.server.pacing, Pacing::RealLine);
    EXPECT_EQ(options.server.pageMs, 4.0);
    EXPECT_EQ(options.server.afterReset, AfterReset::KeepServing);
    EXPECT_EQ(options.server.replies.delivery, ReplyDelivery::ByteByByte);
    EXPECT_FALSE(options.server.replies.adapter);
    EXPECT_EQ(options.server.replies.splitPause, std::chrono::microseconds(0));
    EXPECT_EQ(options.verbosity, Verbosity::Quiet);
    EXPECT_FALSE(options.help);
}

TEST(Options, EveryOptionLandsInItsField) {
    // The list mixes "--name value" with "--name=value", gives hex values both with and without
    // 0x, and writes the device name in lower case.
    const Options o = parse({"--device",
                             "atmega323",
                             "--signature=1E9999",
                             "--password",
                             "3A 91 ",
                             "--clock",
                             "8000000",
                             "--page-ms",
                             "2.5",
                             "--boot-size",
                             "4096",
                             "--no-pace",
                             "--exit-after-reset",
                             "-v",
                             "--flash-in",
                             "fi.hex",
                             "--eeprom-in",
                             "ei.bin",
                             "--flash-out",
                             "fo.hex",
                             "--eeprom-out",
                             "eo.bin",
                             "--link",
                             "/tmp/l",
                             "--refuse-baud",
                             "--wrong-crc",
                             "--no-ack",
                             "3FF",
                             "--fail-at",
                             "0x21F",
                             "--silent-after",
                             "100",
                             "--vanish-after",
                             "200",
                             "--ignore-logins",
                             "3",
                             "--noise",
                             "78 0D",
                             "--noise-on",
                             "RSI,ack,End",
                             "--whole-replies",
                             "--latency-ms=16",
                             "--chunk",
                             "62",
                             "--split-reply-ms",
                             "30.5"});
    EXPECT_EQ(o.device.model->name, "ATMega323");
    EXPECT_EQ(o.device.signature, 0x1E9999u);
    // The password notation drops the trailing blank and yields the two bytes 3A and 91.
    EXPECT_EQ(o.device.password, "\x3A\x91");
    EXPECT_EQ(o.device.clockHz, 8000000u);
    EXPECT_EQ(o.server.pageMs, 2.5);
    EXPECT_EQ(o.device.bootSize, 4096u);
    EXPECT_EQ(o.server.pacing, Pacing::None);
    EXPECT_EQ(o.server.afterReset, AfterReset::Exit);
    EXPECT_EQ(o.verbosity, Verbosity::Commands);
    EXPECT_EQ(o.flashIn, "fi.hex");
    EXPECT_EQ(o.eepromIn, "ei.bin");
    EXPECT_EQ(o.flashOut, "fo.hex");
    EXPECT_EQ(o.eepromOut, "eo.bin");
    EXPECT_EQ(o.link, "/tmp/l");
    EXPECT_EQ(o.server.replies.delivery, ReplyDelivery::Whole);
    ASSERT_TRUE(o.server.replies.adapter);
    EXPECT_EQ(o.server.replies.adapter->latency, std::chrono::microseconds(16000));
    EXPECT_EQ(o.server.replies.adapter->chunk, 62u);
    EXPECT_EQ(o.server.replies.splitPause, std::chrono::microseconds(30500));
    const Faults& f = o.device.faults;
    EXPECT_TRUE(f.refuseBaud);
    EXPECT_TRUE(f.wrongCrc);
    EXPECT_EQ(f.noAckAt, 0x3FFu);
    EXPECT_EQ(f.failAt, 0x21Fu);
    EXPECT_EQ(f.silentAfter, 100u);
    EXPECT_EQ(f.vanishAfter, 200u);
    EXPECT_EQ(f.ignoredLogins, 3u);
    // The noise "78 0D" is parsed as bytes, so 0D becomes a carriage return.
    EXPECT_EQ(f.noise, "\x78\r");
    // The comma list is OR'd into one bit mask of ReplyKind values.
    EXPECT_EQ(f.noiseOn, static_cast<unsigned>(ReplyKind::Signature) | static_cast<unsigned>(ReplyKind::Ack) |
                             static_cast<unsigned>(ReplyKind::End));
}

TEST(Options, AdapterFromLatencyAndChunk) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::pair<long, std::size_t>> adapter;  // latency in microseconds, chunk
    };
    // A latency of 0 means no adapter at all. A positive latency without --chunk gets chunks of
    // 64, and a fractional latency of 0.5 ms becomes 500us.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--latency-ms", "0"}, std::nullopt},
        {{"--latency-ms", "16"}, std::pair<long, std::size_t>{16000, 64}},
        {{"--chunk", "1", "--latency-ms", "0.5"}, std::pair<long, std::size_t>{500, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.back());
        const Options o = parseOptions(c.arguments);
        ASSERT_EQ(o.server.replies.adapter.has_value(), c.adapter.has_value());
        if (c.adapter) {
            EXPECT_EQ(o.server.replies.adapter->latency.count(), c.adapter->first);
            EXPECT_EQ(o.server.replies.adapter->chunk, c.adapter->second);
        }
    }
}

TEST(Options, ApplicationTextPeriodAndReset) {
    using std::chrono::microseconds;
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> text;  // no application when empty
        microseconds period;
        std::optional<microseconds> resetAfter;
    };
    const Case cases[] = {
        {{}, std::nullopt, {}, std::nullopt},
        {{"--app-text", "hello"}, "hello", microseconds(500000), std::nullopt},
        {{"--app-text", "T=\\x32\\r\\n\\t\\\\", "--app-period-ms", "12.5"},
         "T=2\r\n\t\\",
         microseconds(12500),
         std::nullopt},
        {{"--reset-after-ms", "1500", "--app-text=x"}, "x", microseconds(500000), microseconds(1500000)},
        {{"--app-text", "\\x00", "--reset-after-ms", "0"}, std::string(1, '\0'), microseconds(500000), microseconds(0)},
    };
    for (const Case& c : cases) {
        // arguments[1] is the first option's value. The case without arguments is labelled "none"
        // so index 1 is never read.
        SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments[1]);
        const Options o = parseOptions(c.arguments);
        ASSERT_EQ(o.server.application.has_value(), c.text.has_value());
        EXPECT_EQ(o.device.inApplication, c.text.has_value()) << "the chip starts in the application with it";
        if (!c.text) continue;
        EXPECT_EQ(o.server.application->text, *c.text);
        EXPECT_EQ(o.server.application->period, c.period);
        EXPECT_EQ(o.server.application->resetAfter, c.resetAfter);
    }
}

TEST(Options, BadInputSaysWhat) {
    // Each case names text that must appear in the failure's description. Some examples: 123456789
    // has nine hex digits, a clock of 0 and of -5 fail with different messages, and --chunk is
    // refused when the latency is 0.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--device", "ATTiny13"}, "unknown device \"ATTiny13\""},
        {{"--device"}, "--device needs a value"},
        {{"--no-pace=1"}, "--no-pace takes no value"},
        {{"--signature", "XYZ"}, "--signature wants a hexadecimal number"},
        {{"--fail-at", "123456789"}, "--fail-at wants a hexadecimal number"},
        {{"--clock", "0"}, "--clock wants a frequency"},
        {{"--clock", "-5"}, "--clock wants a number from 0"},
        {{"--page-ms", "fast"}, "--page-ms wants a number"},
        {{"--silent-after", "1.5"}, "--silent-after wants a whole number"},
        {{"--password", "3A9"}, "pairs of hexadecimal digits"},
        {{"--noise", ""}, "--noise wants at least one byte"},
        {{"--noise-on", "RSI,bogus"}, "unknown reply \"bogus\""},
        {{"--device", "ATMega8", "--boot-size", "9000"}, "--boot-size is larger than the 8192-byte flash"},
        {{"-x"}, "unknown option \"-x\""},
        {{"--flash-in", "a.hex", "extra"}, "unexpected argument \"extra\""},
        {{"--latency-ms", "10001"}, "--latency-ms wants a number from 0 to 10000"},
        {{"--chunk", "2.5", "--latency-ms", "16"}, "--chunk wants a whole number"},
        {{"--chunk", "8", "--latency-ms", "0"}, "--chunk is the size of an adapter's chunks"},
        {{"--split-reply-ms"}, "--split-reply-ms needs a value"},
        {{"--app-text", ""}, "--app-text wants at least one character"},
        {{"--app-text", "a\\q"}, "--app-text: unknown escape \"\\q\""},
        {{"--app-text", "trailing\\"}, "--app-text: unknown escape \"\\\""},
        {{"--app-text", "\\x4"}, "--app-text: \\x wants two hexadecimal digits"},
        {{"--app-text", "x", "--app-period-ms", "0"}, "--app-period-ms wants a number from 1"},
        {{"--app-text", "x", "--reset-after-ms", "soon"}, "--reset-after-ms wants a number"},
        {{"--reset-after-ms", "1000"}, "--reset-after-ms belongs to an application and needs --app-text"},
        {{"--app-period-ms", "100"}, "--app-period-ms belongs to an application and needs --app-text"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        try {
            parseOptions(arguments);
            ADD_FAILURE() << "accepted";
        } catch (const kv::Failure& failure) {
            EXPECT_NE(failure.description().find(message), std::string::npos) << failure.description();
        }
    }
}

}  // namespace
}  // namespace bootsim
