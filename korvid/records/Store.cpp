// SPDX-License-Identifier: MIT
// The store's SQL, written once for both databases; the schema and its migrations.

#include "korvid/records/Connection.h"

#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <cstdlib>

namespace records {

namespace {

using Kind = StoreError::Kind;

// Each version's statements, applied in order to a store of the version before. "{id}" stands
// for the database's own increasing key. Times are ISO 8601 text in UTC to the second, so that
// they sort as text and read the same in both databases.
const std::vector<std::vector<std::string_view>> kMigrations = {
    {
        R"(CREATE TABLE jobs (
            id {id},
            started_at TEXT NOT NULL,
            ended_at TEXT NOT NULL,
            station TEXT NOT NULL,
            operator TEXT NOT NULL,
            slot TEXT NOT NULL,
            device_path TEXT NOT NULL,
            by_id TEXT NOT NULL,
            usb_serial TEXT NOT NULL,
            device_type TEXT NOT NULL,
            signature BIGINT NOT NULL,
            flash_path TEXT NOT NULL,
            flash_bytes BIGINT NOT NULL,
            flash_sha256 TEXT NOT NULL,
            eeprom_path TEXT NOT NULL,
            eeprom_bytes BIGINT NOT NULL,
            eeprom_sha256 TEXT NOT NULL,
            serial_series TEXT NOT NULL,
            serial_number BIGINT,
            steps TEXT NOT NULL,
            result TEXT NOT NULL CHECK (result IN ('ok', 'failed')),
            reason TEXT NOT NULL,
            exit_code INTEGER NOT NULL,
            message TEXT NOT NULL,
            seconds DOUBLE PRECISION NOT NULL,
            login_seconds DOUBLE PRECISION,
            download_seconds DOUBLE PRECISION,
            verify_seconds DOUBLE PRECISION,
            finish_seconds DOUBLE PRECISION,
            tool_version TEXT NOT NULL))",
        "CREATE INDEX jobs_started_at ON jobs (started_at)",
        "CREATE INDEX jobs_serial_number ON jobs (serial_number)",
        // Holds everything the summary reads, in the order it groups by: the summary never sorts
        // and never reads the records themselves.
        "CREATE INDEX jobs_summary ON jobs (substr(started_at, 1, 10), flash_sha256, eeprom_sha256, result, "
        "flash_path, eeprom_path)",
        R"(CREATE TABLE serial_series (
            name TEXT PRIMARY KEY,
            next_number BIGINT NOT NULL))",
        // Every number handed out, so that none is handed out twice and a failed board's stays spent.
        R"(CREATE TABLE serial_numbers (
            series TEXT NOT NULL,
            number BIGINT NOT NULL,
            state TEXT NOT NULL CHECK (state IN ('taken', 'used', 'failed')),
            taken_at TEXT NOT NULL,
            station TEXT NOT NULL,
            job_id BIGINT,
            PRIMARY KEY (series, number)))",
    },
};

// This order is the bind order in add() and the read order in find() after id. The static_assert
// there checks only the count against kColumnCount, so a column added, removed or moved here must
// be changed in both methods by hand.
constexpr std::string_view kColumns =
    "started_at, ended_at, station, operator, slot, device_path, by_id, usb_serial, device_type, signature, "
    "flash_path, flash_bytes, flash_sha256, eeprom_path, eeprom_bytes, eeprom_sha256, serial_series, "
    "serial_number, steps, result, reason, exit_code, message, seconds, login_seconds, download_seconds, "
    "verify_seconds, finish_seconds, tool_version";
constexpr std::size_t kColumnCount = 29;

// Text as both databases take it: PostgreSQL keeps neither a NUL nor bytes that are no UTF-8, and
// a device's reply may hold any byte. Such bytes, and the other control bytes, are kept as \xNN.
std::string storable(const std::string& text) { return kv::printable(text); }

// These two texts are the only ones the jobs table's CHECK on result allows.
std::string resultName(Result result) { return result == Result::Ok ? "ok" : "failed"; }

// An empty Value is bound as SQL NULL by both connections.
Value optionalValue(const std::optional<double>& value) { return value ? Value(*value) : Value(); }

