// SPDX-License-Identifier: MIT
#pragma once
// The line's records: one row per programming job, and the serial numbers handed out, in a store
// that is an SQLite file (one station; the default) or a PostgreSQL database that several
// stations share. One schema with a version number, created and migrated by the program; every
// write is one transaction and every value travels as a bound parameter. Plain C++.
//
// A Store is one connection: use it from one thread, and open a new one in a forked child.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace records {

// The store could not be opened or used. what() names the store (a password masked) and says why.
class StoreError : public std::runtime_error {
public:
    enum class Kind : unsigned char {
        Open,   // not reached, not a store, or of a newer schema
        Write,  // a write or the check that one is possible failed
        Read,
    };
    StoreError(Kind kind, const std::string& store, const std::string& reason)
        : std::runtime_error(store + ": " + reason), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

enum class Result : unsigned char { Ok, Failed };

struct ImageRecord {
    std::string path;         // as the user named it; "" when the job had no such image
    std::uint64_t bytes = 0;  // the file's size
    std::string sha256;       // of the file, 64 lower-case hexadecimal digits; "" without a file
};

// One job as the store keeps it. Times are UTC in ISO 8601 to the second ("2024-05-01T09:30:00Z").
struct JobRecord {
    std::int64_t id = 0;  // given by the store
    std::string startedAt;
    std::string endedAt;
    std::string station;
    std::string operatorName;
    std::string slot;  // the device list's label, "" without one
    std::string devicePath;
    std::string byId;       // /dev/serial/by-id/ name of the adapter, "" when unknown
    std::string usbSerial;  // the adapter's USB serial number, "" when unknown
    std::string deviceType;
    std::int32_t signature = 0;
    ImageRecord flash;
    ImageRecord eeprom;
    std::string serialSeries;  // "" when the job wrote no serial number
    std::optional<std::int64_t> serialNumber;
    std::string steps;  // the steps done, in order, separated by blanks ("login download verify finish")
    Result result = Result::Failed;
    std::string reason;  // a stable lower-case name ("block-refused"); "none" after a success
    int exitCode = 0;
    std::string message;
    double seconds = 0;  // the job's own time
    std::optional<double> loginSeconds;
    std::optional<double> downloadSeconds;
    std::optional<double> verifySeconds;
    std::optional<double> finishSeconds;
    std::string toolVersion;
};

// Which records to read; every part that is set must match.
struct Filter {
    std::string since{};  // jobs started at or after this time (the records' form, see sinceTime)
    std::optional<std::int64_t> serialNumber{};
    std::string imageSha256{};  // the flash or the EEPROM image's
    std::optional<Result> result{};
    std::string station{};
    std::size_t limit = 0;  // the most recent ones; 0: all
};

// The boards one image went to on one day (UTC). A job with two images counts under each.
struct DaySummary {
    std::string day;  // "2024-05-01"
    std::string sha256;
    std::string path;  // one of the names the image had
    std::int64_t tried = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
};

inline constexpr int kSchemaVersion = 1;

class Connection;

class Store {
public:
    // Opens the store at `location`, a file path or a postgresql:// (postgres://) URI, creating
    // the file and the schema, or migrating an older schema, when needed. Throws StoreError.
    explicit Store(const std::string& location);
    ~Store();
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;

    // The location for people: a URI's password is masked.
    const std::string& name() const noexcept { return m_name; }
    int schemaVersion();

    // Throws StoreError (Write) unless a record could be written now.
    void checkWritable();
    // The next number of `series`, in one transaction: never handed out before, on any station
    // sharing the store. A new series starts at `start`; a start above the series' next number
    // moves it up (never down). The number is kept as taken until add() names it.
    std::int64_t takeSerial(const std::string& series, std::int64_t start, const std::string& station);
    // Adds the record in one transaction, and marks its serial number used or failed; the id.
    std::int64_t add(const JobRecord& record);

    std::vector<JobRecord> find(const Filter& filter);
    // Most recent day first.
    std::vector<DaySummary> summary(const Filter& filter);

private:
    void migrate();

    std::unique_ptr<Connection> m_connection;
    std::string m_name;
};

// $XDG_STATE_HOME/korvid/records.sqlite, else ~/.local/state/korvid/records.sqlite.
std::string defaultLocation();
// Creates the folders of the default location that are missing, each 0700. Throws StoreError.
void makeDefaultFolder(const std::string& location);
bool isServerLocation(std::string_view location) noexcept;
// The location with a URI's password (user:PASSWORD@ or password=PASSWORD) replaced by ***.
std::string maskedLocation(std::string_view location);

// The records' form of a time.
std::string isoTime(std::chrono::system_clock::time_point time);
// --since: a date ("2024-05-01"), a UTC time ("2024-05-01T09:30", seconds and a final Z
// optional), or a span back from `now` ("90m", "12h", "7d"). nullopt for any other text.
std::optional<std::string> sinceTime(std::string_view text, std::chrono::system_clock::time_point now);

// How a serial number is written into the EEPROM image.
struct SerialFormat {
    enum class Kind : unsigned char { U16Le, U32Le, U32Be, Ascii };
    Kind kind = Kind::U32Le;
    int digits = 0;  // Ascii: decimal digits, zero-padded (1 to 18)

    std::size_t width() const noexcept;  // bytes in the image
    std::string name() const;            // as given: "u32le", "ascii:8"
};
// "u16le", "u32le", "u32be" or "ascii:N"; nullopt for any other text.
std::optional<SerialFormat> serialFormatOf(std::string_view text);
// The bytes of `number` in `format`; nullopt when it does not fit (negative, too large).
std::optional<std::string> serialBytes(std::int64_t number, const SerialFormat& format);

}  // namespace records
