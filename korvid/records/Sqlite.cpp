// SPDX-License-Identifier: MIT
// The store in an SQLite file: write-ahead log, so that readers never wait for the writer, and a
// busy timeout, so that gang children writing at once wait for each other instead of failing.

#include "korvid/records/Connection.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace records {

namespace {

// Long enough for every child of a large gang to take its turn at the lock; a writer holds it
// for one short transaction.
constexpr int kBusyTimeoutMs = 30000;

const Dialect kSqlite{
    "INTEGER PRIMARY KEY",
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = $1",
    "",
    {},  // BEGIN IMMEDIATE is the probe
};

struct CloseDatabase {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

class SqliteConnection : public Connection {
public:
    SqliteConnection(const std::string& path, std::string name) : m_name(std::move(name)) {
        sqlite3* db = nullptr;
        const int code =
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        m_db.reset(db);
        if (code != SQLITE_OK)
            throw StoreError(StoreError::Kind::Open, m_name,
                             std::string("cannot open: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // A file that may only be read is still read (kvdrive records); checkNotReadOnly() says so
        // before a job.
        if (sqlite3_db_readonly(db, "main") == 1) return;
        // Kept in the file once set; a file system without shared memory keeps the rollback journal.
        run("PRAGMA journal_mode = WAL", {}, StoreError::Kind::Open);
        // Every commit reaches the disk: a record is the line's evidence.
        run("PRAGMA synchronous = FULL", {}, StoreError::Kind::Open);
    }

    std::vector<Row> run(std::string_view sql, std::span<const Value> parameters, StoreError::Kind kind) override {
        sqlite3_stmt* statement = prepared(sql, kind);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const Value& value = parameters[i];
            int code = SQLITE_OK;
            if (std::holds_alternative<std::int64_t>(value))
                code = sqlite3_bind_int64(statement, index, std::get<std::int64_t>(value));
            else if (std::holds_alternative<double>(value))
                code = sqlite3_bind_double(statement, index, std::get<double>(value));
            else if (std::holds_alternative<std::string>(value)) {
                const std::string& text = std::get<std::string>(value);
                code = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else
                code = sqlite3_bind_null(statement, index);
            if (code != SQLITE_OK) fail(kind, "cannot bind a value");
        }
        std::vector<Row> rows;
        for (;;) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) break;
            if (code != SQLITE_ROW) {
                const std::string reason = sqlite3_errmsg(m_db.get());
                sqlite3_reset(statement);
                throw StoreError(kind, m_name, reason);
            }
            Row row(static_cast<std::size_t>(sqlite3_column_count(statement)));
            for (int column = 0; column < static_cast<int>(row.size()); ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_NULL) continue;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row[static_cast<std::size_t>(column)] =
                    std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(statement);
        return rows;
    }

    void begin(StoreError::Kind kind) override { run("BEGIN IMMEDIATE", {}, kind); }
    void commit(StoreError::Kind kind) override { run("COMMIT", {}, kind); }
    void rollback() noexcept override {
        if (!sqlite3_get_autocommit(m_db.get())) sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    const Dialect& dialect() const noexcept override { return kSqlite; }
    void checkNotReadOnly() override {
        if (sqlite3_db_readonly(m_db.get(), "main") == 1)
            throw StoreError(StoreError::Kind::Write, m_name, "the file may only be read");
    }

private:
    [[noreturn]] void fail(StoreError::Kind kind, const std::string& what) {
        throw StoreError(kind, m_name, what + ": " + sqlite3_errmsg(m_db.get()));
    }

    // The store's statements are few and run again and again: each is prepared once.
    sqlite3_stmt* prepared(std::string_view sql, StoreError::Kind kind) {
        std::string text(sql);
        auto found = m_statements.find(text);
        if (found != m_statements.end()) return found->second.get();
        // SQLite reads ?N where PostgreSQL reads $N; the store's SQL holds no other dollar sign.
        std::string local = text;
        for (char& c : local)
            if (c == '$') c = '?';
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db.get(), local.c_str(), static_cast<int>(local.size() + 1), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK)
            throw StoreError(kind, m_name, sqlite3_errmsg(m_db.get()));
        return m_statements.emplace(std::move(text), std::unique_ptr<sqlite3_stmt, FinalizeStatement>(statement))
            .first->second.get();
    }

    std::string m_name;
    std::unique_ptr<sqlite3, CloseDatabase> m_db;
    // Declared after the database, so they are finalized before it closes.
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, FinalizeStatement>> m_statements;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path, const std::string& name) {
    return std::make_unique<SqliteConnection>(path, name);
}

}  // namespace records
