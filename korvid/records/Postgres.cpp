// SPDX-License-Identifier: MIT
// The store in a PostgreSQL database that several stations share. Parameters go apart from the
// statement (PQexecParams), typed by their values; the server's notices stay off the terminal.

#include "korvid/records/Connection.h"

#include "base/Text.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace records {

namespace {

// Type identifiers sent with each parameter, so the server reads its text as a 64-bit integer, as
// text or as a double. A zero, left for a null parameter, lets the server choose the type.
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kFloat8 = 701;

// Store::checkWritable runs the three LOCK statements inside a transaction that it then rolls
// back, so a database whose tables cannot be locked for writing fails before a job. The advisory
// lock is tied to the transaction, so it ends at its commit or rollback.
const Dialect kPostgres{
    "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
    "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = $1",
    // Stations that meet an empty database at once create the schema one after the other.
    "SELECT pg_advisory_xact_lock(7364021595)",
    {"LOCK TABLE jobs IN ROW EXCLUSIVE MODE", "LOCK TABLE serial_numbers IN ROW EXCLUSIVE MODE",
     "LOCK TABLE serial_series IN ROW EXCLUSIVE MODE"},
};

// Deleters, so that the connection and every result are freed on every path, a thrown StoreError
// included.
struct FinishConnection {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct ClearResult {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using ResultOwner = std::unique_ptr<PGresult, ClearResult>;

// Installed after connecting; it drops each notice the server sends, such as those that some
// CREATE statements produce.
void ignoreNotice(void*, const char*) {}

// The password as given and as libpq reads it (percent-decoded), so that an error text quoting
// either shows it masked.
std::vector<std::string> secretsOf(std::string_view uri) {
    std::vector<std::string> secrets;
    for (const auto& [at, length] : passwordRanges(uri)) {
        const std::string raw(uri.substr(at, length));
        secrets.push_back(raw);
        std::string decoded;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // The i + 2 bound makes sure both hex digits exist before raw[i + 2] is read, so a '%'
            // among the last two characters stays literal. A digit value below zero means "not a
            // hex digit". For example, "a%2Fb" decodes to "a/b", and "a%zz" stays as it is.
            const int high = i + 2 < raw.size() && raw[i] == '%' ? kv::hexDigitValue(raw[i + 1]) : -1;
            const int low = high >= 0 ? kv::hexDigitValue(raw[i + 2]) : -1;
            if (low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        // The decoded form is added only when it differs, so a password without escapes is listed
        // once.
        if (decoded != raw) secrets.push_back(decoded);
    }
    return secrets;
}

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // An empty secret would match at every position.
        if (secret.empty()) continue;
        // The search resumes just past the inserted "***", so the replacement itself is never
        // searched again. This also covers a secret such as "*" or "**" that the mask contains.
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // libpq's texts run over several lines; a message for the user is one.
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

class PostgresConnection : public Connection {
public:
    // The secrets are gathered before connecting, so the text of a failed connect can already be
    // masked. PGPASSWORD is added because libpq takes the password from it when the URI gives
    // none.
    PostgresConnection(const std::string& uri, std::string name) : m_name(std::move(name)), m_secrets(secretsOf(uri)) {
        if (const char* password = std::getenv("PGPASSWORD"); password && *password) m_secrets.emplace_back(password);
        // A server that does not answer must not hold the line forever; the URI may say otherwise.
        const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
        const char* values[] = {"10", "korvid", uri.c_str(), nullptr};
        // With the final argument nonzero, libpq parses the dbname value as the URI itself, and
        // the URI's settings win over the keys listed before it. So the 10-second connect_timeout
        // and the application name are only defaults.
        m_connection.reset(PQconnectdbParams(keys, values, 1));
        // PQconnectdbParams returns null only when libpq could not allocate the connection. A
        // refused or failed connect still returns an object, which is checked on the next line.
        if (!m_connection) throw StoreError(StoreError::Kind::Open, m_name, "cannot connect: out of memory");
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            throw StoreError(StoreError::Kind::Open, m_name,
                             "cannot connect: " + withoutSecrets(PQerrorMessage(m_connection.get()), m_secrets));
        PQsetNoticeProcessor(m_connection.get(), ignoreNotice, nullptr);
        // A statement stuck behind another station's lock gives up instead of hanging the job.
        run("SET statement_timeout = 30000", {}, StoreError::Kind::Open);
    }

    std::vector<Row> run(std::string_view sql, std::span<const Value> parameters, StoreError::Kind kind) override {
        // All three vectors are sized once, before any c_str() is taken, so the pointers into
        // texts stay valid until PQexecParams has read them.
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> pointers(parameters.size(), nullptr);
        std::vector<Oid> types(parameters.size(), 0);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const Value& value = parameters[i];
            if (std::holds_alternative<std::int64_t>(value)) {
                texts[i] = std::to_string(std::get<std::int64_t>(value));
                types[i] = kInt8;
            } else if (std::holds_alternative<double>(value)) {
                char buffer[32];
                // Seventeen significant digits bring back exactly the same double. The longest
                // such text, about 24 characters with sign and exponent, fits the buffer.
                std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(value));
                texts[i] = buffer;
                types[i] = kFloat8;
            } else if (std::holds_alternative<std::string>(value)) {
                texts[i] = std::get<std::string>(value);
                types[i] = kText;
            } else {
                // A null Value keeps its null pointer and type 0, which libpq sends as SQL NULL.
                continue;
            }
            pointers[i] = texts[i].c_str();
        }
        const std::string statement(sql);
        // The null length and format arrays make every parameter NUL-terminated text. The final 0
        // asks for every result column as text.
        ResultOwner result(PQexecParams(m_connection.get(), statement.c_str(), static_cast<int>(parameters.size()),
                                        types.data(), pointers.data(), nullptr, nullptr, 0));
        // A null result, for example when memory ran out, is treated as a failed statement; the
        // reason then comes from the connection.
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreError(kind, m_name, withoutSecrets(PQerrorMessage(m_connection.get()), m_secrets));
        std::vector<Row> rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Row row(static_cast<std::size_t>(columns));
            // A NULL cell stays an empty optional in the Row.
            for (int c = 0; c < columns; ++c)
                if (!PQgetisnull(result.get(), r, c))
                    row[static_cast<std::size_t>(c)] =
                        std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void begin(StoreError::Kind kind) override { run("BEGIN", {}, kind); }
    void commit(StoreError::Kind kind) override { run("COMMIT", {}, kind); }
    // A transaction that is open, or one aborted by a failed statement, is rolled back; an idle
    // connection is left alone. The temporary ResultOwner frees the result at once, and errors are
    // ignored, since the method is noexcept.
    void rollback() noexcept override {
        if (PQtransactionStatus(m_connection.get()) != PQTRANS_IDLE) ResultOwner(PQexec(m_connection.get(), "ROLLBACK"));
    }
    const Dialect& dialect() const noexcept override { return kPostgres; }

private:
    std::string m_name;
    std::vector<std::string> m_secrets;
    std::unique_ptr<PGconn, FinishConnection> m_connection;
};

}  // namespace

// Store's constructor calls this for a server location; it throws StoreError when the connection
// cannot be made or set up.
std::unique_ptr<Connection> openPostgres(const std::string& uri, const std::string& name) {
    return std::make_unique<PostgresConnection>(uri, name);
}

}  // namespace records
