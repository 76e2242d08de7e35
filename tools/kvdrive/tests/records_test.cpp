// SPDX-License-Identifier: MIT
// kvdrive's records and serial numbers as a line uses them: simulated boards, a real SQLite file
// and a private PostgreSQL server.

#include "base/Process.h"
#include "base/testsupport/AsUser.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/engine/Image.h"
#include "korvid/records/Records.h"
#include "korvid/records/testing/PostgresServer.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtest::ProgramRun;
using kvtest::readText;
using kvtest::runProgram;

// Runs the kvdrive program end to end against simulated ATMega16 boards and checks the job records
// it leaves, in a SQLite file or in a database on a private PostgreSQL server. Each test makes
// boards with boards(), runs the program with runProgram, then stops each device before reading
// its EEPROM dump from the scratch folder. Records are checked two ways: through the program's own
// records subcommand (plain table, --json, --devices, --summary) and directly through
// records::Store. Serial numbers are read back from the dumps with u32le, and lines() splits the
// subcommand's output into the lines it prints.
const std::string kFixtures = std::string(KORVID_ENGINE_FIXTURES) + "/";
// Given both to every simulated board and to kvdrive, so the login step matches.
const std::string kPassword = "3A 91 5C 07 D2 ";
// Fixture images; the records are expected to hold their paths as given, file sizes and image
// hashes.
const std::string kFlash = kFixtures + "table_m16.hex";
const std::string kEeprom = kFixtures + "table_m16.eep";

// Hashes the image as the engine parses it, not the raw file bytes; when readImage yields no image
// the result is the empty string.
std::string sha256Of(const std::string& file) {
    const engine::ImageRead read = engine::readImage(file);
    return read.image ? read.image->sha256Hex() : "";
}

// Boards that write their EEPROM (raw) to eeprom<i>.bin when the job ends.
std::vector<std::unique_ptr<SimulatedDevice>> boards(const kvtest::ScratchFolder& folder, int count,
                                                     const std::string& prefix = "eeprom",
                                                     std::vector<std::string> extra = {}) {
    std::vector<std::unique_ptr<SimulatedDevice>> made;
    for (int i = 0; i < count; ++i) {
        // Each board gets its own dump file named prefix, index, ".bin", so boards(folder, 2)
        // writes eeprom0.bin and eeprom1.bin; tests that make two groups in one folder pass
        // different prefixes so the files do not overwrite each other.
        std::vector<std::string> args = {"--device",   "ATMega16", "--password", kPassword, "--no-pace",
                                         "--eeprom-out", folder.path(prefix + std::to_string(i) + ".bin")};
        // Extra simulator arguments go after the standard ones, as with --fail-at for a board
        // meant to fail.
        args.insert(args.end(), extra.begin(), extra.end());
        made.push_back(std::make_unique<SimulatedDevice>(args));
    }
    return made;
}

std::vector<std::string> gangArguments(const std::vector<std::unique_ptr<SimulatedDevice>>& devices) {
    std::vector<std::string> args;
    // One --device per board, in the order given, then the shared password, both fixture images
    // and --verify; callers append serial and records options after these.
    for (const auto& device : devices) args.insert(args.end(), {"--device", device->path()});
    args.insert(args.end(), {"--password", kPassword, "--flash", kFlash, "--eeprom", kEeprom, "--verify"});
    return args;
}

std::uint32_t u32le(const std::string& bytes, std::size_t at) {
    // Assembles four bytes starting at at, lowest first: E8 03 00 00 gives 1000. Each char goes
    // through unsigned char before widening so bytes above 0x7F do not sign-extend; at() throws
    // std::out_of_range when fewer than four bytes remain.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return value;
}

std::vector<std::string> lines(const std::string& text) {
    // Keeps only newline-terminated lines: "a\nb\n" gives {"a", "b"}, text after the last newline
    // is dropped, and an empty string gives no lines.
    std::vector<std::string> split;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        split.push_back(text.substr(at, end - at));
    return split;
}

