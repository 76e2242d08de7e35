// SPDX-License-Identifier: MIT
#pragma once
// How members of C++ server classes are bound to dispatch calls and slot-table calls; used by
// the builders in Server.h and by nothing else. Changing it changes no caller's code.

#include "platform/com/ObjectBase.h"

#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace com {

namespace detail {

// How C++ member types travel: as variants through Invoke, as C types through slots.

template <class T, class = void>
struct Value;

// PlainValue serves the numeric types whose slot form is the value itself: In is passed by value,
// Ref and Out are plain pointers, and Conv supplies only the variant extraction, so each
// specialization below just names its getter. store and storeOut are the same because nothing is
// owned.
template <class T, VarType V, class Conv>
struct PlainValue {
    // This tag is what deducedParam writes into a parameter description, so a member's C++
    // signature alone decides the declared variant type.
    static constexpr VarType type = V;
    using In = T;
    using Ref = T*;
    using Out = T*;
    // Extraction is delegated to Conv, so whatever conversion rules the chosen Variant method
    // applies also hold for bound members.
    static T from(const Variant& v) { return Conv::get(v); }
    static Variant to(const T& x) { return Variant(x); }
    static T fromIn(In x) { return x; }
    static T fromRef(Ref p) { return *p; }
    static void store(Ref p, T x) { *p = x; }
    static void storeOut(Out p, T x) { *p = x; }
};
// Each adapter forwards to one Variant conversion method; PlainValue calls it as Conv::get.
struct GetInt16 {
    static std::int16_t get(const Variant& v) { return v.toInt16(); }
};
struct GetInt32 {
    static std::int32_t get(const Variant& v) { return v.toInt32(); }
};
struct GetUInt32 {
    static std::uint32_t get(const Variant& v) { return v.toUInt32(); }
};
struct GetSingle {
    static float get(const Variant& v) { return v.toSingle(); }
};
struct GetDouble {
    static double get(const Variant& v) { return v.toDouble(); }
};

template <>
struct Value<std::int16_t> : PlainValue<std::int16_t, VarType::Int16, GetInt16> {};
template <>
struct Value<std::int32_t> : PlainValue<std::int32_t, VarType::Int32, GetInt32> {};
template <>
struct Value<std::uint32_t> : PlainValue<std::uint32_t, VarType::UInt32, GetUInt32> {};
template <>
struct Value<float> : PlainValue<float, VarType::Single, GetSingle> {};
template <>
struct Value<double> : PlainValue<double, VarType::Double, GetDouble> {};

// Enums travel as 32-bit integers in both forms and are cast only at this boundary. The cast is
// unchecked, so an integer such as 7 becomes an enum value even when no enumerator has it.
template <class E>
struct Value<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr VarType type = VarType::Int32;
    using In = std::int32_t;
    using Ref = std::int32_t*;
    using Out = std::int32_t*;
    static E from(const Variant& v) { return static_cast<E>(v.toInt32()); }
    static Variant to(E x) { return Variant(static_cast<std::int32_t>(x)); }
    static E fromIn(In x) { return static_cast<E>(x); }
    static E fromRef(Ref p) { return static_cast<E>(*p); }
    static void store(Ref p, E x) { *p = static_cast<std::int32_t>(x); }
    static void storeOut(Out p, E x) { *p = static_cast<std::int32_t>(x); }
};

// bool uses VariantBool in slots; the C++ member only ever sees a true bool.
template <>
struct Value<bool> {
    static constexpr VarType type = VarType::Bool;
    using In = VariantBool;
    using Ref = VariantBool*;
    using Out = VariantBool*;
    static bool from(const Variant& v) { return v.toBool(); }
    static Variant to(bool x) { return Variant(x); }
    // Any nonzero VariantBool reads as true, not only kVariantTrue; writes always use kVariantTrue
    // or kVariantFalse.
    static bool fromIn(In x) { return x != 0; }
    static bool fromRef(Ref p) { return *p != 0; }
    static void store(Ref p, bool x) { *p = x ? kVariantTrue : kVariantFalse; }
    static void storeOut(Out p, bool x) { store(p, x); }
};

