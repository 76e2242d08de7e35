// SPDX-License-Identifier: MIT
#include "base/Text.h"
#include "platform/com/Internal.h"
#include "platform/com/SmallObject.h"

namespace com {

namespace {

// A failed conversion of one argument becomes the dispatch result the caller expects.
HResult argumentResult(const std::exception_ptr& error) {
    // Overflow and type mismatch keep their own dispatch codes; any other error number is reported
    // as kFail.
    kv::ErrorRecord record = kv::describe(error);
    if (record.number == kv::ErrOverflow) return kOverflow;
    if (record.number == kv::ErrTypeMismatch) return kTypeMismatch;
    return kFail;
}

// Finds the member by dispid and invoke flags in the slot's interface description. It then builds
// the argument array in declared order, converting each argument or filling a default, and calls
// the member with the owning object.
HResult invokeSlot(IDispatch* self, Dispid id, const Guid*, std::uint32_t, std::uint16_t flags, DispParams* params,
                   RawVariant* result, RawExcepInfo* exception, std::uint32_t* argError) {
    InterfaceSlot* slot = detail::slotOf(self);
    const MemberDesc* member = slot->desc ? slot->desc->find(id, flags) : nullptr;
    if (!member || !member->invoke) return kMemberNotFound;
    // A null params is treated as a call with no arguments.
    DispParams none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if (params->argCount > 0 && !params->args) return kInvalidArg;

    bool isPut = member->kind == MemberKind::PropertyPut || member->kind == MemberKind::PropertyPutRef;
    // The only named argument accepted is the property-put marker, as the first and only one on a
    // put. Any other named argument fails the call with kNoNamedArgs.
    for (std::uint32_t i = 0; i < params->namedCount; ++i)
        if (!isPut || i > 0 || !params->namedIds || params->namedIds[0] != kDispidPropertyPut) return kNoNamedArgs;

    const std::vector<ParamDesc>& declared = member->params;
    std::uint32_t count = params->argCount;
    // More arguments than declared parameters fail. Fewer are allowed, since the rest may be
    // optional, but a put needs at least its value.
    if (count > declared.size()) return kBadParamCount;
    if (isPut && count == 0) return kBadParamCount;

    // Callers pass arguments last first; a put's value comes first and belongs to the last parameter.
    auto given = [&](std::size_t index, std::uint32_t& position) -> const Variant* {
        // For a put with declared (index, value) and count 2, the raw array is (value, index):
        // parameter 1 is at position 0 and parameter 0 at position 1. For a method with count 3,
        // parameter 0 sits at position 2. An index past the count gives nullptr.
        bool isValue = isPut && index + 1 == declared.size();
        std::size_t positional = isPut ? count - 1 : count;
        if (!isValue && index >= positional) return nullptr;
        position = isValue ? 0 : count - 1 - static_cast<std::uint32_t>(index);
        return reinterpret_cast<const Variant*>(&params->args[position]);
    };

    try {
        std::vector<Variant> args(declared.size());
        for (std::size_t i = 0; i < declared.size(); ++i) {
            const ParamDesc& param = declared[i];
            std::uint32_t position = 0;
            const Variant* arg = given(i, position);
            try {
                // A missing argument takes the declared default. Failing that, an optional
                // parameter gets the missing marker for a Variant type, or an empty value
                // converted to its type. A required parameter fails the call, and argError names
                // its position.
                if (!arg || arg->isMissing()) {
                    if (param.flags & ParamHasDefault)
                        args[i] = param.defaultValue;
                    else if (param.optional())
                        args[i] =
                            param.type == VarType::Variant ? Variant::missing() : Variant().convertedTo(param.type);
                    else {
                        if (argError) *argError = position;
                        return kParamNotOptional;
                    }
                } else if (param.byRef() && arg->isRef()) {
                    (void)arg->value().convertedTo(param.type);
                    // A by-reference argument is passed on as the reference itself, so the member
                    // can write through it. The conversion above only checks that the value fits
                    // the type and throws if it does not.
                    args[i] = *arg;
                } else {
                    // A conversion failure is caught just below and reported with the argument's
                    // position.
                    args[i] = arg->convertedTo(param.type);
                }
            } catch (...) {
                if (argError) *argError = position;
                return argumentResult(std::current_exception());
            }
        }
        Variant out;
        // A put never gets a result pointer, so the caller's result stays untouched even when one
        // is supplied.
        member->invoke(*slot->owner, args.data(), result && !isPut ? &out : nullptr);
        if (result && !isPut) *result = out.release();
        return kOk;
    } catch (...) {
        // Exceptions thrown by the member itself go to storeException, which reports them through
        // exception.
        return storeException(std::current_exception(), exception);
    }
}

}  // namespace

namespace detail {

// No type information is offered; the count is always 0.
HResult typeInfoCountSlot(IDispatch*, std::uint32_t* count) {
    if (!count) return kPointer;
    *count = 0;
    return kOk;
}

HResult typeInfoSlot(IDispatch*, std::uint32_t, std::uint32_t, IUnknown** info) {
    if (info) *info = nullptr;
    return kNotImplemented;
}

// Resolves names[0] to a member id and each later name to the zero-based index of a
// case-insensitively matching parameter of that member. Unresolved entries get kDispidUnknown and
// make the result kUnknownName, while the other entries are still filled.
HResult idsOfNamesSlot(IDispatch* self, const Guid*, const char* const* names, std::uint32_t count, std::uint32_t,
                       Dispid* ids) {
    if (!names || !ids) return kPointer;
    if (count == 0) return kOk;
    const InterfaceDesc* desc = slotOf(self)->desc;
    const MemberDesc* member = desc ? desc->findByName(names[0] ? names[0] : "") : nullptr;
    HResult result = kOk;
    ids[0] = member ? member->id : kDispidUnknown;
    if (!member) result = kUnknownName;
    for (std::uint32_t i = 1; i < count; ++i) {
        ids[i] = kDispidUnknown;
        if (!member || !names[i]) continue;
        for (std::size_t p = 0; p < member->params.size(); ++p)
            if (kv::equalsIgnoreCase(member->params[p].name, names[i])) ids[i] = static_cast<Dispid>(p);
        if (ids[i] == kDispidUnknown) result = kUnknownName;
    }
    return result;
}

// The order follows the slot layout: QueryInterface, AddRef, Release, then the four dispatch
// slots, with Invoke at index 6, just below kFirstOwnSlot.
std::vector<void*> standardDispatchSlots() {
    const IUnknownVtbl& unknown = unknownSlots();
    return {reinterpret_cast<void*>(unknown.queryInterface),
            reinterpret_cast<void*>(unknown.addRef),
            reinterpret_cast<void*>(unknown.release),
            reinterpret_cast<void*>(&typeInfoCountSlot),
            reinterpret_cast<void*>(&typeInfoSlot),
            reinterpret_cast<void*>(&idsOfNamesSlot),
            reinterpret_cast<void*>(&invokeSlot)};
}

// Records the error for the caller before mapping its number to an HResult, so a failing slot both
// reports the error and returns it.
HResult failSlotCall(const std::exception_ptr& error) noexcept {
    kv::ErrorRecord record = kv::describe(error);
    setErrorRecord(record);
    return resultFromNumber(record.number);
}

}  // namespace detail

}  // namespace com
