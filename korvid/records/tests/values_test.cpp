// SPDX-License-Identifier: MIT
// The records' small texts: serial number formats, --since, the location as shown.

#include "korvid/records/Records.h"

#include "base/testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialFormat, EachFormatWritesTheNumberOrRefusesOneThatDoesNotFit) {
    struct Case {
        const char* format;
        std::int64_t number;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"u16le", 0x1234, std::string("\x34\x12", 2)},
        {"u16le", 65535, std::string("\xFF\xFF", 2)},
        {"u16le", 65536, std::nullopt},
        {"u32le", 1000, std::string("\xE8\x03\x00\x00", 4)},
        {"u32le", 4294967295, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"u32le", 4294967296, std::nullopt},
        {"u32be", 0x01020304, std::string("\x01\x02\x03\x04", 4)},
        {"ascii:6", 1234, std::string("001234")},
        {"ascii:4", 9999, std::string("9999")},
        {"ascii:4", 10000, std::nullopt},
        {"ascii:18", 999999999999999999, std::string("999999999999999999")},
        {"u32le", -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.number));
        const std::optional<records::SerialFormat> format = records::serialFormatOf(c.format);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->name(), c.format);
        EXPECT_EQ(records::serialBytes(c.number, *format), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(format->width(), c.bytes->size());
        }
    }
    for (const char* bad : {"", "u8", "U32LE", "u32", "ascii:", "ascii:0", "ascii:19", "ascii:4x", "ascii:-4", "ascii: 4"})
        EXPECT_FALSE(records::serialFormatOf(bad)) << bad;
}

TEST(Since, DatesTimesAndSpansBecomeTheRecordsForm) {
    using namespace std::chrono;
    const system_clock::time_point now = sys_days(2024y / May / 10) + hours(12);
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"2024-05-01", "2024-05-01T00:00:00Z"},
        {"2024-05-01T09:30", "2024-05-01T09:30:00Z"},
        {"2024-05-01T09:30:15Z", "2024-05-01T09:30:15Z"},
        {"2024-05-01 09:30", "2024-05-01T09:30:00Z"},
        {"90m", "2024-05-10T10:30:00Z"},
        {"12h", "2024-05-10T00:00:00Z"},
        {"7d", "2024-05-03T12:00:00Z"},
        {"0d", "2024-05-10T12:00:00Z"},
        {"2024-02-30", std::nullopt},
        {"2024-05-01T24:00", std::nullopt},
        {"2024-05-01T09:30:1", std::nullopt},
        {"2024-05-01T09:30+02", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"-3d", std::nullopt},
        {"3w", std::nullopt},
        {"d", std::nullopt},
        {"100001d", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(records::sinceTime(c.text, now), c.expected) << c.text;
}

TEST(Location, APasswordInAServersAddressIsNeverShown) {
    struct Case {
        const char* location;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://line:s3cret@db.example/records", "postgresql://line:***@db.example/records"},
        {"postgres://line:p%40ss@db.example:5433/records?sslmode=require",
         "postgres://line:***@db.example:5433/records?sslmode=require"},
        {"postgresql:///records?host=/run/pg&password=a%26b&user=line",
         "postgresql:///records?host=/run/pg&password=***&user=line"},
        {"postgresql://line@db.example/records", "postgresql://line@db.example/records"},
        {"postgresql://db.example/records?options=a@b:c", "postgresql://db.example/records?options=a@b:c"},
        {"postgresql://", "postgresql://"},
        {"/home/line/records:s3cret@x.sqlite", "/home/line/records:s3cret@x.sqlite"},  // a file name is a file name
    };
    for (const Case& c : cases) EXPECT_EQ(records::maskedLocation(c.location), c.shown) << c.location;
    EXPECT_TRUE(records::isServerLocation("postgres://x"));
    EXPECT_FALSE(records::isServerLocation("records.sqlite"));
}

TEST(Location, TheDefaultFollowsTheStateFolder) {
    {
        kvtest::ScopedEnvironment state({{"XDG_STATE_HOME", "/srv/state"}});
        EXPECT_EQ(records::defaultLocation(), "/srv/state/korvid/records.sqlite");
    }
    kvtest::ScopedEnvironment home({{"HOME", "/home/line"}});
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        kvtest::ScopedEnvironment state({{"XDG_STATE_HOME", ignored}});
        EXPECT_EQ(records::defaultLocation(), "/home/line/.local/state/korvid/records.sqlite") << (ignored ? ignored : "(unset)");
    }
}

}  // namespace