TEST(LineRecords, AGangWritesOneNumberPerBoardAndARecordOfEach) {
    kvtest::ScratchFolder folder;
    const std::string store = folder.path("line.sqlite");
    auto devices = boards(folder, 2);
    std::vector<std::string> args = gangArguments(devices);
    // Puts each number at EEPROM address 0x10 as four little-endian bytes, counting from 1000;
    // which board gets 1000 and which 1001 is not fixed, so the checks below collect sets.
    args.insert(args.end(), {"--serial", "0x10:u32le", "--serial-start", "1000", "--records", store});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    // The parsed EEPROM image, to compare the bytes just outside the number with what was meant to
    // be written.
    const engine::ImageRead image = engine::readImage(kEeprom);
    ASSERT_TRUE(image.image);
    std::set<std::uint32_t> numbers;
    for (int i = 0; i < 2; ++i) {
        // Stopped first, since the dump file is read only after the device has ended.
        devices[static_cast<std::size_t>(i)]->stop();
        const std::string eeprom = readText(folder.path("eeprom" + std::to_string(i) + ".bin"));
        // At least 0x20 bytes, so the number at 0x10..0x13 and its neighbours 0x0F and 0x14 are
        // all inside.
        ASSERT_GE(eeprom.size(), 0x20u);
        numbers.insert(u32le(eeprom, 0x10));
        // Around the number, the image as it was.
        for (std::size_t at : {0x0Fu, 0x14u}) EXPECT_EQ(static_cast<unsigned char>(eeprom[at]), image.image->bytes[at]);
    }
    EXPECT_EQ(numbers, (std::set<std::uint32_t>{1000, 1001}));

    // --json prints one object per line, one per job, which lines() turns into one string each.
    const ProgramRun listed = runProgram(KVDRIVE_PROGRAM, {"records", "--records", store, "--json"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> objects = lines(listed.out);
    ASSERT_EQ(objects.size(), 2u) << listed.out;
    std::set<std::string> serials;
    for (const std::string& object : objects) {
        SCOPED_TRACE(object);
        // The flash entry must hold the path exactly as passed, the file's size and the image
        // hash, in this key order with no spaces.
        EXPECT_NE(object.find("\"flash\":{\"path\":\"" + kFlash + "\",\"bytes\":" +
                              std::to_string(std::filesystem::file_size(kFlash)) + ",\"sha256\":\"" + sha256Of(kFlash) +
                              "\"}"),
                  std::string::npos);
        EXPECT_NE(object.find("\"sha256\":\"" + sha256Of(kEeprom) + "\""), std::string::npos);
        // No --serial-series was given, so the series is named after the EEPROM file's base name.
        EXPECT_NE(object.find("\"serial_series\":\"table_m16.eep\""), std::string::npos);
        // Steps are joined by single spaces in the order they ran, followed directly by the result
        // fields.
        EXPECT_NE(object.find("\"steps\":\"login download verify finish\",\"result\":\"ok\",\"reason\":\"none\","
                              "\"exit_code\":0"),
                  std::string::npos);
        // Start time in UTC, to the second, with a trailing Z.
        EXPECT_TRUE(std::regex_search(object, std::regex("\"started_at\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\"")));
        EXPECT_TRUE(std::regex_search(object, std::regex("\"download_seconds\":[0-9.]+,")));
        std::smatch serial;
        // Captures the bare digits, so the set below holds strings rather than numbers.
        ASSERT_TRUE(std::regex_search(object, serial, std::regex("\"serial\":([0-9]+)")));
        serials.insert(serial[1]);
    }
    EXPECT_EQ(serials, (std::set<std::string>{"1000", "1001"}));
}

// The number goes where the user says, in the format asked for, into an image that grows to
// reach it or is made for it alone; the verify reads it back.
TEST(LineRecords, EachFormatLandsAtItsAddress) {
    // serial is the --serial value as address:format[:width]; eepromImage says whether the fixture
    // EEPROM is written too; bytes are what must stand at address in the dump.
    struct Case {
        const char* serial;
        bool eepromImage;
        const char* start;
        std::size_t address;
        std::string bytes;
    };
    // ascii:6 zero-pads the decimal to six characters, 42 becoming "000042", with no EEPROM image
    // at all; 513 is 0x0201, so u16le writes 01 02; 16909060 is 0x01020304, so u32be writes 01 02
    // 03 04.
    const Case cases[] = {
        {"0x20:ascii:6", false, "42", 0x20, "000042"},
        {"0x1F0:u16le", true, "513", 0x1F0, std::string("\x01\x02", 2)},  // past the image's last byte
        {"8:u32be", true, "16909060", 8, std::string("\x01\x02\x03\x04", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // A fresh folder per case, so each case starts with an empty store and its own dump.
        kvtest::ScratchFolder folder;
        auto devices = boards(folder, 1);
        std::vector<std::string> args = {"--device", devices[0]->path(), "--password", kPassword, "--flash", kFlash,
                                         "--verify", "--serial", c.serial, "--serial-start", c.start,
                                         "--serial-series", "boards", "--records", folder.path("line.sqlite")};
        if (c.eepromImage) args.insert(args.end(), {"--eeprom", kEeprom});
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        devices[0]->stop();
        const std::string eeprom = readText(folder.path("eeprom0.bin"));
        // The dump must reach past the number, which in the 0x1F0 case lies beyond the image's
        // last byte.
        ASSERT_GE(eeprom.size(), c.address + c.bytes.size());
        EXPECT_EQ(eeprom.substr(c.address, c.bytes.size()), c.bytes);
        const ProgramRun listed =
            runProgram(KVDRIVE_PROGRAM, {"records", "--records", folder.path("line.sqlite"), "--serial", c.start});
        EXPECT_EQ(lines(listed.out).size(), 2u) << "a heading and the job: " << listed.out;
    }
}

TEST(LineRecords, AFailedBoardsNumberIsRecordedAndNeverHandedOutAgain) {
    kvtest::ScratchFolder folder;
    const std::string store = folder.path("line.sqlite");
    {
        // Separate prefixes keep the dumps of the good, bad and later fixed boards apart in one
        // folder.
        auto good = boards(folder, 1, "good");
        // The bad board fails at 40, which the record later shows as the message "Error at address
        // 40".
        auto bad = boards(folder, 1, "bad", {"--fail-at", "40"});
        // Both runs use the same series in the same store, so the second run continues where the
        // first stopped.
        const std::vector<std::string> serial = {"--serial", "0x10", "--serial-start", "7", "--records", store};
        std::vector<std::string> args = {"--device", good[0]->path(), "--device", bad[0]->path(), "--password",
                                         kPassword, "--eeprom", kEeprom};
        args.insert(args.end(), serial.begin(), serial.end());
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, args);
        // The expected exit code when one board of the gang fails and the other passes.
        EXPECT_EQ(run.exitCode, 7) << run.out << run.err;

        // The failed board goes again, from the records of the run.
        const ProgramRun failed =
            runProgram(KVDRIVE_PROGRAM, {"records", "--records", store, "--result", "failed", "--devices"});
        EXPECT_EQ(failed.exitCode, 0) << failed.err;
        EXPECT_EQ(failed.out, bad[0]->path() + "\n");
        // The failed board's slot, with a good board in it now.
        auto fixed = boards(folder, 1, "fixed");
        // The list file for --device-list: one device path per line.
        kvtest::writeText(folder.path("again"), fixed[0]->path() + "\n");
        args = {"--device-list", folder.path("again"), "--password", kPassword, "--eeprom", kEeprom};
        args.insert(args.end(), serial.begin(), serial.end());
        const ProgramRun again = runProgram(KVDRIVE_PROGRAM, args);
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    }
    // Opened after the block, when every simulated board has been destroyed.
    records::Store read(store);
    const std::vector<records::JobRecord> jobs = read.find({});
    // Two jobs from the first run and one from the rerun; jobs[0] is the rerun's job, so find
    // lists the newest first.
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].serialNumber, 9) << "7 and 8 are spent, one of them by the failed board";
    EXPECT_EQ(jobs[0].result, records::Result::Ok);
    // The filter is an aggregate; unnamed fields stay at their defaults and do not restrict the
    // search.
    const std::vector<records::JobRecord> failed = read.find({.result = records::Result::Failed});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].reason, "block-refused");
    EXPECT_EQ(failed[0].exitCode, 6);
    // The failed job ran only the login step before the block was refused.
    EXPECT_EQ(failed[0].steps, "login");
    EXPECT_EQ(failed[0].message, "Error at address 40");
    // Either number may have gone to the failed board, since the gang's boards draw them in no
    // fixed order.
    EXPECT_TRUE(failed[0].serialNumber == 7 || failed[0].serialNumber == 8);

    const ProgramRun summary = runProgram(KVDRIVE_PROGRAM, {"records", "--records", store, "--summary", "--json"});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    // regex_match over the whole output: exactly one summary line for this day and EEPROM image,
    // counting all three jobs.
    EXPECT_TRUE(std::regex_match(summary.out, std::regex("\\{\"day\":\"[0-9-]{10}\",\"sha256\":\"" + sha256Of(kEeprom) +
                                                         "\",\"path\":\"" + kEeprom +
                                                         "\",\"tried\":3,\"passed\":2,\"failed\":1\\}\n")))
        << summary.out;
}

