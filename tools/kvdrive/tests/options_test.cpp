// SPDX-License-Identifier: MIT
#include "tools/kvdrive/DriveOptions.h"

#include "base/tests/ExpectFailure.h"

#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace {

// The optional second argument supplies the password when no password option is given, matching
// the KORVID_PASSWORD source named in the refusal message. nullopt means no such value is set.
kvdrive::DriveOptions parse(std::vector<std::string> args, std::optional<std::string> variable = std::nullopt) {
    return kvdrive::parseDriveOptions(args, variable);
}

TEST(DriveOptions, ReadsAWholeJob) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("a.hex"), ":00000001FF\n");
    kvtest::writeText(folder.path("a.eep"), ":00000001FF\n");
    // "--mhz=7372800" shows the OPTION=VALUE form. The password mixes upper and lower case hex and
    // is read as the five bytes 0x3A 0x91 0x5C 0x07 0xD2.
    const auto o = parse({"--device", "/dev/pts/7", "--baud", "38400", "--mhz=7372800", "--password", "3a 91 5C 07 D2",
                          "--flash", folder.path("a.hex"), "--eeprom", folder.path("a.eep"), "--verify", "--reset"});
    // A single --device yields a one-entry path list, while port still reads 1.
    EXPECT_EQ(o.devicePaths, std::vector<std::string>{"/dev/pts/7"});
    EXPECT_EQ(o.port, 1);
    EXPECT_EQ(o.baud, 38400);
    EXPECT_EQ(o.clockHz, 7372800);
    EXPECT_EQ(o.password, "\x3A\x91\x5C\x07\xD2");
    EXPECT_EQ(o.flashFile, folder.path("a.hex"));
    EXPECT_EQ(o.eepromFile, folder.path("a.eep"));
    // Giving image files sets download to Yes.
    EXPECT_EQ(o.download, kvdrive::Download::Yes);
    EXPECT_EQ(o.verify, kvdrive::Verification::Yes);
    EXPECT_EQ(o.finish, kvdrive::Finish::Reset);
}

TEST(DriveOptions, DefaultsFollowTheProgramsSettings) {
    // Only the port and the password are given, so every other field shows its default.
    const auto o = parse({"--port", "3", "--password", ""});
    EXPECT_EQ(o.port, 3);
    EXPECT_EQ(o.baud, 115200);
    EXPECT_EQ(o.clockHz, 3686400);
    EXPECT_EQ(o.password, "");
    // As korvid's defaults: verify and reset; --no-verify and --logout turn them off.
    EXPECT_EQ(o.finish, kvdrive::Finish::Reset);
    EXPECT_EQ(o.verify, kvdrive::Verification::Yes);
    EXPECT_EQ(parse({"--port", "3", "--password", "", "--logout"}).finish, kvdrive::Finish::Logout);
    EXPECT_EQ(parse({"--port", "3", "--password", "", "--no-verify"}).verify, kvdrive::Verification::No);
    EXPECT_EQ(o.trace, kvdrive::WireTrace::Off);
    EXPECT_EQ(parse({"--port", "3", "--password", "", "--trace"}).trace, kvdrive::WireTrace::On);
}