// Rolls back unless committed, so that a failure halfway leaves nothing behind.
class Transaction {
public:
    // If begin() throws, the object is never constructed and its destructor does not run, so no
    // rollback is tried.
    Transaction(Connection& connection, Kind kind) : m_connection(connection), m_kind(kind) {
        m_connection.begin(kind);
    }
    ~Transaction() {
        // The destructor cannot throw, since rollback() is noexcept; a failure to roll back is not
        // reported.
        if (!m_committed) m_connection.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        m_connection.commit(m_kind);
        // The flag is set only after commit() returns, so a commit that throws is followed by a
        // rollback in the destructor.
        m_committed = true;
    }

private:
    Connection& m_connection;
    Kind m_kind;
    bool m_committed = false;
};

// The text of a column the schema fills, read strictly: a store that holds something else is
// damaged, and says so instead of showing a wrong number.
class RowReader {
public:
    // The reader holds references only: the row and the store name must outlive it.
    RowReader(const Row& row, const std::string& store) : m_row(row), m_store(store) {}
    // A NULL cell reads as "".
    std::string text(std::size_t column) const { return m_row.at(column).value_or(""); }
    std::optional<std::int64_t> optionalWhole(std::size_t column) const {
        const std::optional<std::string>& cell = m_row.at(column);
        if (!cell) return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(cell->data(), cell->data() + cell->size(), value);
        // This refuses a partial number such as "12abc". An empty cell is refused as well, since
        // from_chars finds no digits.
        if (error != std::errc() || end != cell->data() + cell->size()) damaged(column);
        return value;
    }
    // A NULL cell reads as 0.
    std::int64_t whole(std::size_t column) const { return optionalWhole(column).value_or(0); }
    std::optional<double> optionalReal(std::size_t column) const {
        const std::optional<std::string>& cell = m_row.at(column);
        if (!cell) return std::nullopt;
        // SQLite and PostgreSQL write a whole number without a point, and may use an exponent.
        char* end = nullptr;
        const double value = std::strtod(cell->c_str(), &end);
        // The empty check is needed because strtod on "" leaves end at the start, which would pass
        // the end test.
        if (cell->empty() || end != cell->c_str() + cell->size()) damaged(column);
        return value;
    }

private:
    [[noreturn]] void damaged(std::size_t column) const {
        // The column in the message is counted from 1, in the SELECT's order.
        throw StoreError(Kind::Read, m_store, "column " + std::to_string(column + 1) + " holds \"" +
                                                  m_row.at(column).value_or("") + "\", which is no number");
    }
    const Row& m_row;
    const std::string& m_store;
};

// The WHERE clause of a filter; its values are added to `parameters`, numbered on from those there.
std::string whereClause(const Filter& filter, std::vector<Value>& parameters) {
    // The always-true start lets every condition that follows begin with AND.
    std::string where = " WHERE 1 = 1";
    // Each value is appended and gets the placeholder of its new position. With a since and a
    // station already in the filter, they become $1 and $2, and a limit added by find() becomes
    // $3.
    auto parameter = [&](Value value) {
        parameters.push_back(std::move(value));
        return "$" + std::to_string(parameters.size());
    };
    if (!filter.since.empty()) where += " AND started_at >= " + parameter(filter.since);
    if (filter.serialNumber) where += " AND serial_number = " + parameter(*filter.serialNumber);
    if (!filter.imageSha256.empty()) {
        // One placeholder is used twice with one bound value. storable() is applied so that the
        // filter compares with the form add() stored.
        const std::string hash = parameter(storable(filter.imageSha256));
        where += " AND (flash_sha256 = " + hash + " OR eeprom_sha256 = " + hash + ")";
    }
    if (filter.result) where += " AND result = " + parameter(resultName(*filter.result));
    if (!filter.station.empty()) where += " AND station = " + parameter(storable(filter.station));
    return where;
}

}  // namespace

// The name is masked before anything is opened, so every StoreError from here on shows the
// password as ***.
Store::Store(const std::string& location) : m_name(maskedLocation(location)) {
    if (isServerLocation(location)) {
        m_connection = openPostgres(location, m_name);
    } else {
        // An empty location is refused before SQLite sees it; the error names the store as "".
        if (location.empty()) throw StoreError(Kind::Open, "\"\"", "names no file");
        m_connection = openSqlite(location, m_name);
    }
    // Runs on every open; it returns early when the schema is current.
    migrate();
}

Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