// Text crosses slots as char* buffers from textAlloc; by-reference and out slots hand ownership of
// a buffer between the caller and this code.
template <>
struct Value<std::string> {
    static constexpr VarType type = VarType::Text;
    using In = const char*;
    using Ref = char**;
    using Out = char**;
    static std::string from(const Variant& v) { return v.toText(); }
    static Variant to(const std::string& x) { return Variant(x); }
    static std::string fromIn(In x) { return std::string(textView(x)); }
    static std::string fromRef(Ref p) { return std::string(textView(*p)); }
    // The new copy is made before the old buffer is freed, so *p never points at freed memory, and
    // if textAlloc throws the caller's buffer is left as it was.
    static void store(Ref p, const std::string& x) {
        char* fresh = textAlloc(x);
        textFree(*p);
        *p = fresh;
    }
    // An out slot holds no buffer yet, so nothing is freed; the caller owns the new buffer.
    static void storeOut(Out p, const std::string& x) { *p = textAlloc(x); }
};

// Variants cross slots as RawVariant, and the reinterpret_casts below rely on Variant sharing
// RawVariant's layout.
template <>
struct Value<Variant> {
    static constexpr VarType type = VarType::Variant;
    using In = const RawVariant*;
    using Ref = RawVariant*;
    using Out = RawVariant*;
    // Only a by-reference variant that points at another variant is unwrapped, one level, so the
    // member sees the referenced value; by-reference variants of other types pass through
    // unchanged.
    static Variant from(const Variant& v) { return v.isRef() && v.type() == VarType::Variant ? v.value() : v; }
    static Variant to(const Variant& x) { return x; }
    // A null In pointer gives an empty Variant instead of being dereferenced.
    static Variant fromIn(In x) { return x ? Variant(*reinterpret_cast<const Variant*>(x)) : Variant(); }
    static Variant fromRef(Ref p) { return *reinterpret_cast<Variant*>(p); }
    static void store(Ref p, const Variant& x) { *reinterpret_cast<Variant*>(p) = x; }
    // x is copied and the copy's raw form is released into *p, which gives the caller ownership
    // without touching x.
    static void storeOut(Out p, const Variant& x) { *p = Variant(x).release(); }
};

// Interface pointers: IDispatch is tagged Dispatch, and every other interface is tagged Unknown.
template <class I>
struct ObjectValue {
    static constexpr VarType type = std::is_same_v<I, IDispatch> ? VarType::Dispatch : VarType::Unknown;
    using In = I*;
    using Ref = I**;
    using Out = I**;
    // The variant hands out an added reference and adopt takes it over, so the returned Ptr owns
    // exactly one reference.
    static Ptr<I> from(const Variant& v) {
        if constexpr (std::is_same_v<I, IDispatch>)
            return Ptr<I>::adopt(v.toDispatchAddRef());
        else
            return Ptr<I>::adopt(v.toUnknownAddRef());
    }
    static Variant to(const Ptr<I>& x) { return Variant(x.get()); }
    // share takes a reference of its own, so the caller keeps its reference to the slot pointer.
    static Ptr<I> fromIn(In x) { return Ptr<I>::share(x); }
    static Ptr<I> fromRef(Ref p) { return Ptr<I>::share(*p); }
    // Adopting the old pointer into a local makes sure it is released when the function ends,
    // after the new reference from x has been detached into the slot.
    static void store(Ref p, Ptr<I> x) {
        Ptr<I> old = Ptr<I>::adopt(*p);
        *p = x.detach();
    }
    // An out slot owns nothing yet, so x's reference is handed over without releasing anything.
    static void storeOut(Out p, Ptr<I> x) { *p = x.detach(); }
};
template <>
struct Value<Ptr<IDispatch>> : ObjectValue<IDispatch> {};
template <>
struct Value<Ptr<IUnknown>> : ObjectValue<IUnknown> {};

