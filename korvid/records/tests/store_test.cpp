// SPDX-License-Identifier: MIT
// The store on both databases: one table of cases, run on an SQLite file and on a private
// PostgreSQL server.

#include "korvid/records/Records.h"

#include "base/Process.h"
#include "base/testsupport/AsUser.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/records/testing/PostgresServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using records::Filter;
using records::JobRecord;
using records::Result;
using records::Store;
using records::StoreError;

// Each TEST_P below runs once per value, as instantiated at the end.
enum class Database { Sqlite, Postgres };

// SQL the test runs beside the store, to see or spoil what the store keeps.
std::vector<std::string> rawQuery(const std::string& location, const std::string& sql) {
    std::vector<std::string> cells;
    // Rows come back flattened row by row: two columns over two rows give r0c0, r0c1, r1c0, r1c1.
    if (records::isServerLocation(location)) {
        const std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(location.c_str()), PQfinish);
        const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(db.get(), sql.c_str()), PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        // COMMAND_OK is accepted too, so CREATE, UPDATE and GRANT pass and give no cells.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(sql + ": " + PQerrorMessage(db.get()));
        for (int r = 0; r < PQntuples(result.get()); ++r)
            for (int c = 0; c < PQnfields(result.get()); ++c) cells.emplace_back(PQgetvalue(result.get(), r, c));
        return cells;
    }
    sqlite3* raw = nullptr;
    sqlite3_open(location.c_str(), &raw);
    // Owned at once, so sqlite3_close runs on every path, including the throw below.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    char* error = nullptr;
    const int code = sqlite3_exec(
        db.get(), sql.c_str(),
        [](void* out, int count, char** values, char**) {
            for (int i = 0; i < count; ++i)
                static_cast<std::vector<std::string>*>(out)->emplace_back(values[i] ? values[i] : "");
            return 0;
        },
        &cells, &error);
    if (code != SQLITE_OK) {
        // The message is copied before sqlite3_free releases SQLite's buffer.
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + text);
    }
    return cells;
}

// Every field is set, so each test changes only the fields it checks; the fixed timestamps make
// the order of records predictable.
JobRecord sampleRecord() {
    JobRecord r;
    r.startedAt = "2024-05-01T09:30:00Z";
    r.endedAt = "2024-05-01T09:30:08Z";
    r.station = "line-1";
    r.operatorName = "erin";
    r.slot = "A3";
    r.devicePath = "/dev/ttyUSB0";
    r.byId = "/dev/serial/by-id/usb-Maker_Adapter_XY12-if00-port0";
    r.usbSerial = "XY12";
    r.deviceType = "ATMega16";
    r.signature = 0x1E9403;
    // Path, byte count and a 64-character hash, the length of a hex SHA-256.
    r.flash = {"firmware.hex", 47120, std::string(64, 'a')};
    r.eeprom = {"table.eep", 1410, std::string(64, 'b')};
    r.steps = "login download verify finish";
    r.result = Result::Ok;
    r.reason = "none";
    r.seconds = 7.25;
    r.loginSeconds = 0.5;
    r.downloadSeconds = 4.5;
    r.verifySeconds = 2.125;
    r.finishSeconds = 0.125;
    r.toolVersion = "0.1";
    return r;
}

// One server is shared by the suite in s_server. It is made on the first Postgres case only, so
// SQLite runs never start one, and TearDownTestSuite destroys it, which stops the server and
// removes its folder.
class StoreTest : public ::testing::TestWithParam<Database> {
protected:
    static void TearDownTestSuite() { s_server.reset(); }

    // A fresh store's location: a new file, or a new database on the suite's server.
    std::string freshLocation() {
        // A new file name per call in this test's scratch folder: records1.sqlite, then
        // records2.sqlite.
        if (GetParam() == Database::Sqlite) return m_folder.path("records" + std::to_string(++m_files) + ".sqlite");
        if (!s_server) s_server = std::make_unique<kvtest::PostgresServer>();
        // A new database per call, so tests on the shared server never see each other's rows.
        return s_server->createDatabase();
    }

    kvtest::ScratchFolder m_folder;
    int m_files = 0;
    static inline std::unique_ptr<kvtest::PostgresServer> s_server;
};