int Store::schemaVersion() {
    const Value table = std::string("korvid_schema");
    // The table name goes in as $1, a span of one Value.
    const std::vector<Row> exists = m_connection->run(m_connection->dialect().tableExists, {&table, 1}, Kind::Open);
    // A missing korvid_schema table means an empty store, version 0.
    if (exists.empty() || RowReader(exists.front(), m_name).whole(0) == 0) return 0;
    const std::vector<Row> rows = m_connection->run("SELECT version FROM korvid_schema", {}, Kind::Open);
    if (rows.size() != 1) throw StoreError(Kind::Open, m_name, "the schema's version is not one row");
    return static_cast<int>(RowReader(rows.front(), m_name).whole(0));
}

void Store::migrate() {
    const auto tooNew = [&](int version) {
        return StoreError(Kind::Open, m_name,
                          "the records are of schema version " + std::to_string(version) +
                              ", newer than this program's " + std::to_string(kSchemaVersion) +
                              ": use a newer kvdrive");
    };
    // Most opens find the schema as it should be, and take no lock at all.
    int version = schemaVersion();
    // The version read outside any transaction decides the fast path. A store changed in between
    // is checked again under the lock.
    if (version == kSchemaVersion) return;
    if (version > kSchemaVersion) throw tooNew(version);

    // On PostgreSQL the advisory lock taken next belongs to this transaction, so a second process
    // waits there and then reads the version again. On SQLite, BEGIN IMMEDIATE takes the write
    // lock itself, and schemaLock is empty.
    Transaction transaction(*m_connection, Kind::Open);
    const Dialect& dialect = m_connection->dialect();
    if (!dialect.schemaLock.empty()) m_connection->run(dialect.schemaLock, {}, Kind::Open);
    // Another process may have done it while this one waited for the lock.
    version = schemaVersion();
    if (version > kSchemaVersion) throw tooNew(version);
    // Returning here ends the transaction in its destructor, and the rollback changes nothing.
    if (version == kSchemaVersion) return;
    if (version == 0) m_connection->run("CREATE TABLE korvid_schema (version INTEGER NOT NULL)", {}, Kind::Open);
    // Going from version v to v + 1 applies kMigrations[v], so a store at 0 runs kMigrations[0].
    // The table needs one entry per version up to kSchemaVersion.
    for (int next = version + 1; next <= kSchemaVersion; ++next)
        for (std::string_view statement : kMigrations[static_cast<std::size_t>(next - 1)]) {
            std::string sql(statement);
            // Only the first "{id}" is replaced, which is enough for a statement that holds at
            // most one.
            if (const std::size_t at = sql.find("{id}"); at != std::string::npos)
                sql.replace(at, 4, dialect.idColumn);
            m_connection->run(sql, {}, Kind::Open);
        }
    const Value now = std::int64_t{kSchemaVersion};
    // The version row is written in the same transaction as the tables. So a failure anywhere
    // leaves the store at its old version, with none of the new tables.
    m_connection->run(version == 0 ? "INSERT INTO korvid_schema (version) VALUES ($1)"
                                   : "UPDATE korvid_schema SET version = $1",
                      {&now, 1}, Kind::Open);
    transaction.commit();
}

void Store::checkWritable() {
    // The connection's own read-only check comes first; SQLite overrides it to refuse a file that
    // may only be read.
    m_connection->checkNotReadOnly();
    Transaction transaction(*m_connection, Kind::Write);
    // On SQLite the list is empty, and the BEGIN IMMEDIATE above, which needs the write lock, is
    // the whole probe.
    for (std::string_view statement : m_connection->dialect().writeProbe) m_connection->run(statement, {}, Kind::Write);
    // Rolled back: the probe leaves nothing.
}