template <class P>
using Bare = std::remove_cvref_t<P>;
// Only non-const lvalue references count as by-reference: std::int32_t& is in-out, while const
// std::string& and plain values are in-only.
template <class P>
inline constexpr bool kIsRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

// A parameter's value held during a call, and how it goes back.
template <class P>
struct Arg {
    using V = Value<Bare<P>>;
    using Slot = std::conditional_t<kIsRef<P>, typename V::Ref, typename V::In>;
    // A converted copy lives here for the whole call; the member gets a reference to it, and
    // changes reach the caller only through writeBack.
    Bare<P> value;
    // Builds the copy from a dispatch argument.
    explicit Arg(Variant& v) : value(V::from(v)) {}
    // Builds the copy from a slot argument, reading through the pointer when the parameter is
    // by-reference.
    explicit Arg(Slot s) : value(read(s)) {}
    static Bare<P> read(Slot s) {
        if constexpr (kIsRef<P>)
            return V::fromRef(s);
        else
            return V::fromIn(s);
    }
    Bare<P>& get() { return value; }
    // Only by-reference parameters write back; in-only arguments are left untouched.
    void writeBack(Variant& v) {
        if constexpr (kIsRef<P>) v.assign(V::to(value));
    }
    void writeBack(Slot s) {
        // The value is moved out, so the Arg must not be read after this.
        if constexpr (kIsRef<P>) V::store(s, std::move(value));
    }
};

// MemberTraits splits a member pointer into class, result and parameters; the const and noexcept
// forms forward to the plain one, so those members bind the same way.
template <class F>
struct MemberTraits;
template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...)> {
    using Class = C;
    using Result = R;
    using Params = std::tuple<P...>;
};
template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) const> : MemberTraits<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) noexcept> : MemberTraits<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) const noexcept> : MemberTraits<R (C::*)(P...)> {};

// Turns an exception caught inside a slot function into the HResult that the slot returns.
HResult failSlotCall(const std::exception_ptr& error) noexcept;

// Params defaults to the member's own parameter list, so callers write just Thunks<&C::member>.
template <auto Fn, class Params = typename MemberTraits<decltype(Fn)>::Params>
struct Thunks;

template <auto Fn, class... P>
struct Thunks<Fn, std::tuple<P...>> {
    using Traits = MemberTraits<decltype(Fn)>;
    using C = typename Traits::Class;
    using R = typename Traits::Result;

    template <std::size_t... I>
    static void invokeWith(ObjectBase& object, Variant* args, Variant* result, std::index_sequence<I...>) {
        // The downcast is valid only when the ObjectBase really is a C, the class that owns Fn.
        C& self = static_cast<C&>(object);
        std::tuple<Arg<P>...> held(args[I]...);
        if constexpr (std::is_void_v<R>) {
            (self.*Fn)(std::get<I>(held).get()...);
        } else {
            R r = (self.*Fn)(std::get<I>(held).get()...);
            // A null result means the caller wants no value; the result is stored before any
            // by-reference argument is written back.
            if (result) *result = Value<Bare<R>>::to(r);
        }
        (std::get<I>(held).writeBack(args[I]), ...);
    }
    static void invoke(ObjectBase& object, Variant* args, Variant* result) {
        invokeWith(object, args, result, std::index_sequence_for<P...>{});
    }
};

// SlotThunk makes a member callable through a table of C function pointers: the InterfaceSlot*
// comes first, then each parameter in slot form, then the result pointer last. For example,
// add(int32, int32) becomes HResult(InterfaceSlot*, int32, int32, int32*), which is the AddFn the
// C client calls.
template <auto Fn, class... Params>
struct SlotThunk;
template <auto Fn, class... P>
struct SlotThunk<Fn, std::tuple<P...>> {
    using Traits = MemberTraits<decltype(Fn)>;
    using C = typename Traits::Class;
    using R = typename Traits::Result;