// A series that has outgrown its format refuses the next board before its port opens, and the
// number it would have had is on record as spent.
TEST(LineRecords, ASeriesThatOutgrowsItsFormatRefusesTheNextBoard) {
    kvtest::ScratchFolder folder;
    const std::string store = folder.path("line.sqlite");
    auto devices = boards(folder, 1);
    // u16le holds at most 65535, so starting there leaves room for exactly one board.
    const std::vector<std::string> args = {"--device", devices[0]->path(), "--password", kPassword, "--serial",
                                           "0x10:u16le", "--serial-series", "boards", "--serial-start", "65535",
                                           "--records", store};
    const ProgramRun last = runProgram(KVDRIVE_PROGRAM, args);
    EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
    // The same arguments again: the store continues the series at 65536, one past what u16le can
    // hold.
    const ProgramRun over = runProgram(KVDRIVE_PROGRAM, args);
    EXPECT_EQ(over.exitCode, 9);
    // The only line: the port never opened.
    EXPECT_EQ(over.out, "[E] Serial number 65536 of the series boards does not fit the format u16le\n");
    records::Store read(store);
    const std::vector<records::JobRecord> jobs = read.find({});
    ASSERT_EQ(jobs.size(), 2u);
    // The refused number is recorded as spent, so a later run would not hand it out.
    EXPECT_EQ(jobs[0].serialNumber, 65536);
    EXPECT_EQ(jobs[0].result, records::Result::Failed);
    EXPECT_EQ(jobs[0].reason, "serial-number-too-large");
    // No step ran, because the job stopped before the port opened.
    EXPECT_EQ(jobs[0].steps, "");
    EXPECT_EQ(jobs[1].serialNumber, 65535);
}

