// SPDX-License-Identifier: MIT
#pragma once
// The one exception type of the program and the mechanism that builds a failure's call trail.
//
// A guarded procedure is written as a function-try-block:
//
//     int clsKorvid::Foo(int x) try {
//         KV_PROC;
//         KV_STMT; step1();
//         int y = x * 2;
//         KV_STMT; step2(y);
//     } KV_RETHROW("clsKorvid.Foo")
//
// On the way out, every guarded procedure puts "clsKorvid.Foo(<statement>):" in front of the
// failure's source. A statement's number is the count of markers from KV_PROC up to its own
// (KV_STMT counts with __COUNTER__), so numbers grow in source order and no change of layout
// moves them. Exceptions that are not a kv::Failure are turned into one at the first guard.
//
// Where the markers go, in every folder:
// - Mark only a statement that can raise: a call that may fail, a conversion that may overflow,
//   an allocation the procedure cares to name. Assignments, comparisons and calls that cannot
//   fail carry no marker; a failure before the first marker reports statement 0.
// - A procedure that cannot raise carries no KV_PROC/KV_RETHROW either, unless its name belongs
//   in a call trail that a test or the error report shows (then it keeps the guard, and its
//   statements keep the numbers those texts expect).
// - Removing a marker renumbers the markers after it: keep every trail text the tests and the
//   error report show, adding the marker back where a text depends on it.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace kv {

// Error numbers for failures the program raises itself (the language run time's classic values).
enum ErrorNumber : std::int32_t {
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrOutOfMemory = 7,
    ErrSubscript = 9,
    ErrDivisionByZero = 11,
    ErrTypeMismatch = 13,
    ErrInternal = 51,
    ErrFileNotFound = 53,
    ErrFileAccess = 75,
};

inline constexpr std::string_view kProgramSource = "Korvid";

struct ErrorRecord {
    std::int32_t number = 0;
    std::string description;
    std::string source;

    bool empty() const { return number == 0 && description.empty() && source.empty(); }
    bool operator==(const ErrorRecord&) const = default;
};

class Failure : public std::exception {
public:
    Failure(std::int32_t number, std::string description, std::string source = std::string(kProgramSource));
    explicit Failure(ErrorRecord record);

    std::int32_t number() const noexcept { return m_record.number; }
    const std::string& description() const noexcept { return m_record.description; }
    const std::string& source() const noexcept { return m_record.source; }
    const ErrorRecord& record() const noexcept { return m_record; }

    // Puts "<procedure>(<statement>):" in front of the source.
    void addTrail(std::string_view procedure, int statement);

    const char* what() const noexcept override { return m_record.description.c_str(); }

private:
    ErrorRecord m_record;
};

// Raises a failure; the source defaults to the program's name.
[[noreturn]] void raise(std::int32_t number, std::string description, std::string source = std::string(kProgramSource));

// The standard description of one of the ErrorNumber values ("Overflow", "Type mismatch", ...).
std::string standardDescription(std::int32_t number);
[[noreturn]] void raise(ErrorNumber number);

// The record of any exception: a Failure as it is, std::bad_alloc as "Out of memory", another
// std::exception as an internal error with its text. An empty pointer gives an empty record.
ErrorRecord describe(const std::exception_ptr& error) noexcept;

// Only inside a catch block, for a procedure that ends a failure itself (records it and returns a
// result) instead of passing it on: the current exception's record. Also drops the statement
// number its unwinding left, so that it cannot end up in a later trail.
ErrorRecord endCurrentFailure() noexcept;

namespace detail {

// Tracks the statement a guarded procedure is executing. Its destructor, when run by unwinding,
// hands the statement number to the procedure's handler (which runs after the locals are gone).
// Statements are numbered by counting markers from the procedure's start (__COUNTER__), so the
// numbers follow the source order and no change of layout or formatting moves them.
class Frame {
public:
    explicit Frame(int firstMarker) noexcept : m_firstMarker(firstMarker), m_uncaught(std::uncaught_exceptions()) {}
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void at(int marker) noexcept { m_statement = marker - m_firstMarker; }
    int statement() const noexcept { return m_statement; }

private:
    int m_firstMarker;
    int m_statement = 0;
    int m_uncaught;
};

// The statement number left by the innermost frame that unwound; reading it resets it to 0.
int takeUnwoundStatement() noexcept;

// Only inside a catch block: adds the procedure's trail to the current exception and rethrows.
[[noreturn]] void rethrowWithTrail(std::string_view procedure);

}  // namespace detail
}  // namespace kv

#define KV_PROC \
    ::kv::detail::Frame kvFrame_ { __COUNTER__ }
#define KV_STMT kvFrame_.at(__COUNTER__)
#define KV_RETHROW(procedure)                      \
    catch (...) {                                  \
        ::kv::detail::rethrowWithTrail(procedure); \
    }
