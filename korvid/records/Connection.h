// SPDX-License-Identifier: MIT
#pragma once
// Inside the records library: what the store needs of a database, once for SQLite and once for
// PostgreSQL. The store's SQL is written once, with $1, $2 ... for its parameters.

#include "korvid/records/Records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace records {

// A bound parameter: NULL, a whole number, a real number or text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
// A result row: each column's text, nullopt for NULL.
using Row = std::vector<std::optional<std::string>>;

// Where the two databases' SQL differs.
struct Dialect {
    std::string_view idColumn;     // a table's own increasing key
    std::string_view tableExists;  // $1: a table's name; one row, its count
    std::string_view schemaLock;   // run first in the migration's transaction; "" when begin() locks
    std::vector<std::string_view> writeProbe;  // statements that need write access, rolled back
};

class Connection {
public:
    virtual ~Connection() = default;
    // Runs one statement and returns its rows. Throws StoreError of `kind` with the database's text.
    virtual std::vector<Row> run(std::string_view sql, std::span<const Value> parameters,
                                 StoreError::Kind kind) = 0;
    // A transaction that is to write: SQLite takes the write lock at once, so two writers never
    // meet halfway (the busy timeout waits for the other).
    virtual void begin(StoreError::Kind kind) = 0;
    virtual void commit(StoreError::Kind kind) = 0;
    virtual void rollback() noexcept = 0;
    virtual const Dialect& dialect() const noexcept = 0;
    // Throws StoreError (Write) when the connection can only read.
    virtual void checkNotReadOnly() {}
};

// Where the passwords of a postgresql:// URI stand (offset, length): the user's password before
// "@" and any password= query parameter.
std::vector<std::pair<std::size_t, std::size_t>> passwordRanges(std::string_view uri);

// `name` is the location as messages show it. Both throw StoreError (Open).
std::unique_ptr<Connection> openSqlite(const std::string& path, const std::string& name);
std::unique_ptr<Connection> openPostgres(const std::string& uri, const std::string& name);

}  // namespace records
