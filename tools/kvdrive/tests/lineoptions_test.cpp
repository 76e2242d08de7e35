// SPDX-License-Identifier: MIT
// kvdrive's options for the records and serial numbers.

#include "tools/kvdrive/DriveOptions.h"

#include "base/Failure.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a whole command line around the extra words. A fixed device and an empty password come
// first, so every case gets past the device and password checks. Any word starting with "@"
// becomes a path inside the scratch folder, so "@fw.hex" turns into folder + "/fw.hex". The vector
// is taken by value, so rewriting the words in place leaves the caller's list as it was.
kvdrive::DriveOptions parseLine(std::vector<std::string> extra, const std::string& folder) {
    std::vector<std::string> args = {"--device", "/dev/pts/7", "--password", ""};
    for (std::string& word : extra) {
        if (word.starts_with("@")) word = folder + "/" + word.substr(1);
        args.push_back(word);
    }
    return kvdrive::parseDriveOptions(args);
}

TEST(LineOptions, ReadsTheRecordsAndTheSerialNumber) {
    kvtest::ScratchFolder folder;
    // Each image holds a single Intel HEX end-of-file record. That is enough for a readable file
    // that --flash and --eeprom accept.
    kvtest::writeText(folder.path("fw.hex"), ":00000001FF\n");
    kvtest::writeText(folder.path("table.eep"), ":00000001FF\n");

    // No record options are given, so recording stays on and records stays empty, which stands for
    // the default location. No serial number is set up.
    const kvdrive::DriveOptions plain = parseLine({}, folder.path());
    EXPECT_EQ(plain.recording, kvdrive::Recording::On);
    EXPECT_EQ(plain.records, "") << "the default location";
    EXPECT_FALSE(plain.serial);
    EXPECT_EQ(parseLine({"--no-records"}, folder.path()).recording, kvdrive::Recording::Off);

    // Gives --serial only as an address, 0x10, with no format. The defaults show up below: format
    // u32le, start 1, and a series named after the EEPROM file's name rather than its full path,
    // even though a flash image is given too.
    const auto o = parseLine({"--records", "postgresql://line@db/records", "--station", "bench-2", "--flash", "@fw.hex",
                              "--eeprom", "@table.eep", "--serial", "0x10"},
                             folder.path());
    EXPECT_EQ(o.records, "postgresql://line@db/records");
    EXPECT_EQ(o.station, "bench-2");
    ASSERT_TRUE(o.serial);
    EXPECT_EQ(o.serial->address, 0x10);
    EXPECT_EQ(o.serial->format.name(), "u32le");
    EXPECT_EQ(o.serial->series, "table.eep") << "named after the EEPROM image";
    EXPECT_EQ(o.serial->start, 1);

    // The address can carry a format after a colon. Here it is decimal 1020 with four ascii
    // digits, so the number ends at byte 1024, exactly the size of the largest EEPROM, and it is
    // still accepted.
    const auto ascii = parseLine({"--flash", "@fw.hex", "--serial", "1020:ascii:4", "--serial-start", "9999"},
                                 folder.path());
    ASSERT_TRUE(ascii.serial);
    EXPECT_EQ(ascii.serial->address, 1020) << "the last four bytes of the largest EEPROM";
    EXPECT_EQ(ascii.serial->format.name(), "ascii:4");
    EXPECT_EQ(ascii.serial->series, "fw.hex") << "else after the flash image";
    EXPECT_EQ(ascii.serial->start, 9999);

    // With --serial-series the series needs no image at all. Eighteen ascii digits is the widest
    // format allowed, and the start is the top of the range 0 to 999999999999999999.
    const auto wide = parseLine({"--serial", "0:ascii:18", "--serial-series", "boards", "--serial-start",
                                 "999999999999999999"},
                                folder.path());
    ASSERT_TRUE(wide.serial);
    // Eighteen digits is more than a double holds exactly, since its 53-bit mantissa covers about
    // 15 to 16 decimal digits. Parsing through floating point would round the value, and the exact
    // comparison would then fail.
    EXPECT_EQ(wide.serial->start, 999999999999999999) << "read whole, not through a double";
}

TEST(LineOptions, RefusesWhatCannotWork) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("table.eep"), ":00000001FF\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Several cases pass an EEPROM image so the parser reaches the serial checks rather than the
    // missing-series refusal of the last case. 0x3FE is 1022; the default u32le needs 4 bytes and
    // would end at 1026, past 1024, and the message prints the address as four hex digits. 65536
    // is one past the largest u16le value, 65535. "-1" is refused as text, not as a range error.
    const Case cases[] = {
        {{"--records", "a.sqlite", "--no-records"}, "give --records or --no-records, not both"},
        {{"--records", ""}, "--records wants a file or a postgresql:// URI"},
        {{"--station", ""}, "--station wants a name"},
        {{"--serial-start", "5"}, "--serial-series and --serial-start need --serial"},
        {{"--eeprom", "@table.eep", "--serial", "0x10", "--no-records"},
         "--serial needs the records, which hand out the numbers: leave out --no-records"},
        {{"--eeprom", "@table.eep", "--serial", "0x10", "--no-download"},
         "--serial writes the number with the download: leave out --no-download"},
        {{"--eeprom", "@table.eep", "--serial", "zz"}, "--serial wants an EEPROM address such as 0x10 or 16, not \"zz\""},
        {{"--eeprom", "@table.eep", "--serial", ":u32le"},
         "--serial wants an EEPROM address such as 0x10 or 16, not \"\""},
        {{"--eeprom", "@table.eep", "--serial", "0x10:u64le"},
         "--serial: the format is u16le, u32le, u32be or ascii:N (N digits, 1 to 18), not \"u64le\""},
        {{"--eeprom", "@table.eep", "--serial", "0x3FE"},
         "--serial: 4 bytes at 03FE (hexadecimal) run past the largest EEPROM, the ATMega323's 1024 bytes"},
        {{"--eeprom", "@table.eep", "--serial", "0x10:u16le", "--serial-start", "65536"},
         "--serial-start 65536 does not fit the format u16le"},
        {{"--eeprom", "@table.eep", "--serial", "0x10", "--serial-start", "-1"},
         "--serial-start wants a whole number from 0 to 999999999999999999, not \"-1\""},
        {{"--serial", "0x10"}, "--serial: name the series with --serial-series, there is no image to name it after"},
    };
    for (const Case& c : cases) {
        try {
            parseLine(c.args, folder.path());
            // Reached only when parsing returned normally; the message names the refusal that did
            // not happen.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const kv::Failure& failure) {
            // Only kv::Failure is caught, so any other exception escapes and fails the test. Every
            // refusal here must carry ErrInvalidCall and exactly the expected text.
            EXPECT_EQ(failure.number(), kv::ErrInvalidCall);
            EXPECT_EQ(failure.description(), c.message);
        }
    }
}

}  // namespace