TEST_P(StoreTest, ARecordComesBackAsWrittenWhateverItsText) {
    const std::string location = freshLocation();
    Store store(location);
    JobRecord written = sampleRecord();
    // Text that would change a statement if it were pasted into one, and text a device may send.
    written.station = "line'); DROP TABLE jobs; --";
    // Quotes, placeholder forms of both dialects ($1 for PostgreSQL, ?1 for SQLite) and non-ASCII
    // UTF-8 bytes, none of which may be read as syntax.
    written.message = "output was \"f\"; $1 ?1 \xc3\xa9t\xc3\xa9";
    // An empty text must come back empty.
    written.slot = "";
    written.serialSeries = "table.eep";
    // 2^32 − 1, too large for a signed 32-bit column.
    written.serialNumber = 4294967295;
    // An unset optional must come back unset, not as 0.
    written.downloadSeconds.reset();
    const std::int64_t id = store.add(written);
    EXPECT_GT(id, 0);

    // An empty Filter matches every record.
    const std::vector<JobRecord> found = store.find({});
    ASSERT_EQ(found.size(), 1u);
    const JobRecord& r = found.front();
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.startedAt, written.startedAt);
    EXPECT_EQ(r.endedAt, written.endedAt);
    EXPECT_EQ(r.station, written.station);
    EXPECT_EQ(r.operatorName, written.operatorName);
    EXPECT_EQ(r.slot, "");
    EXPECT_EQ(r.devicePath, written.devicePath);
    EXPECT_EQ(r.byId, written.byId);
    EXPECT_EQ(r.usbSerial, written.usbSerial);
    EXPECT_EQ(r.deviceType, written.deviceType);
    EXPECT_EQ(r.signature, written.signature);
    EXPECT_EQ(r.flash.path, written.flash.path);
    EXPECT_EQ(r.flash.bytes, written.flash.bytes);
    EXPECT_EQ(r.flash.sha256, written.flash.sha256);
    EXPECT_EQ(r.eeprom.sha256, written.eeprom.sha256);
    EXPECT_EQ(r.serialSeries, "table.eep");
    EXPECT_EQ(r.serialNumber, 4294967295);
    EXPECT_EQ(r.steps, written.steps);
    EXPECT_EQ(r.result, Result::Ok);
    EXPECT_EQ(r.reason, "none");
    EXPECT_EQ(r.message, written.message);
    EXPECT_DOUBLE_EQ(r.seconds, 7.25);
    EXPECT_EQ(r.loginSeconds, 0.5);
    EXPECT_FALSE(r.downloadSeconds);
    EXPECT_EQ(r.verifySeconds, 2.125);
    EXPECT_EQ(r.toolVersion, "0.1");
    EXPECT_EQ(rawQuery(location, "SELECT count(*) FROM jobs"), std::vector<std::string>{"1"}) << "the table is whole";

    // Bytes that are no text, and control bytes, are kept as escapes: PostgreSQL takes no NUL.
    JobRecord noisy = sampleRecord();
    // The length is given because the literal holds a NUL: 11 characters of text, the NUL, ESC,
    // three for "[2J" and 0xFF make 17; without it the string would end at the NUL.
    noisy.message = std::string("output was \0\x1b[2J\xff", 17);
    store.add(noisy);
    // limit 1 gives the newest record, the noisy one; each escaped byte is written as \x and two
    // upper-case hex digits.
    EXPECT_EQ(store.find({.limit = 1}).front().message, "output was \\x00\\x1B[2J\\xFF");
}

TEST_P(StoreTest, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
    const std::string location = freshLocation();
    // A database that holds other tables already keeps them.
    rawQuery(location, "CREATE TABLE other (x INTEGER)");
    {
        Store store(location);
        EXPECT_EQ(store.schemaVersion(), records::kSchemaVersion);
        store.add(sampleRecord());
    }
    // A second open of an existing schema must neither make it again nor clear it.
    Store again(location);
    EXPECT_EQ(again.find({}).size(), 1u) << "opening again keeps the records";
    EXPECT_EQ(rawQuery(location, "SELECT count(*) FROM other"), std::vector<std::string>{"0"});

    // Pretends a newer program wrote this database; the expected message gives this program's
    // version as 1.
    rawQuery(location, "UPDATE korvid_schema SET version = 99");
    try {
        Store newer(location);
        // Reached only when the constructor returned.
        ADD_FAILURE() << "a store of a newer schema was opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Open);
        EXPECT_NE(std::string(error.what()).find("schema version 99, newer than this program's 1"), std::string::npos)
            << error.what();
    }
}

