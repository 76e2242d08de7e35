// SPDX-License-Identifier: MIT
#include "platform/com/Result.h"

#include "platform/com/Variant.h"

#include <cstdio>

namespace com {

namespace {

// Result codes with these high bits carry a language error number in their low 16 bits.
constexpr std::uint32_t kControlFacility = 0x800A0000u;

// Per thread, so only a caller on the same thread as the failing server sees the record.
thread_local std::optional<kv::ErrorRecord> t_pending;

// Prints eight uppercase hex digits of the bit pattern; kFail gives "80004005".
std::string hexCode(HResult result) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

// Negative numbers pass through as result codes unchanged. A positive number keeps only its low 16
// bits under the control facility, so 5 becomes 0x800A0005.
HResult resultFromNumber(std::int32_t number) {
    if (number < 0) return number;
    if (number == 0) return kFail;  // a failure without a number is still a failure
    return static_cast<HResult>(kControlFacility | (static_cast<std::uint32_t>(number) & 0xFFFFu));
}

// A control-facility code gives back its low 16 bits, so 0x800A0005 returns 5. Codes with no
// mapping come back unchanged and negative, which describeResult uses to tell the two apart.
std::int32_t numberFromResult(HResult result) {
    if ((static_cast<std::uint32_t>(result) & 0xFFFF0000u) == kControlFacility) return result & 0xFFFF;
    switch (result) {
        case kTypeMismatch:
            return kv::ErrTypeMismatch;
        case kOverflow:
            return kv::ErrOverflow;
        case kOutOfMemory:
            return kv::ErrOutOfMemory;
        case kInvalidArg:
            return kv::ErrInvalidCall;
        case kMemberNotFound:
        case kUnknownName:
            return kErrNoSuchMember;
        case kBadParamCount:
            return kErrArgumentCount;
        case kParamNotOptional:
            return kErrArgumentNotOptional;
        case kNoNamedArgs:
            return kErrNoNamedArguments;
        case kClassNotRegistered:
        case kClassNotAvailable:
            return kErrCantCreateObject;
        case kNoInterface:
            return kErrNoSuchInterface;
        default:
            return result;
    }
}

std::string describeResult(HResult result) {
    std::int32_t number = numberFromResult(result);
    switch (number) {
        case kErrNoSuchMember:
            return "Object doesn't support this property or method";
        case kErrArgumentCount:
            return "Wrong number of arguments or invalid property assignment";
        case kErrArgumentNotOptional:
            return "Argument not optional";
        case kErrNoNamedArguments:
            return "Object doesn't support named arguments";
        case kErrCantCreateObject:
            return "Component can't create object";
        case kErrNoSuchInterface:
            return "Class doesn't support the expected interface";
        default:
            break;
    }
    // A number different from the code means it was mapped to a language number with a standard
    // text. An unmapped code is described by its hex digits instead.
    if (number != result) return kv::standardDescription(number);
    return "Component call failed with result " + hexCode(result);
}

ExcepInfo::~ExcepInfo() { clear(); }

// Frees both texts and resets the pointers. A later set or the destructor then never frees the
// same text twice.
void ExcepInfo::clear() noexcept {
    textFree(m_raw.source);
    textFree(m_raw.description);
    m_raw = {0, nullptr, nullptr};
}

kv::ErrorRecord ExcepInfo::record() const {
    return {m_raw.number, std::string(textView(m_raw.description)), std::string(textView(m_raw.source))};
}

// Clears first, so the texts the record held before are freed and not leaked.
void ExcepInfo::set(const kv::ErrorRecord& record) {
    clear();
    m_raw.number = record.number;
    m_raw.source = textAlloc(record.source);
    m_raw.description = textAlloc(record.description);
}

// Old texts are freed and their pointers nulled before the new ones are allocated. If an
// allocation throws, the record holds no dangling pointer and its number becomes ErrOutOfMemory.
// kException is returned even when info is null.
HResult storeException(const std::exception_ptr& error, RawExcepInfo* info) noexcept {
    kv::ErrorRecord record = kv::describe(error);
    if (info) {
        try {
            textFree(info->source);
            textFree(info->description);
            info->source = nullptr;
            info->description = nullptr;
            info->number = record.number;
            info->source = textAlloc(record.source);
            info->description = textAlloc(record.description);
        } catch (...) {
            info->number = kv::ErrOutOfMemory;
        }
    }
    return kException;
}

// Copying the record can throw while allocating. In that case the pending record is cleared rather
// than left holding an older one, which keeps the function noexcept.
void setErrorRecord(const kv::ErrorRecord& record) noexcept {
    try {
        t_pending = record;
    } catch (...) {
        t_pending.reset();
    }
}

// The swap leaves the thread's slot empty, so each record is taken only once.
std::optional<kv::ErrorRecord> takeErrorRecord() noexcept {
    std::optional<kv::ErrorRecord> record;
    record.swap(t_pending);
    return record;
}

// The caller's record is used only for kException, and only when it carries a number or
// description. A zero number becomes ErrInternal, and an empty source is filled with `source`.
kv::Failure failureFromResult(HResult result, const RawExcepInfo* info, std::string source) {
    if (result == kException && info && (info->number != 0 || info->description)) {
        kv::ErrorRecord record{info->number, std::string(textView(info->description)),
                               std::string(textView(info->source))};
        if (record.number == 0) record.number = kv::ErrInternal;
        if (record.source.empty()) record.source = source;
        return kv::Failure(std::move(record));
    }
    return kv::Failure(numberFromResult(result), describeResult(result), std::move(source));
}

// The pending record is always taken, and it is used only when its number maps back to this
// result: number 5 matches 0x800A0005. A record left over from an unrelated call is dropped rather
// than reported.
void throwIfFailed(HResult result, std::string source) {
    if (succeeded(result)) return;
    std::optional<kv::ErrorRecord> pending = takeErrorRecord();
    if (pending && resultFromNumber(pending->number) == result) {
        if (pending->source.empty()) pending->source = source;
        throw kv::Failure(std::move(*pending));
    }
    throw failureFromResult(result, nullptr, std::move(source));
}

}  // namespace com