std::int64_t Store::takeSerial(const std::string& series, std::int64_t start, const std::string& station) {
    Transaction transaction(*m_connection, Kind::Write);
    const Value next[] = {storable(series), start};
    // The upsert returns next_number - 1. A new series with start 100 stores 101 and returns 100.
    // If the next number is 101 and the start is 100, it stores 102 and returns 101. If the start
    // is 500, it stores 501 and returns 500.
    const std::vector<Row> rows = m_connection->run(
        "INSERT INTO serial_series (name, next_number) VALUES ($1, $2 + 1) "
        "ON CONFLICT (name) DO UPDATE SET next_number = "
        "CASE WHEN serial_series.next_number > $2 THEN serial_series.next_number ELSE $2 END + 1 "
        "RETURNING next_number - 1",
        next, Kind::Write);
    // Exactly one row is expected from RETURNING; anything else aborts, and the transaction rolls
    // back.
    if (rows.size() != 1) throw StoreError(Kind::Write, m_name, "the series " + series + " gave no number");
    const std::int64_t number = RowReader(rows.front(), m_name).whole(0);
    const Value taken[] = {storable(series), number, isoTime(std::chrono::system_clock::now()), storable(station)};
    // The primary key (series, number) refuses a number already recorded, and that failure also
    // rolls back the counter update above.
    m_connection->run(
        "INSERT INTO serial_numbers (series, number, state, taken_at, station) VALUES ($1, $2, 'taken', $3, $4)",
        taken, Kind::Write);
    transaction.commit();
    return number;
}

std::int64_t Store::add(const JobRecord& r) {
    // The values must follow kColumns one for one. The unsigned image sizes are cast to signed
    // 64-bit for the BIGINT columns.
    const Value values[] = {storable(r.startedAt),
                            storable(r.endedAt),
                            storable(r.station),
                            storable(r.operatorName),
                            storable(r.slot),
                            storable(r.devicePath),
                            storable(r.byId),
                            storable(r.usbSerial),
                            storable(r.deviceType),
                            std::int64_t{r.signature},
                            storable(r.flash.path),
                            static_cast<std::int64_t>(r.flash.bytes),
                            storable(r.flash.sha256),
                            storable(r.eeprom.path),
                            static_cast<std::int64_t>(r.eeprom.bytes),
                            storable(r.eeprom.sha256),
                            storable(r.serialSeries),
                            r.serialNumber ? Value(*r.serialNumber) : Value(),
                            storable(r.steps),
                            resultName(r.result),
                            storable(r.reason),
                            std::int64_t{r.exitCode},
                            storable(r.message),
                            r.seconds,
                            optionalValue(r.loginSeconds),
                            optionalValue(r.downloadSeconds),
                            optionalValue(r.verifySeconds),
                            optionalValue(r.finishSeconds),
                            storable(r.toolVersion)};
    static_assert(std::size(values) == kColumnCount);
    // Built once per process; the placeholders run "$1, $2, ..., $29" in kColumns order.
    static const std::string insert = [] {
        std::string sql = "INSERT INTO jobs (" + std::string(kColumns) + ") VALUES (";
        for (std::size_t i = 1; i <= kColumnCount; ++i) sql += (i > 1 ? ", $" : "$") + std::to_string(i);
        return sql + ") RETURNING id";
    }();
    Transaction transaction(*m_connection, Kind::Write);
    const std::vector<Row> rows = m_connection->run(insert, values, Kind::Write);
    if (rows.size() != 1) throw StoreError(Kind::Write, m_name, "the record got no id");
    const std::int64_t id = RowReader(rows.front(), m_name).whole(0);
    // The serial number is marked in the same transaction as the record. If no serial_numbers row
    // matches, the UPDATE changes nothing and raises no error.
    if (r.serialNumber) {
        const Value spent[] = {storable(r.serialSeries), *r.serialNumber, std::string(r.result == Result::Ok ? "used" : "failed"),
                               id};
        m_connection->run("UPDATE serial_numbers SET state = $3, job_id = $4 WHERE series = $1 AND number = $2", spent,
                          Kind::Write);
    }
    transaction.commit();
    return id;
}