TEST(DriveOptions, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The first case has a valid password, "3A ", so it shows the port-or-device check coming
    // first. In "3A 91 5C 07 D2 " each byte pair is followed by a blank, and any other separator
    // or non-hex pair is refused with the same text. /dev/zero is refused for not being a regular
    // file, before anything is read from it.
    const Case cases[] = {
        {{"--password", "3A "}, "give either --port N or --device PATH"},
        {{"--port", "1", "--device", "/dev/x", "--password", ""}, "give either --port N or --device PATH"},
        {{"--port", "1"}, "the password is missing: give --password, --password-file or KORVID_PASSWORD"},
        {{"--port", "0", "--password", ""}, "--port wants a whole number from 1 to 32767, not \"0\""},
        {{"--port", "1.5", "--password", ""}, "--port wants a whole number from 1 to 32767, not \"1.5\""},
        {{"--port", "1", "--baud", "fast", "--password", ""},
         "--baud wants a whole number from 1 to 4000000, not \"fast\""},
        {{"--port", "1", "--password", "3A-91"},
         "--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \""},
        {{"--port", "1", "--password", "XY "},
         "--password wants hexadecimal byte pairs separated by blanks, such as \"3A 91 5C 07 D2 \""},
        {{"--port", "1", "--password", "", "--reset", "--logout"}, "give --reset or --logout, not both"},
        {{"--port", "1", "--password", "", "--frobnicate"}, "unknown option \"--frobnicate\" (see --help)"},
        {{"--port", "1", "--password"}, "--password needs a value"},
        {{"--port", "1", "--password", "", "--verify=yes"}, "--verify takes no value"},
        {{"--port", "1", "--password", "", "stray"}, "unexpected argument \"stray\" (see --help)"},
        {{"--port", "1", "--password", "", "-x"}, "unknown option \"-x\" (see --help)"},
        {{"--port"}, "--port needs a value"},
        {{"--device", ""}, "--device wants the path of a serial device"},
        {{"--port", "1", "--password", "", "-q", "-v"}, "give -q or -v, not both"},
        {{"--port", "1", "--password", "", "--verify", "--no-verify"}, "give --verify or --no-verify, not both"},
        {{"--port", "1", "--password", "", "--preset", "line"},
         "--preset: no settings file has a section [Preset line] (kvdrive --list-presets lists them)"},
        {{"--port", "1", "--password-file", "/dev/zero"},
         "--password-file: cannot read /dev/zero: it is not a regular file"},
        {{"--port", "1", "--dry-run", "--device-type", "ATTiny13"},
         "--device-type wants one of ATMega8, ATMega16, ATMega162, ATMega323, not \"ATTiny13\""},
        {{"--port", "1", "--flash", "/nonexistent/a.hex", "--password", ""},
         "--flash: cannot read /nonexistent/a.hex: No such file or directory"},
        {{"--port", "1", "--password", "", "--password-file", "/dev/null"},
         "give --password or --password-file, not both"},
        {{"--watch", "--port", "1", "--password", ""},
         "--watch watches a folder, or the fixtures given with --device; not --port"},
        {{"--watch", "/tmp", "--device", "/dev/x", "--password", ""},
         "give --watch FOLDER or --watch --device PATH, not both"},
        {{"--watch", "--dry-run"}, "give --watch or --dry-run, not both"},
        {{"--device", "/dev/x", "--password", "", "--watch-present"}, "--watch-present goes with --watch"},
        {{"--device", "/dev/x", "--password", "", "--present-line", "CTS"},
         "--present-line goes with --watch --device PATH"},
        {{"--watch", "--password", "", "--present-line", "DSR"}, "--present-line goes with --watch --device PATH"},
        {{"--watch", "--device", "/dev/x", "--password", "", "--present-line", "RI"},
         "--present-line wants CTS, DSR or DCD, not \"RI\""},
        {{"--watch", "--password", "", "--watch-present=1"}, "--watch-present takes no value"},
    };
    for (const auto& c : cases) {
        try {
            // Only kv::Failure counts as a refusal; a case that parses cleanly is reported through
            // its expected message.
            parse(c.args);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), kv::ErrInvalidCall);
            EXPECT_EQ(failure.description(), c.message);
        }
    }
}

}  // namespace

namespace {

TEST(DriveOptions, SeveralDevicesMakeSeveralJobs) {
    kvtest::ScratchFolder folder;
    // The list shows the file format. "#" starts a comment running to the end of the line, blank
    // lines are skipped, and surrounding blanks and a trailing CR are trimmed. Text after the
    // path, following blanks or a tab, becomes that device's label. "#/dev/pts/11" is a comment as
    // a whole.
    kvtest::writeText(
        folder.path("ports"),
        "# line 2\n/dev/pts/8 slot 1 # the left one\n\n  /dev/pts/9  \r\n/dev/pts/10\tright\n#/dev/pts/11\n");
    const auto o = parse({"--device", "/dev/pts/7", "--device-list", folder.path("ports"), "--password", "", "--json"});
    // The --device path comes first, then the list's paths in file order. Labels line up index by
    // index, with an empty label where none was given.
    EXPECT_EQ(o.devicePaths, (std::vector<std::string>{"/dev/pts/7", "/dev/pts/8", "/dev/pts/9", "/dev/pts/10"}));
    EXPECT_EQ(o.deviceLabels, (std::vector<std::string>{"", "slot 1", "", "right"}));
    EXPECT_EQ(o.report, kvdrive::Report::Json);
    // --port yields no device paths at all.
    EXPECT_TRUE(parse({"--port", "2", "--password", ""}).devicePaths.empty());
    kvtest::writeText(folder.path("empty"), "# nothing\n");
    // A list holding only comments names no device and is refused.
    EXPECT_THROW(parse({"--device-list", folder.path("empty"), "--password", ""}), kv::Failure);
    // A device list that never ends is refused, not read until memory runs out.
    try {
        parse({"--device-list", "/dev/zero", "--password", ""});
        ADD_FAILURE() << "/dev/zero accepted as a device list";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.description(), "--device-list: cannot read /dev/zero: it is not a regular file");
    }
}