// The store is checked before the port opens: a store that cannot be used leaves every board
// untouched (a board that sees a single byte goes away).
TEST(LineRecords, AStoreThatCannotBeWrittenStopsTheJobBeforeThePortOpens) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("read-only.sqlite"), "");
    { records::Store made(folder.path("read-only.sqlite")); }
    ASSERT_EQ(::chmod(folder.path("read-only.sqlite").c_str(), 0444), 0);
    // Opens the scratch folder to every user, so the child that drops to nobody below can still
    // reach the file.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    kvtest::PostgresServer server;
    const std::string database = server.createDatabase();
    // Keeps everything from the first '?', the server's socket part, to build a URL for a database
    // the server does not have.
    const std::string socket = database.substr(database.find('?'));
    struct Case {
        std::string location;
        std::string message;  // the start of the line
        bool ordinaryUser;    // root may write any file
    };
    // A path in a folder that does not exist, the read-only file, and a missing database whose URL
    // password must be shown masked as *** in the message.
    const Case cases[] = {
        {folder.path("none/line.sqlite"), "Records store " + folder.path("none/line.sqlite") + ": cannot open: ", false},
        {folder.path("read-only.sqlite"), "Records store " + folder.path("read-only.sqlite") + ": the file may only be read",
         true},
        {"postgresql://korvid:hunter2@/missing" + socket, "Records store postgresql://korvid:***@/missing" + socket +
                                                              ": cannot connect: ",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // A fresh board per case, since a case that sent it a byte would remove it.
        SimulatedDevice touchy({"--device", "ATMega16", "--password", kPassword, "--no-pace", "--vanish-after", "0"});
        if (c.ordinaryUser) {
            // Gives the port node to kvtest::ordinaryUser() and leaves its group unchanged (-1),
            // so the child running without root can still open it.
            ASSERT_EQ(::chown(touchy.path().c_str(), kvtest::ordinaryUser(), static_cast<gid_t>(-1)), 0);
        }
        const std::vector<std::string> args = {"--device", touchy.path(), "--password", kPassword, "--flash", kFlash,
                                               "--eeprom", kEeprom, "--serial", "0x10", "--records", c.location};
        ProgramRun run;
        if (c.ordinaryUser) {
            // Forks by hand so the child can leave root before exec; only stdout is piped, so
            // run.err stays empty for this case.
            kv::ChildSetup setup;
            setup.output = kv::Stream::pipe();
            kv::ChildProcess child = kv::forkChild(setup, [&](auto) {
                // As root, switches group before user, since after setuid the group could no
                // longer be changed; 120 means the switch failed and 127 that exec failed, and
                // either fails the exit-code check below.
                if (::geteuid() == 0 && (::setgid(kvtest::kNobody) != 0 || ::setuid(kvtest::kNobody) != 0)) return 120;
                // The argv pointers point into args, which lives until after the child has exec'd.
                std::vector<char*> argv = {const_cast<char*>(KVDRIVE_PROGRAM)};
                for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
                argv.push_back(nullptr);
                ::execv(KVDRIVE_PROGRAM, argv.data());
                return 127;
            });
            char buffer[4096];
            // Reads the pipe until end of file, that is until the child and its exec'd program
            // have closed their output.
            for (ssize_t got; (got = ::read(child.output().get(), buffer, sizeof buffer)) > 0;)
                run.out.append(buffer, static_cast<std::size_t>(got));
            run.exitCode = child.wait().shellCode();
        } else {
            run = runProgram(KVDRIVE_PROGRAM, args);
        }
        // Every kind of unusable store gives the same exit code.
        EXPECT_EQ(run.exitCode, 9) << run.out << run.err;
        // rfind at position 0 is a starts-with test: the very first output line is the error.
        EXPECT_EQ(run.out.rfind("[E] " + c.message, 0), 0u) << run.out;
        // No "Opening Port" line, so the port was never opened.
        EXPECT_EQ(run.out.find("Opening Port"), std::string::npos) << run.out;
        // The password from the URL appears nowhere in the output.
        EXPECT_EQ(run.out.find("hunter2"), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::exists(touchy.path())) << "the board never saw a byte, or it would have gone";
    }
}