std::vector<JobRecord> Store::find(const Filter& filter) {
    std::vector<Value> parameters;
    std::string sql = "SELECT id, " + std::string(kColumns) + " FROM jobs" + whereClause(filter, parameters) +
                      " ORDER BY started_at DESC, id DESC";
    if (filter.limit > 0) {
        // The limit is bound too, numbered after the filter's parameters.
        parameters.emplace_back(static_cast<std::int64_t>(filter.limit));
        sql += " LIMIT $" + std::to_string(parameters.size());
    }
    std::vector<JobRecord> records;
    for (const Row& row : m_connection->run(sql, parameters, Kind::Read)) {
        const RowReader read(row, m_name);
        JobRecord r;
        // c follows the SELECT list: id first, then kColumns in order.
        std::size_t c = 0;
        r.id = read.whole(c++);
        r.startedAt = read.text(c++);
        r.endedAt = read.text(c++);
        r.station = read.text(c++);
        r.operatorName = read.text(c++);
        r.slot = read.text(c++);
        r.devicePath = read.text(c++);
        r.byId = read.text(c++);
        r.usbSerial = read.text(c++);
        r.deviceType = read.text(c++);
        // The signature is stored as BIGINT and narrowed back to 32 bits.
        r.signature = static_cast<std::int32_t>(read.whole(c++));
        // Flash before EEPROM, with path, bytes and hash each, as in kColumns.
        for (ImageRecord* image : {&r.flash, &r.eeprom}) {
            image->path = read.text(c++);
            image->bytes = static_cast<std::uint64_t>(read.whole(c++));
            image->sha256 = read.text(c++);
        }
        r.serialSeries = read.text(c++);
        r.serialNumber = read.optionalWhole(c++);
        r.steps = read.text(c++);
        // Any text other than "ok" reads as Failed.
        r.result = read.text(c++) == "ok" ? Result::Ok : Result::Failed;
        r.reason = read.text(c++);
        r.exitCode = static_cast<int>(read.whole(c++));
        r.message = read.text(c++);
        // seconds is NOT NULL in the schema; the 0 only covers a NULL the schema should not allow.
        r.seconds = read.optionalReal(c++).value_or(0);
        for (std::optional<double>* step : {&r.loginSeconds, &r.downloadSeconds, &r.verifySeconds, &r.finishSeconds})
            *step = read.optionalReal(c++);
        r.toolVersion = read.text(c++);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<DaySummary> Store::summary(const Filter& filter) {
    std::vector<Value> parameters;
    // One pass over the summary's index, grouped by day and both images; each group then counts
    // under each of its images.
    const std::string sql =
        "SELECT substr(started_at, 1, 10), flash_sha256, eeprom_sha256, min(flash_path), min(eeprom_path), count(*), "
        "sum(CASE WHEN result = 'ok' THEN 1 ELSE 0 END) FROM jobs" +
        whereClause(filter, parameters) + " GROUP BY substr(started_at, 1, 10), flash_sha256, eeprom_sha256";
    // Keyed by day and hash, this merges the rows where one image appears as flash in one row and
    // as EEPROM in another, or beside different partner images.
    std::map<std::pair<std::string, std::string>, DaySummary> groups;
    for (const Row& row : m_connection->run(sql, parameters, Kind::Read)) {
        const RowReader read(row, m_name);
        const std::int64_t tried = read.whole(5);
        const std::int64_t passed = read.whole(6);
        // Columns 1 and 2 hold the hashes, and image + 2 picks the matching path column, 3 or 4.
        for (const std::size_t image : {std::size_t{1}, std::size_t{2}}) {
            const std::string sha256 = read.text(image);
            // An empty hash means the job had no such image. A job with neither image is counted
            // nowhere.
            if (sha256.empty()) continue;
            DaySummary& day = groups[{read.text(0), sha256}];
            const std::string path = read.text(image + 2);
            // Keeps the smallest path across the merged rows. The empty sha256 marks a new entry,
            // whose empty path would otherwise always win the comparison.
            if (day.sha256.empty() || path < day.path) day.path = path;
            day.day = read.text(0);
            day.sha256 = sha256;
            day.tried += tried;
            day.passed += passed;
            // failed is derived, not counted: 5 tried with 3 passed gives 2.
            day.failed += tried - passed;
        }
    }
    std::vector<DaySummary> days;
    days.reserve(groups.size());
    for (auto& [key, day] : groups) days.push_back(std::move(day));
    // The map's order is day ascending, so the rows are sorted again: newest day first, then the
    // image with the most tries, then by hash to settle ties.
    std::sort(days.begin(), days.end(), [](const DaySummary& a, const DaySummary& b) {
        if (a.day != b.day) return a.day > b.day;
        if (a.tried != b.tried) return a.tried > b.tried;
        return a.sha256 < b.sha256;
    });
    // The limit counts day-and-image entries after merging, not jobs.
    if (filter.limit > 0 && days.size() > filter.limit) days.resize(filter.limit);
    return days;
}

}  // namespace records