TEST(DriveOptions, APresetFillsWhatTheCommandLineDoesNotGive) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("a.hex"), ":00000001FF\n");
    kvtest::writeText(folder.path("pw"), "3A 91 \n");
    // The key "baud" is written in lower case, yet it sets the baud rate, while "Baud" appears in
    // the list of known keys. Verify "0" turns verification off, and Reset "0" gives Logout rather
    // than Reset. The password file is read as its two hex bytes.
    const kvdrive::PresetEntries line = {
        {"baud", "57600"},        {"MHz", "7372800"}, {"Flash", folder.path("a.hex")},
        {"Verify", "0"},          {"Reset", "0"},     {"PasswordFile", folder.path("pw")},
        {"DeviceType", "ATMega8"}};
    // The reader maps a section name to its entries and returns nullopt when no section exists. It
    // is passed as the third argument, after an empty optional for the password value.
    auto reader = [&](const std::string& name) -> std::optional<kvdrive::PresetEntries> {
        if (name == "line") return line;
        if (name == "odd") return kvdrive::PresetEntries{{"Colour", "blue"}};
        if (name == "bad") return kvdrive::PresetEntries{{"Verify", "maybe"}};
        if (name == "slow") return kvdrive::PresetEntries{{"Baud", "fast"}};
        return std::nullopt;
    };
    const auto o = kvdrive::parseDriveOptions(std::vector<std::string>{"--port", "1", "--preset", "line"}, {}, reader);
    EXPECT_EQ(o.baud, 57600);
    EXPECT_EQ(o.clockHz, 7372800);
    EXPECT_EQ(o.flashFile, folder.path("a.hex"));
    EXPECT_EQ(o.verify, kvdrive::Verification::No);
    EXPECT_EQ(o.finish, kvdrive::Finish::Logout);
    EXPECT_EQ(o.password, "\x3A\x91");
    EXPECT_EQ(o.deviceType, "ATMega8");

    // The command line wins, also over a key that stands for a pair of options.
    const auto mine =
        kvdrive::parseDriveOptions(std::vector<std::string>{"--port", "1", "--preset", "line", "--baud", "9600",
                                                            "--reset", "--verify", "--password", "01 "},
                                   {}, reader);
    EXPECT_EQ(mine.baud, 9600);
    EXPECT_EQ(mine.finish, kvdrive::Finish::Reset);
    EXPECT_EQ(mine.verify, kvdrive::Verification::Yes);
    EXPECT_EQ(mine.password, "\x01");
    // No --mhz is given, so the clock still comes from the preset.
    EXPECT_EQ(mine.clockHz, 7372800);

    struct Case {
        const char* preset;
        const char* message;
    };
    // An unknown key is refused with the full list of known keys. A bad Verify value names the
    // key. A bad Baud value reuses the command-line option's text, prefixed by the section. A
    // missing section gives the same text as in the command-line test.
    const Case refused[] = {
        {"odd",
         "[Preset odd]: unknown key \"Colour\" (known: Baud, MHz, Flash, EEPROM, Verify, Reset, Download, "
         "PasswordFile, "
         "DeviceType)"},
        {"bad", "[Preset bad] Verify wants 0 or 1, not \"maybe\""},
        {"slow", "[Preset slow]: --baud wants a whole number from 1 to 4000000, not \"fast\""},
        {"none", "--preset: no settings file has a section [Preset none] (kvdrive --list-presets lists them)"},
    };
    for (const Case& c : refused) {
        // Labels each failure with the preset name, since the loop body is shared.
        SCOPED_TRACE(c.preset);
        try {
            kvdrive::parseDriveOptions(std::vector<std::string>{"--port", "1", "--preset", c.preset}, {}, reader);
            ADD_FAILURE() << "accepted";
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), kv::ErrInvalidCall);
            EXPECT_EQ(failure.description(), c.message);
        }
    }
}

