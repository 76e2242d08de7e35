#include "tools/kvdrive/DriveOptions.h"

#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

kvdrive::DriveOptions parse(std::vector<std::string> args) { return kvdrive::parseDriveOptions(args); }

TEST(DriveOptions, ReadsAWholeJob) {
    const auto o = parse({"--device", "/dev/pts/7", "--baud", "38400", "--mhz=7372800", "--password", "3a 91 5C 07 D2",
                          "--flash", "a.hex", "--eeprom", "a.eep", "--verify", "--reset"});
    EXPECT_EQ(o.devicePath, "/dev/pts/7");
    EXPECT_EQ(o.port, 1);
    EXPECT_EQ(o.baud, 38400);
    EXPECT_EQ(o.clockHz, 7372800);
    EXPECT_EQ(o.password, "\x3A\x91\x5C\x07\xD2");
    EXPECT_EQ(o.flashFile, "a.hex");
    EXPECT_EQ(o.eepromFile, "a.eep");
    EXPECT_EQ(o.download, kvdrive::Download::Yes);
    EXPECT_EQ(o.verify, kvdrive::Verification::Yes);
    EXPECT_EQ(o.finish, kvdrive::Finish::Reset);
}

TEST(DriveOptions, DefaultsFollowTheProgramsSettings) {
    const auto o = parse({"--port", "3", "--password", ""});
    EXPECT_EQ(o.port, 3);
    EXPECT_EQ(o.baud, 115200);
    EXPECT_EQ(o.clockHz, 3686400);
    EXPECT_EQ(o.password, "");
    EXPECT_EQ(o.finish, kvdrive::Finish::Logout);
    EXPECT_EQ(o.verify, kvdrive::Verification::No);
    EXPECT_EQ(o.trace, kvdrive::WireTrace::Off);
    EXPECT_EQ(parse({"--port", "3", "--password", "", "--trace"}).trace, kvdrive::WireTrace::On);
}

TEST(DriveOptions, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--password", "3A "}, "give either --port N or --device PATH"},
        {{"--port", "1", "--device", "/dev/x", "--password", ""}, "give either --port N or --device PATH"},
        {{"--port", "1"}, "--password is missing"},
        {{"--port", "0", "--password", ""}, "--port wants a whole number from 1 to 32767, not \"0\""},
        {{"--port", "1.5", "--password", ""}, "--port wants a whole number from 1 to 32767, not \"1.5\""},
        {{"--port", "1", "--baud", "fast", "--password", ""},
         "--baud wants a whole number from 1 to 4000000, not \"fast\""},
        {{"--port", "1", "--password", "3A-91"},
         "--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \""},
        {{"--port", "1", "--password", "XY "},
         "--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \""},
        {{"--port", "1", "--password", "", "--reset", "--logout"}, "give --reset or --logout, not both"},
        {{"--port", "1", "--password", "", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--port", "1", "--password"}, "--password wants a value"},
        {{"--port", "1", "--password", "", "--verify=yes"}, "--verify takes no value"},
        {{"--port", "1", "--password", "", "stray"}, "unknown option \"stray\""},
        {{"--port", "1", "--password", "", "-x"}, "unknown option \"-x\""},
        {{"--port"}, "--port wants a value"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), kv::ErrInvalidCall);
            EXPECT_EQ(failure.description(), c.message);
        }
    }
}

}  // namespace