TEST_P(StoreTest, SerialNumbersFollowTheirSeriesAndAreNeverHandedOutTwice) {
    const std::string location = freshLocation();
    Store store(location);
    struct Take {
        const char* series;
        std::int64_t start;
        std::int64_t expected;
        Result recorded;  // how the board that took it ended
    };
    // The next number is the larger of the start and one past the series' last number: after 1000
    // and 1001, start 1 gives 1002, and start 5000 beats 1003, so it gives 5000.
    const Take takes[] = {
        {"table.eep", 1000, 1000, Result::Ok},
        {"table.eep", 1000, 1001, Result::Failed},  // spent by a failed board
        {"table.eep", 1, 1002, Result::Ok},         // a lower start never goes back
        {"other.eep", 5, 5, Result::Ok},            // each series counts on its own
        {"table.eep", 5000, 5000, Result::Ok},      // a higher start moves the series up
        {"table.eep", 1000, 5001, Result::Ok},
        {"table.eep", 4294967295, 4294967295, Result::Ok},  // past 32 bits, for the wider formats
    };
    for (const Take& take : takes) {
        SCOPED_TRACE(std::string(take.series) + " from " + std::to_string(take.start));
        const std::int64_t number = store.takeSerial(take.series, take.start, "line-1");
        EXPECT_EQ(number, take.expected);
        JobRecord record = sampleRecord();
        record.serialSeries = take.series;
        record.serialNumber = number;
        record.result = take.recorded;
        store.add(record);
    }
    // A failed board's number stays spent, marked failed.
    EXPECT_EQ(rawQuery(location, "SELECT state FROM serial_numbers WHERE series = 'table.eep' AND number = 1001"),
              std::vector<std::string>{"failed"});
    // Six of the seven takes were recorded Ok.
    EXPECT_EQ(rawQuery(location, "SELECT count(*) FROM serial_numbers WHERE state = 'used'"),
              std::vector<std::string>{"6"});
    // A number taken by a job that never recorded (the station lost power) stays spent too.
    const std::int64_t lost = store.takeSerial("table.eep", 0, "line-1");
    EXPECT_EQ(store.takeSerial("table.eep", 0, "line-2"), lost + 1);
    // The number alone picks the row, since the other series only holds 5.
    EXPECT_EQ(rawQuery(location, "SELECT state, station FROM serial_numbers WHERE number = " + std::to_string(lost)),
              (std::vector<std::string>{"taken", "line-1"}));
}