TEST(DriveOptions, ThePasswordComesFromTheOptionTheFileOrTheVariable) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("good"), "3a 91 5C\n");
    kvtest::writeText(folder.path("bad"), "secret\n");
    kvtest::writeText(folder.path("empty"), "");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> variable;
        std::optional<std::string> bytes;  // nothing: refused
    };
    // The cases show which source wins. --password beats the value, --password-file beats the
    // value, and an empty file or an empty value gives an empty password. Text that is not hex
    // pairs, or no source at all, is refused.
    const Case cases[] = {
        {{"--password", "01 02 "}, "AA ", "\x01\x02"},
        {{"--password-file", folder.path("good")}, "AA ", "\x3A\x91\x5C"},
        {{"--password-file", folder.path("empty")}, std::nullopt, ""},
        {{}, "AA BB", "\xAA\xBB"},
        {{}, "", ""},
        {{"--password-file", folder.path("bad")}, std::nullopt, std::nullopt},
        {{}, "secret", std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", "1"};
        // Every case gets --port 1 first, so only the password sources vary between cases.
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Labels each case by its last argument, which is "1" when the case adds no arguments.
        SCOPED_TRACE(args.back());
        if (c.bytes) {
            EXPECT_EQ(parse(args, c.variable).password, *c.bytes);
            continue;
        }
        try {
            parse(args, c.variable);
            ADD_FAILURE() << "accepted";
        } catch (const kv::Failure& failure) {
            // A refusal must not echo the rejected text, so neither the file's content nor the
            // value "secret" may appear in the description.
            EXPECT_EQ(failure.description().find("secret"), std::string::npos) << "the text stays private";
        }
    }
}

TEST(DriveOptions, HelpListsEveryOptionWithItsRange) {
    // Each fragment must appear somewhere in the usage text. On failure, the whole text is printed
    // after the missing fragment.
    const std::string help = kvdrive::usageText();
    for (const char* text : {"--port N",
                             "(1..32767)",
                             "--device PATH",
                             "--device-list FILE",
                             "--password \"HH HH \"",
                             "--password-file FILE",
                             "--baud B",
                             "default 115200",
                             "--mhz HZ",
                             "--flash F.hex",
                             "--eeprom F.eep",
                             "--no-download",
                             "--verify",
                             "--reset",
                             "--logout",
                             "--dry-run",
                             "--device-type NAME",
                             "--list-ports",
                             "--json",
                             "-q, --quiet",
                             "-v, --verbose",
                             "--trace",
                             "-h, --help",
                             "KORVID_PASSWORD",
                             "7  several devices"})
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
}

// A folder to watch (the by-id folder when none is given), or the fixtures of the device list.
TEST(DriveOptions, WatchesAFolderOrTheFixtures) {
    struct Case {
        std::vector<std::string> args;
        std::string folder;
        kvdrive::PresentLine line;
        bool present;
    };
    // Given alone, --watch falls back to /dev/serial/by-id. Adding --device leaves the folder
    // empty, and --device may come before --watch. The present line is matched without regard to
    // case, as "dcd" and "Dsr" show, and "--watch=/tmp/ports" is the OPTION=VALUE form.
    const Case cases[] = {
        {{"--watch"}, "/dev/serial/by-id", kvdrive::PresentLine::None, false},
        {{"--watch", "/tmp/ports", "--watch-present"}, "/tmp/ports", kvdrive::PresentLine::None, true},
        {{"--watch=/tmp/ports"}, "/tmp/ports", kvdrive::PresentLine::None, false},
        {{"--watch", "--device", "/dev/x"}, "", kvdrive::PresentLine::None, false},
        {{"--device", "/dev/x", "--watch", "--present-line", "dcd"}, "", kvdrive::PresentLine::Dcd, false},
        {{"--watch", "--device", "/dev/x", "--present-line", "CTS"}, "", kvdrive::PresentLine::Cts, false},
        {{"--watch", "--device", "/dev/x", "--present-line=Dsr"}, "", kvdrive::PresentLine::Dsr, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The empty password is appended to each case so that the watch options alone decide the
        // outcome.
        args.insert(args.end(), {"--password", ""});
        const auto o = parse(args);
        EXPECT_TRUE(o.watch);
        EXPECT_EQ(o.watchFolder, c.folder);
        EXPECT_EQ(o.presentLine, c.line);
        EXPECT_EQ(o.watchPresent, c.present);
    }
    // Without --watch, the watch flag stays off.
    EXPECT_FALSE(parse({"--port", "2", "--password", ""}).watch);
}

}  // namespace