TEST(LineRecords, WithoutRecordsGivenTheyGoToTheStateFolder) {
    kvtest::ScratchFolder folder;
    auto devices = boards(folder, 1);
    // No --records, so the store goes under XDG_STATE_HOME, here pointed into the scratch folder;
    // 120 seconds is the run's time limit.
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", devices[0]->path(), "--password", kPassword},
                                      std::chrono::seconds(120), {"XDG_STATE_HOME=" + folder.path("state")});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    struct stat info {};
    ASSERT_EQ(::stat(folder.path("state/korvid").c_str(), &info), 0);
    // The korvid folder is created readable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    records::Store store(folder.path("state/korvid/records.sqlite"));
    const std::vector<records::JobRecord> jobs = store.find({});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].devicePath, devices[0]->path());
    // With no images given, only login and finish run.
    EXPECT_EQ(jobs[0].steps, "login finish");
    // The station defaults to the host name, per the assertion's message.
    EXPECT_FALSE(jobs[0].station.empty()) << "the host name";
    EXPECT_FALSE(jobs[0].operatorName.empty());
}

// Whatever another program put into a shared store reaches the terminal as escapes.
TEST(LineRecords, StoredTextIsEscapedOnTheWayToTheTerminal) {
    kvtest::ScratchFolder folder;
    const std::string store = folder.path("line.sqlite");
    records::JobRecord record;
    record.startedAt = record.endedAt = "2024-05-01T09:30:00Z";
    record.devicePath = "/dev/ttyUSB0";
    record.result = records::Result::Failed;
    { records::Store(store).add(record); }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &raw), SQLITE_OK);
    // Closes the connection on every way out, including a failed ASSERT.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // Writes ESC, a newline, BEL and a double quote straight into the row, past records::Store.
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "UPDATE jobs SET station = 'st' || char(27) || '[2J', device_path = '/dev/x' || char(10) || "
                           "'/dev/y', message = 'm\"' || char(7)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const ProgramRun table = runProgram(KVDRIVE_PROGRAM, {"records", "--records", store});
    // The ESC byte is shown as the four characters \x1B, and no raw ESC is left in the table.
    EXPECT_NE(table.out.find("st\\x1B[2J"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
    const ProgramRun devices = runProgram(KVDRIVE_PROGRAM, {"records", "--records", store, "--devices"});
    EXPECT_EQ(devices.out, "/dev/x\\x0A/dev/y\n") << "one line, that --device-list reads as one (wrong) device";
    const ProgramRun json = runProgram(KVDRIVE_PROGRAM, {"records", "--records", store, "--json"});
    // In JSON the quote is escaped as \" and BEL becomes the text \x07, whose backslash is escaped
    // again.
    EXPECT_NE(json.out.find("\"message\":\"m\\\"\\\\x07\""), std::string::npos) << json.out;
}

// Two stations share one PostgreSQL store and run their gangs at the same time: every board
// gets its own number, and every job is on record.
TEST(LineRecords, TwoStationsOnOneServerNeverShareANumber) {
    kvtest::PostgresServer server;
    const std::string store = server.createDatabase();
    kvtest::ScratchFolder folder;
    constexpr int kBoards = 3;
    auto first = boards(folder, kBoards, "first");
    auto second = boards(folder, kBoards, "second");
    auto stationArgs = [&](const std::vector<std::unique_ptr<SimulatedDevice>>& devices, const char* station) {
        std::vector<std::string> args = gangArguments(devices);
        // Both stations start their series at 500 in the same database, so the server has to keep
        // them apart.
        args.insert(args.end(), {"--serial", "0x10", "--serial-start", "500", "--records", store, "--station", station});
        return args;
    };
    ProgramRun runs[2];
    // The second station runs on another thread while the first runs on this one, so both gangs
    // work at the same time.
    std::thread other([&] { runs[1] = runProgram(KVDRIVE_PROGRAM, stationArgs(second, "station-b")); });
    runs[0] = runProgram(KVDRIVE_PROGRAM, stationArgs(first, "station-a"));
    other.join();
    for (const ProgramRun& run : runs) EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    std::multiset<std::uint32_t> written;
    // Every board, of both groups, is stopped before any dump is read.
    for (auto* group : {&first, &second})
        for (auto& device : *group) device->stop();
    for (const char* prefix : {"first", "second"})
        for (int i = 0; i < kBoards; ++i) {
            const std::string eeprom = readText(folder.path(prefix + std::to_string(i) + ".bin"));
            ASSERT_GE(eeprom.size(), 0x14u);
            written.insert(u32le(eeprom, 0x10));
        }
    // Set and multiset sizes agree only when no number appears twice.
    EXPECT_EQ(std::set<std::uint32_t>(written.begin(), written.end()).size(), written.size()) << "no number twice";
    EXPECT_EQ(*written.begin(), 500u);
    // Six distinct numbers from 500 to 505 mean exactly that block was handed out, with no gap.
    EXPECT_EQ(*written.rbegin(), 500u + 2 * kBoards - 1);

    records::Store read(store);
    const std::vector<records::JobRecord> jobs = read.find({});
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(2 * kBoards));
    std::multiset<std::uint32_t> recorded;
    for (const records::JobRecord& job : jobs) {
        EXPECT_EQ(job.result, records::Result::Ok) << job.message;
        // serialNumber is optional; every job here must have one.
        ASSERT_TRUE(job.serialNumber);
        recorded.insert(static_cast<std::uint32_t>(*job.serialNumber));
    }
    EXPECT_EQ(recorded, written) << "each record holds the number its board got";
    // The station filter splits the six jobs three to each station.
    for (const char* station : {"station-a", "station-b"}) EXPECT_EQ(read.find({.station = station}).size(), 3u);
}

}  // namespace