// Processes that open a new store at once and take numbers as fast as they can: the schema is
// made once, and every number is handed out exactly once.
TEST_P(StoreTest, ProcessesTakingNumbersAtOnceGetEachOneOnce) {
    const std::string location = freshLocation();
    constexpr int kProcesses = 4;
    constexpr int kEach = 40;
    std::vector<kv::ChildProcess> children;
    kv::ChildSetup setup;
    // One pipe per child; each child writes its numbers and the parent reads them to the end.
    setup.reportPipes = 1;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(kv::forkChild(setup, [&](std::span<kv::UniqueFd> report) {
            std::string numbers;
            try {
                Store store(location);
                for (int i = 0; i < kEach; ++i)
                    numbers += std::to_string(store.takeSerial("board", 100, "station-" + std::to_string(p))) + "\n";
            } catch (const StoreError& error) {
                // A failure goes into the report rather than escaping the child, so the parent
                // shows its message.
                numbers += std::string("error: ") + error.what() + "\n";
            }
            const ssize_t ignored = ::write(report[0].get(), numbers.data(), numbers.size());
            (void)ignored;
            return 0;
        }));
    std::multiset<std::int64_t> taken;
    for (kv::ChildProcess& child : children) {
        std::string text;
        char buffer[4096];
        // Read to the end before waiting, so a child whose output fills the pipe is not left
        // blocked while the parent waits on it.
        for (ssize_t got; (got = ::read(child.report(0).get(), buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        EXPECT_EQ(child.wait(), kv::ExitStatus::exited(0));
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
        // Splits on newlines; an error line was already reported above, so it is not parsed.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            if (text.compare(at, 5, "error") != 0) taken.insert(std::stoll(text.substr(at, end - at)));
    }
    // 160 numbers from 100 to 259 with no repeats (set size equals multiset size) leave no room
    // for a gap.
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kProcesses * kEach));
    EXPECT_EQ(*taken.begin(), 100);
    EXPECT_EQ(*taken.rbegin(), 100 + kProcesses * kEach - 1) << "no gaps, no repeats";
    EXPECT_EQ(std::set<std::int64_t>(taken.begin(), taken.end()).size(), taken.size());
}

TEST_P(StoreTest, FiltersAndTheSummaryCountEachBoardOnItsDay) {
    Store store(freshLocation());
    struct Row {
        const char* started;
        const char* station;
        Result result;
        // '-' gives an empty ImageRecord, meaning the board had no image of that kind.
        char flashHash;   // 64 of it, or none for '-'
        char eepromHash;
        std::optional<std::int64_t> serial;
    };
    // The first two rows straddle midnight, to test day edges; rows are added in time order, so
    // ids grow with time.
    const Row rows[] = {
        {"2024-04-30T23:59:59Z", "line-1", Result::Ok, 'a', '-', std::nullopt},
        {"2024-05-01T00:00:00Z", "line-1", Result::Ok, 'a', 'e', 1000},
        {"2024-05-01T08:00:00Z", "line-2", Result::Failed, 'a', 'e', 1001},
        {"2024-05-01T09:00:00Z", "line-2", Result::Ok, 'b', '-', 1002},
        {"2024-05-02T10:00:00Z", "line-1", Result::Failed, 'a', '-', std::nullopt},
    };
    std::vector<std::int64_t> ids;
    for (const Row& row : rows) {
        JobRecord r = sampleRecord();
        r.startedAt = row.started;
        r.station = row.station;
        r.result = row.result;
        r.flash = row.flashHash == '-' ? records::ImageRecord{} : records::ImageRecord{"f.hex", 10, std::string(64, row.flashHash)};
        r.eeprom = row.eepromHash == '-' ? records::ImageRecord{} : records::ImageRecord{"t.eep", 10, std::string(64, row.eepromHash)};
        r.serialNumber = row.serial;
        ids.push_back(store.add(r));
    }
    struct Case {
        const char* name;
        Filter filter;
        // since is inclusive: "since a day" keeps row 1, started exactly at midnight.
        std::vector<int> rows;  // indices into `rows`, most recent first
    };
    const Case cases[] = {
        {"all", {}, {4, 3, 2, 1, 0}},
        {"since a day", {.since = "2024-05-01T00:00:00Z"}, {4, 3, 2, 1}},
        {"since a time", {.since = "2024-05-01T08:00:00Z"}, {4, 3, 2}},
        {"serial", {.serialNumber = 1001}, {2}},
        {"flash hash", {.imageSha256 = std::string(64, 'b')}, {3}},
        {"EEPROM hash", {.imageSha256 = std::string(64, 'e')}, {2, 1}},
        {"failed", {.result = Result::Failed}, {4, 2}},
        {"ok on line-2", {.result = Result::Ok, .station = "line-2"}, {3}},
        {"a station that is SQL", {.station = "line-1' OR '1' = '1"}, {}},
        {"the latest two", {.limit = 2}, {4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> expected;
        // Row indices become the ids the store handed out.
        for (int row : c.rows) expected.push_back(ids[static_cast<std::size_t>(row)]);
        std::vector<std::int64_t> found;
        for (const JobRecord& r : store.find(c.filter)) found.push_back(r.id);
        EXPECT_EQ(found, expected);
    }

    // One line per day and image, newest day first. On 2024-05-01 flash 'a' was on row 1 (Ok) and
    // row 2 (Failed), giving 2 1 1; row 2's EEPROM adds its own e line, so a board counts under
    // each of its images.
    const std::vector<records::DaySummary> days = store.summary({});
    std::vector<std::string> lines;
    for (const records::DaySummary& d : days)
        lines.push_back(d.day + " " + d.sha256.substr(0, 1) + " " + d.path + " " + std::to_string(d.tried) + " " +
                        std::to_string(d.passed) + " " + std::to_string(d.failed));
    EXPECT_EQ(lines, (std::vector<std::string>{"2024-05-02 a f.hex 1 0 1", "2024-05-01 a f.hex 2 1 1",
                                               "2024-05-01 e t.eep 2 1 1", "2024-05-01 b f.hex 1 1 0",
                                               "2024-04-30 a f.hex 1 1 0"}));
    // Failed rows 2 and 4 give three lines: row 2's two images on 05-01 and row 4's flash on
    // 05-02.
    const std::vector<records::DaySummary> failedOnly = store.summary({.result = Result::Failed});
    ASSERT_EQ(failedOnly.size(), 3u);
    EXPECT_EQ(failedOnly[0].failed + failedOnly[1].failed + failedOnly[2].failed, 3);
}

TEST_P(StoreTest, AStoreThatMayOnlyBeReadIsFoundOutBeforeTheJob) {
    const std::string location = freshLocation();
    { Store store(location); }
    if (GetParam() == Database::Sqlite) {
        // The checks bind an ordinary user only: root may write to any file. The folder stays
        // open to all, so that reading may make the log's shared-memory file.
        ASSERT_EQ(::chmod(location.c_str(), 0444), 0);
        ASSERT_EQ(::chmod(m_folder.path().c_str(), 0777), 0);
        const int code = kvtest::runAsOrdinaryUser([&] {
            try {
                Store store(location);
                store.checkWritable();
                return 1;
            } catch (const StoreError& error) {
                // rfind from 0 tests that what() starts with the location and this reason.
                if (std::string(error.what()).rfind(location + ": the file may only be read", 0) != 0) return 3;
                return error.kind() == StoreError::Kind::Write ? 0 : 2;
            }
        });
        EXPECT_EQ(code, 0) << "1: the check passed, 2: the open failed instead, 3: another message";
    } else {
        // A role that may only read, granted after the schema exists so that the grant covers its
        // tables.
        rawQuery(location, "CREATE ROLE reader LOGIN");
        rawQuery(location, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader");
        std::string asReader = location;
        // Swaps the 11 characters of user=korvid in the URI; trust authentication lets the new
        // role in without a password.
        asReader.replace(asReader.find("user=korvid"), 11, "user=reader");
        Store store(asReader);
        EXPECT_EQ(store.find({}).size(), 0u) << "reading works";
        try {
            store.checkWritable();
            ADD_FAILURE() << "the check passed";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::Write);
            EXPECT_NE(std::string(error.what()).find("permission denied"), std::string::npos) << error.what();
        }
        // Taking a serial writes, so it must fail for the reader as well.
        EXPECT_THROW(store.takeSerial("x", 1, "s"), StoreError);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Database::Sqlite, Database::Postgres),
                         [](const auto& info) { return info.param == Database::Sqlite ? "Sqlite" : "Postgres"; });

// Stores that cannot be opened say which and why, and never show a password.
TEST(StoreOpening, AStoreThatCannotBeOpenedSaysWhichAndWhy) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("text.sqlite"), "these are not the records you are looking for, not a database\n");
    kvtest::PostgresServer server;
    const std::string database = server.createDatabase();
    // The tail of the URI from ?host= on, reused to reach the server under other database names.
    const std::string socket = database.substr(database.find("?host="));
    struct Case {
        std::string location;
        std::string expected;  // the start of what() 
        std::string reason;    // a part of it
    };
    // A missing folder, a folder, a text file, and two URIs with a password, one percent-encoded
    // in the user part and one as a parameter.
    const Case cases[] = {
        {folder.path("missing/records.sqlite"), folder.path("missing/records.sqlite") + ": cannot open: ",
         "unable to open database file"},
        {folder.path(), folder.path() + ": ", "unable to open database file"},
        {folder.path("text.sqlite"), folder.path("text.sqlite") + ": ", "file is not a database"},
        {"postgresql://korvid:s3cr%65t@/nosuchdb" + socket, "postgresql://korvid:***@/nosuchdb" + socket,
         "database \"nosuchdb\" does not exist"},
        {"postgresql:///nosuchdb" + socket + "&password=hunter2", "postgresql:///nosuchdb" + socket + "&password=***",
         "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        try {
            Store store(c.location);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& error) {
            const std::string what = error.what();
            EXPECT_EQ(error.kind(), StoreError::Kind::Open);
            // what() must start with the location, with any password shown as ***.
            EXPECT_EQ(what.rfind(c.expected, 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            // Neither the encoded nor the decoded spelling of either password may appear anywhere.
            for (const char* secret : {"s3cr", "secret", "hunter2"}) EXPECT_EQ(what.find(secret), std::string::npos) << what;
        }
    }
}

}  // namespace