    template <std::size_t... I>
    static void callWith(InterfaceSlot* self, std::tuple<typename Arg<P>::Slot...>& slotArgs,
                         [[maybe_unused]] void* out, std::index_sequence<I...>) {
        // owner is the object that the called interface slot belongs to.
        C& object = static_cast<C&>(*self->owner);
        std::tuple<Arg<P>...> held(std::get<I>(slotArgs)...);
        if constexpr (std::is_void_v<R>) {
            (object.*Fn)(std::get<I>(held).get()...);
        } else {
            R r = (object.*Fn)(std::get<I>(held).get()...);
            // out arrives as void* and is cast back to the result type's Out pointer before
            // storing.
            Value<Bare<R>>::storeOut(static_cast<typename Value<Bare<R>>::Out>(out), std::move(r));
        }
        (std::get<I>(held).writeBack(std::get<I>(slotArgs)), ...);
    }

    // Being noexcept, with every exception turned into an HResult, keeps C++ exceptions from
    // crossing into C callers.
    static HResult withoutResult(InterfaceSlot* self, typename Arg<P>::Slot... args) noexcept {
        try {
            std::tuple<typename Arg<P>::Slot...> slotArgs(args...);
            callWith(self, slotArgs, nullptr, std::index_sequence_for<P...>{});
            return kOk;
        } catch (...) {
            return failSlotCall(std::current_exception());
        }
    }
    template <class Out>
    static HResult withResult(InterfaceSlot* self, typename Arg<P>::Slot... args, Out out) noexcept {
        // A null result pointer is refused before the member runs, so the call has no side
        // effects.
        if (!out) return kPointer;
        try {
            std::tuple<typename Arg<P>::Slot...> slots(args...);
            callWith(self, slots, out, std::index_sequence_for<P...>{});
            return kOk;
        } catch (...) {
            return failSlotCall(std::current_exception());
        }
    }
    // The exact signature is erased into SlotFunction; the slot must be called with the signature
    // SlotThunk declared, or the call is undefined.
    static SlotFunction function() {
        if constexpr (std::is_void_v<R>) {
            return reinterpret_cast<SlotFunction>(&withoutResult);
        } else {
            using Out = typename Value<Bare<R>>::Out;
            return reinterpret_cast<SlotFunction>(&withResult<Out>);
        }
    }
};

// deducedParam keeps the given description but takes the type and direction from the C++
// parameter: In is always set, and Out only for by-reference. For example, std::int32_t& gives
// Int32 with ParamIn|ParamOut, and an Out bit given on a value parameter is cleared.
template <class P>
ParamDesc deducedParam(const ParamDesc& given) {
    ParamDesc param = given;
    param.type = Value<Bare<P>>::type;
    param.flags = (param.flags & ~(ParamIn | ParamOut)) | ParamIn | (kIsRef<P> ? ParamOut : 0u);
    return param;
}

// Compares the number of parameter descriptions given for member with the number the C++ member
// declares.
void checkParamCount(const std::string& member, std::size_t declared, std::size_t given);

}  // namespace detail

namespace detail {
using LibraryFunction = const TypeLibrary& (*)();
// Server entry points, each passed the function that yields the library's type library.
HResult serverGetClassObject(LibraryFunction library, ModuleState& module, const Guid* clsid, const Guid* iid,
                             void** object) noexcept;
HResult serverCanUnloadNow(ModuleState& module) noexcept;
HResult serverRegister(LibraryFunction library, const void* anyAddressInLibrary) noexcept;
HResult serverUnregister(LibraryFunction library, const void* anyAddressInLibrary) noexcept;
const TypeLibrary* serverTypeLibrary(LibraryFunction library) noexcept;
TypeLibrary sealed(TypeLibrary library);
}  // namespace detail

}  // namespace com
