// SPDX-License-Identifier: MIT
#pragma once
// Result codes of the component interfaces and the failure record that crosses them.
//
// Every interface member returns an HResult: zero or positive is success, negative is failure.
// A failure raised inside a server travels as number, description and source: through Invoke in
// the caller's ExcepInfo (with kException as the result), through a direct vtable call in the
// thread's pending error record (setErrorRecord/takeErrorRecord). The helpers below turn either
// into a kv::Failure on the client side and a thrown exception into them on the server side.

#include "base/Failure.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace com {

using HResult = std::int32_t;

constexpr HResult resultCode(std::uint32_t bits) { return static_cast<HResult>(bits); }

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImplemented = resultCode(0x80004001);
inline constexpr HResult kNoInterface = resultCode(0x80004002);
inline constexpr HResult kPointer = resultCode(0x80004003);
inline constexpr HResult kFail = resultCode(0x80004005);
inline constexpr HResult kUnexpected = resultCode(0x8000FFFF);
inline constexpr HResult kOutOfMemory = resultCode(0x8007000E);
inline constexpr HResult kInvalidArg = resultCode(0x80070057);
inline constexpr HResult kUnknownInterface = resultCode(0x80020001);
inline constexpr HResult kMemberNotFound = resultCode(0x80020003);
inline constexpr HResult kParamNotFound = resultCode(0x80020004);
inline constexpr HResult kTypeMismatch = resultCode(0x80020005);
inline constexpr HResult kUnknownName = resultCode(0x80020006);
inline constexpr HResult kNoNamedArgs = resultCode(0x80020007);
inline constexpr HResult kBadVarType = resultCode(0x80020008);
inline constexpr HResult kException = resultCode(0x80020009);
inline constexpr HResult kOverflow = resultCode(0x8002000A);
inline constexpr HResult kBadIndex = resultCode(0x8002000B);
inline constexpr HResult kBadParamCount = resultCode(0x8002000E);
inline constexpr HResult kParamNotOptional = resultCode(0x8002000F);
inline constexpr HResult kNoAggregation = resultCode(0x80040110);
inline constexpr HResult kClassNotAvailable = resultCode(0x80040111);
inline constexpr HResult kClassNotRegistered = resultCode(0x80040154);
inline constexpr HResult kNoConnection = resultCode(0x80040200);
inline constexpr HResult kAdviseLimit = resultCode(0x80040201);
inline constexpr HResult kCannotConnect = resultCode(0x80040202);

// Error numbers a caller sees for the component failures that have no number of their own.
inline constexpr std::int32_t kErrLoadLibrary = 48;  // the library could not be loaded
inline constexpr std::int32_t kErrNoObject = 91;     // a member called on Nothing
inline constexpr std::int32_t kErrInvalidNull = 94;
inline constexpr std::int32_t kErrCantCreateObject = 429;  // class not registered or not creatable
inline constexpr std::int32_t kErrNoSuchInterface = 430;
inline constexpr std::int32_t kErrNoSuchMember = 438;
inline constexpr std::int32_t kErrNoNamedArguments = 446;
inline constexpr std::int32_t kErrArgumentNotOptional = 449;
inline constexpr std::int32_t kErrArgumentCount = 450;
inline constexpr std::int32_t kErrEntryPoint = 453;  // an exported entry point is missing
inline constexpr std::int32_t kErrBadFile = 321;     // a malformed registry, manifest or bag text

constexpr bool succeeded(HResult result) { return result >= 0; }
constexpr bool failed(HResult result) { return result < 0; }

// A raised error's number as a result code: small numbers (the language's own error numbers)
// go into the control facility 0x800A0000, numbers that are already negative stay as they are.
HResult resultFromNumber(std::int32_t number);

// The error number a caller sees for a result code (the inverse of resultFromNumber for the
// control facility; the classic language numbers for type mismatch, overflow, missing members and
// the like; the code itself otherwise), and its description.
std::int32_t numberFromResult(HResult result);
std::string describeResult(HResult result);

// The failure record of IDispatch::Invoke. Plain C layout: a number and two texts allocated by
// textAlloc (see Variant.h), owned by the record's holder. C++ callers use the ExcepInfo class.
struct RawExcepInfo {
    std::int32_t number;
    char* source;
    char* description;
};

// RAII owner of a RawExcepInfo; passed to Invoke by address (it has the same layout).
class ExcepInfo {
public:
    ExcepInfo() noexcept : m_raw{0, nullptr, nullptr} {}
    ~ExcepInfo();
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;

    RawExcepInfo* raw() noexcept { return &m_raw; }
    kv::ErrorRecord record() const;
    void set(const kv::ErrorRecord& record);
    void clear() noexcept;

private:
    RawExcepInfo m_raw;
};

// Server side: fills the caller's record from the exception in flight (any exception; kv::Failure
// keeps its number, description and source) and returns the result code to hand back.
HResult storeException(const std::exception_ptr& error, RawExcepInfo* info) noexcept;

// The calling thread's pending error record, set by a server whose direct vtable call failed and
// taken (and cleared) by the caller that checks the result.
void setErrorRecord(const kv::ErrorRecord& record) noexcept;
std::optional<kv::ErrorRecord> takeErrorRecord() noexcept;

// Client side: the kv::Failure for a failed result. kException with a filled record gives that
// record; other codes give numberFromResult/describeResult, with `source` as source. A pending
// thread error record whose result matches is used for direct vtable calls (throwIfFailed).
kv::Failure failureFromResult(HResult result, const RawExcepInfo* info, std::string source = "Korvid");

// Throws failureFromResult(result, nullptr or the pending record) when the result is a failure.
void throwIfFailed(HResult result, std::string source = "Korvid");

}  // namespace com
