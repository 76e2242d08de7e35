// SPDX-License-Identifier: MIT
#include "base/Failure.h"

#include <new>

namespace kv {

namespace {
// One per thread, since each thread unwinds its own exceptions: Frame destructors set it and the
// next guard's handler reads and clears it.
thread_local int t_unwoundStatement = 0;
}

Failure::Failure(std::int32_t number, std::string description, std::string source)
    : m_record{number, std::move(description), std::move(source)} {}

Failure::Failure(ErrorRecord record) : m_record(std::move(record)) {}

// Trails grow outward: an inner guard makes "A.Inner(2):Korvid", and the guard around it then
// makes "A.Outer(1):A.Inner(2):Korvid".
void Failure::addTrail(std::string_view procedure, int statement) {
    std::string trail;
    trail.reserve(procedure.size() + 16 + m_record.source.size());
    trail.append(procedure).append("(").append(std::to_string(statement)).append("):");
    trail.append(m_record.source);
    m_record.source = std::move(trail);
}

void raise(std::int32_t number, std::string description, std::string source) {
    throw Failure(number, std::move(description), std::move(source));
}

std::string standardDescription(std::int32_t number) {
    switch (number) {
        case ErrInvalidCall:
            return "Invalid procedure call or argument";
        case ErrOverflow:
            return "Overflow";
        case ErrOutOfMemory:
            return "Out of memory";
        case ErrSubscript:
            return "Subscript out of range";
        case ErrDivisionByZero:
            return "Division by zero";
        case ErrTypeMismatch:
            return "Type mismatch";
        case ErrInternal:
            return "Internal error";
        case ErrFileNotFound:
            return "File not found";
        case ErrFileAccess:
            return "Path/File access error";
        default:
            return "Application-defined or object-defined error";
    }
}

void raise(ErrorNumber number) { raise(number, standardDescription(number)); }

// The outer try catches a throw while building the record, such as bad_alloc from the string
// concatenation, which would otherwise end the program through noexcept.
ErrorRecord describe(const std::exception_ptr& error) noexcept {
    if (!error) return {};
    try {
        try {
            std::rethrow_exception(error);
        } catch (const Failure& failure) {
            return failure.record();
        } catch (const std::bad_alloc&) {
            return {ErrOutOfMemory, standardDescription(ErrOutOfMemory), std::string(kProgramSource)};
        } catch (const std::exception& other) {
            return {ErrInternal, standardDescription(ErrInternal) + ": " + other.what(), std::string(kProgramSource)};
        } catch (...) {
            return {ErrInternal, standardDescription(ErrInternal), std::string(kProgramSource)};
        }
    } catch (...) {
        // Building the record itself ran out of memory: an empty-text record still carries the number.
        ErrorRecord fallback;
        fallback.number = ErrOutOfMemory;
        return fallback;
    }
}

ErrorRecord endCurrentFailure() noexcept {
    detail::takeUnwoundStatement();
    return describe(std::current_exception());
}

namespace detail {

Frame::~Frame() {
    // Comparing with the count taken at construction tells unwinding from a normal scope exit. A
    // procedure's frame is destroyed before its own handler runs, so that handler reads this
    // number before an outer frame overwrites it.
    if (std::uncaught_exceptions() > m_uncaught) t_unwoundStatement = m_statement;
}

int takeUnwoundStatement() noexcept {
    int statement = t_unwoundStatement;
    t_unwoundStatement = 0;
    return statement;
}

void rethrowWithTrail(std::string_view procedure) {
    // Taken before the rethrow, which unwinds the calling procedure's frame and writes that
    // frame's own number.
    int statement = takeUnwoundStatement();
    try {
        throw;
    } catch (Failure& failure) {
        failure.addTrail(procedure, statement);
        throw;
    } catch (...) {
        // Any other exception becomes a Failure carrying describe's record, so guards further out
        // take the first branch and only extend the trail.
        Failure converted(describe(std::current_exception()));
        converted.addTrail(procedure, statement);
        throw converted;
    }
}

}  // namespace detail
}  // namespace kv
