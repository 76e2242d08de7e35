#pragma once
// Writing a server library: objects, their interfaces as data bound to C++ members, events,
// persistence, and the four exported entry points. See Com.h for a complete example.

#include "platform/com/TypeLib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace com {

class Bag;
class ObjectBase;

namespace detail {

struct ConnectionAccess;

// Objects and server locks alive in one library. Hidden visibility gives every shared library
// (and the program) its own copy, so DllCanUnloadNow answers for its library alone.
struct ModuleState {
    std::atomic<long> objects{0};
    std::atomic<long> locks{0};
};
[[gnu::visibility("hidden")]] inline ModuleState& moduleState() noexcept {
    static ModuleState state;
    return state;
}

}  // namespace detail

// What an interface pointer of our own objects points at: the slot table, then the object.
struct InterfaceSlot {
    void* const* vtbl;
    ObjectBase* owner;
    const InterfaceDesc* desc;  // the members of a dispatch interface, nullptr otherwise
};

// Reference counting and interface lookup shared by every object. Objects start with one
// reference (the creator's) and delete themselves when the last one goes.
class ObjectBase {
public:
    explicit ObjectBase(detail::ModuleState& module) noexcept;
    virtual ~ObjectBase();
    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;

    std::uint32_t addRef() noexcept;
    std::uint32_t release() noexcept;
    HResult queryInterface(const Guid& iid, void** object) noexcept;

    // The slot answering an interface id, or nullptr; the caller adds the reference.
    virtual InterfaceSlot* findInterface(const Guid& iid) noexcept = 0;

private:
    std::atomic<std::uint32_t> m_refs{1};
    detail::ModuleState& m_module;
};

// An object of a described class: its default dispatch (dual) interface driven by the class's
// type description, connection points for its events and for change reports, and property-bag
// persistence for controls. Server classes derive from Object<T> (below), not from this.
class DispatchObject : public ObjectBase {
public:
    DispatchObject(detail::ModuleState& module) noexcept;
    ~DispatchObject() override;

    const ClassDesc& classDesc() const noexcept { return *m_class; }
    // The default interface (no new reference).
    IDispatch* dispatch() noexcept { return reinterpret_cast<IDispatch*>(&m_primary); }

    InterfaceSlot* findInterface(const Guid& iid) noexcept override;

    // Raises an event of the class's source interface at every connected sink, arguments in
    // declaration order; references (Variant::ref) let the sinks' changes flow back. A sink's
    // failure is its own affair and does not stop the others.
    void raiseEvent(Dispid id, std::vector<Variant> args = {});
    void raiseEvent(Dispid id, std::initializer_list<Variant> args) { raiseEvent(id, std::vector<Variant>(args)); }
    // Tells the container that the persisted property with this key changed.
    void notifyChanged(std::string_view key);

    // Persistence of controls (IPersistPropertyBag): a new instance, load and save by key.
    virtual void initProperties() {}
    virtual void loadProperties(const Bag& bag) { (void)bag; }
    virtual void saveProperties(Bag& bag) const { (void)bag; }

    // Called once by the class's creator before the object is handed out.
    void bindClass(const ClassDesc& desc) noexcept;

    struct Connections;

private:
    friend struct detail::ConnectionAccess;
    const ClassDesc* m_class = nullptr;
    InterfaceSlot m_primary{};
    InterfaceSlot m_points{};
    InterfaceSlot m_persist{};
    std::unique_ptr<Connections> m_connections;
};

template <class T>
class Object : public DispatchObject {
protected:
    Object() noexcept : DispatchObject(detail::moduleState()) {}
};

// Builds an object implementing only IDispatch (and `iid`) that hands every call to `handler`;
// the host's event sinks are such objects. Arguments arrive in declaration order.
using DispatchHandler = std::function<void(Dispid id, std::uint16_t flags, std::vector<Variant>& args, Variant* result)>;
Ptr<IDispatch> makeDispatchObject(const Guid& iid, DispatchHandler handler);

namespace detail {

// ---- How C++ member types travel: as variants through Invoke, as C types through slots ----

template <class T, class = void>
struct Value;

template <class T, VarType V, class Conv>
struct PlainValue {
    static constexpr VarType type = V;
    using In = T;
    using Ref = T*;
    using Out = T*;
    static T from(const Variant& v) { return Conv::get(v); }
    static Variant to(const T& x) { return Variant(x); }
    static T fromIn(In x) { return x; }
    static T fromRef(Ref p) { return *p; }
    static void store(Ref p, T x) { *p = x; }
    static void storeOut(Out p, T x) { *p = x; }
};
struct GetInt16 { static std::int16_t get(const Variant& v) { return v.toInt16(); } };
struct GetInt32 { static std::int32_t get(const Variant& v) { return v.toInt32(); } };
struct GetUInt32 { static std::uint32_t get(const Variant& v) { return v.toUInt32(); } };
struct GetSingle { static float get(const Variant& v) { return v.toSingle(); } };
struct GetDouble { static double get(const Variant& v) { return v.toDouble(); } };

template <> struct Value<std::int16_t> : PlainValue<std::int16_t, VarType::Int16, GetInt16> {};
template <> struct Value<std::int32_t> : PlainValue<std::int32_t, VarType::Int32, GetInt32> {};
template <> struct Value<std::uint32_t> : PlainValue<std::uint32_t, VarType::UInt32, GetUInt32> {};
template <> struct Value<float> : PlainValue<float, VarType::Single, GetSingle> {};
template <> struct Value<double> : PlainValue<double, VarType::Double, GetDouble> {};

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

template <>
struct Value<bool> {
    static constexpr VarType type = VarType::Bool;
    using In = VariantBool;
    using Ref = VariantBool*;
    using Out = VariantBool*;
    static bool from(const Variant& v) { return v.toBool(); }
    static Variant to(bool x) { return Variant(x); }
    static bool fromIn(In x) { return x != 0; }
    static bool fromRef(Ref p) { return *p != 0; }
    static void store(Ref p, bool x) { *p = x ? kVariantTrue : kVariantFalse; }
    static void storeOut(Out p, bool x) { store(p, x); }
};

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
    static void store(Ref p, const std::string& x) {
        char* fresh = textAlloc(x);
        textFree(*p);
        *p = fresh;
    }
    static void storeOut(Out p, const std::string& x) { *p = textAlloc(x); }
};

template <>
struct Value<Variant> {
    static constexpr VarType type = VarType::Variant;
    using In = const RawVariant*;
    using Ref = RawVariant*;
    using Out = RawVariant*;
    static Variant from(const Variant& v) { return v.isRef() && v.type() == VarType::Variant ? v.value() : v; }
    static Variant to(const Variant& x) { return x; }
    static Variant fromIn(In x) { return x ? Variant(*reinterpret_cast<const Variant*>(x)) : Variant(); }
    static Variant fromRef(Ref p) { return *reinterpret_cast<Variant*>(p); }
    static void store(Ref p, const Variant& x) { *reinterpret_cast<Variant*>(p) = x; }
    static void storeOut(Out p, const Variant& x) { *p = Variant(x).release(); }
};

template <class I>
struct ObjectValue {
    static constexpr VarType type = std::is_same_v<I, IDispatch> ? VarType::Dispatch : VarType::Unknown;
    using In = I*;
    using Ref = I**;
    using Out = I**;
    static Ptr<I> from(const Variant& v) {
        if constexpr (std::is_same_v<I, IDispatch>) return Ptr<I>::adopt(v.toDispatchAddRef());
        else return Ptr<I>::adopt(v.toUnknownAddRef());
    }
    static Variant to(const Ptr<I>& x) { return Variant(x.get()); }
    static Ptr<I> fromIn(In x) { return Ptr<I>::share(x); }
    static Ptr<I> fromRef(Ref p) { return Ptr<I>::share(*p); }
    static void store(Ref p, Ptr<I> x) {
        Ptr<I> old = Ptr<I>::adopt(*p);
        *p = x.detach();
    }
    static void storeOut(Out p, Ptr<I> x) { *p = x.detach(); }
};
template <> struct Value<Ptr<IDispatch>> : ObjectValue<IDispatch> {};
template <> struct Value<Ptr<IUnknown>> : ObjectValue<IUnknown> {};

template <class P>
using Bare = std::remove_cvref_t<P>;
template <class P>
inline constexpr bool kIsRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

// A parameter's value held during a call, and how it goes back.
template <class P>
struct Arg {
    using V = Value<Bare<P>>;
    using Slot = std::conditional_t<kIsRef<P>, typename V::Ref, typename V::In>;
    Bare<P> value;
    explicit Arg(Variant& v) : value(V::from(v)) {}
    explicit Arg(Slot s) : value(read(s)) {}
    static Bare<P> read(Slot s) {
        if constexpr (kIsRef<P>) return V::fromRef(s);
        else return V::fromIn(s);
    }
    Bare<P>& get() { return value; }
    void writeBack(Variant& v) {
        if constexpr (kIsRef<P>) v.assign(V::to(value));
    }
    void writeBack(Slot s) {
        if constexpr (kIsRef<P>) V::store(s, std::move(value));
    }
};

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

HResult failSlotCall(const std::exception_ptr& error) noexcept;

template <auto Fn, class Params = typename MemberTraits<decltype(Fn)>::Params>
struct Thunks;

template <auto Fn, class... P>
struct Thunks<Fn, std::tuple<P...>> {
    using Traits = MemberTraits<decltype(Fn)>;
    using C = typename Traits::Class;
    using R = typename Traits::Result;

    template <std::size_t... I>
    static void invokeWith(ObjectBase& object, Variant* args, Variant* result, std::index_sequence<I...>) {
        C& self = static_cast<C&>(object);
        std::tuple<Arg<P>...> held(args[I]...);
        if constexpr (std::is_void_v<R>) {
            (self.*Fn)(std::get<I>(held).get()...);
        } else {
            R r = (self.*Fn)(std::get<I>(held).get()...);
            if (result) *result = Value<Bare<R>>::to(r);
        }
        (std::get<I>(held).writeBack(args[I]), ...);
    }
    static void invoke(ObjectBase& object, Variant* args, Variant* result) {
        invokeWith(object, args, result, std::index_sequence_for<P...>{});
    }
};

template <auto Fn, class... Params>
struct SlotThunk;
template <auto Fn, class... P>
struct SlotThunk<Fn, std::tuple<P...>> {
    using Traits = MemberTraits<decltype(Fn)>;
    using C = typename Traits::Class;
    using R = typename Traits::Result;

    template <std::size_t... I>
    static void callWith(InterfaceSlot* self, std::tuple<typename Arg<P>::Slot...>& slotArgs, [[maybe_unused]] void* out,
                         std::index_sequence<I...>) {
        C& object = static_cast<C&>(*self->owner);
        std::tuple<Arg<P>...> held(std::get<I>(slotArgs)...);
        if constexpr (std::is_void_v<R>) {
            (object.*Fn)(std::get<I>(held).get()...);
        } else {
            R r = (object.*Fn)(std::get<I>(held).get()...);
            Value<Bare<R>>::storeOut(static_cast<typename Value<Bare<R>>::Out>(out), std::move(r));
        }
        (std::get<I>(held).writeBack(std::get<I>(slotArgs)), ...);
    }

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
        if (!out) return kPointer;
        try {
            std::tuple<typename Arg<P>::Slot...> slots(args...);
            callWith(self, slots, out, std::index_sequence_for<P...>{});
            return kOk;
        } catch (...) {
            return failSlotCall(std::current_exception());
        }
    }
    static SlotFunction function() {
        if constexpr (std::is_void_v<R>) {
            return reinterpret_cast<SlotFunction>(&withoutResult);
        } else {
            using Out = typename Value<Bare<R>>::Out;
            return reinterpret_cast<SlotFunction>(&withResult<Out>);
        }
    }
};

template <class P>
ParamDesc deducedParam(const ParamDesc& given) {
    ParamDesc param = given;
    param.type = Value<Bare<P>>::type;
    param.flags = (param.flags & ~(ParamIn | ParamOut)) | ParamIn | (kIsRef<P> ? ParamOut : 0u);
    return param;
}

void checkParamCount(const std::string& member, std::size_t declared, std::size_t given);

}  // namespace detail

// A parameter's name, flags and default in a member declaration. For members bound to a C++
// function the type and the by-reference flag come from the function's signature.
struct Param : ParamDesc {
    explicit Param(std::string paramName) { name = std::move(paramName); }
    Param& optional() {
        flags |= ParamOptional;
        return *this;
    }
    Param& optional(Variant value) {
        flags |= ParamOptional | ParamHasDefault;
        defaultValue = std::move(value);
        return *this;
    }
    Param& of(VarType t, std::string name = {}) {
        type = t;
        typeName = std::move(name);
        return *this;
    }
    Param& named(std::string name) {  // the enumeration or object type's name
        typeName = std::move(name);
        return *this;
    }
    Param& byRef() {
        flags |= ParamOut;
        return *this;
    }
};

// Builds an interface description. Members bound to a C++ member function take their types
// from it; `event` declares a member of a dispatch-only (source) interface.
class Interface {
public:
    Interface(std::string name, const Guid& iid, std::uint32_t flags, std::string help = {});

    template <auto Fn>
    Interface& method(Dispid id, std::string name, std::vector<Param> params = {}, std::uint32_t flags = 0) {
        return bind<Fn>(MemberKind::Method, id, std::move(name), std::move(params), flags);
    }
    template <auto Fn>
    Interface& get(Dispid id, std::string name, std::vector<Param> params = {}, std::uint32_t flags = 0) {
        return bind<Fn>(MemberKind::PropertyGet, id, std::move(name), std::move(params), flags);
    }
    // The value is the function's last parameter; name it last in `params` (or leave the list
    // empty to call it "value").
    template <auto Fn>
    Interface& put(Dispid id, std::string name, std::vector<Param> params = {}, std::uint32_t flags = 0) {
        return bind<Fn>(MemberKind::PropertyPut, id, std::move(name), std::move(params), flags);
    }
    template <auto Fn>
    Interface& putRef(Dispid id, std::string name, std::vector<Param> params = {}, std::uint32_t flags = 0) {
        return bind<Fn>(MemberKind::PropertyPutRef, id, std::move(name), std::move(params), flags);
    }
    // The result type names an enumeration or object type (for the description only).
    Interface& resultNamed(std::string typeName);

    Interface& event(Dispid id, std::string name, std::vector<Param> params = {}, std::uint32_t flags = 0);

    InterfaceDesc take() { return std::move(m_desc); }

private:
    template <auto Fn>
    Interface& bind(MemberKind kind, Dispid id, std::string name, std::vector<Param> params, std::uint32_t flags) {
        using Traits = detail::MemberTraits<decltype(Fn)>;
        using Params = typename Traits::Params;
        constexpr std::size_t count = std::tuple_size_v<Params>;
        if (params.empty() && count == 1 && kind != MemberKind::Method && kind != MemberKind::PropertyGet)
            params.push_back(Param("value"));
        detail::checkParamCount(name, count, params.size());
        MemberDesc member;
        member.id = id;
        member.name = std::move(name);
        member.kind = kind;
        member.flags = flags;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (member.params.push_back(detail::deducedParam<std::tuple_element_t<I, Params>>(params[I])), ...);
        }(std::make_index_sequence<count>{});
        using R = typename Traits::Result;
        if constexpr (std::is_void_v<R>) member.resultType = VarType::Void;
        else member.resultType = detail::Value<detail::Bare<R>>::type;
        member.invoke = &detail::Thunks<Fn>::invoke;
        member.slot = detail::SlotThunk<Fn, Params>::function();
        m_desc.members.push_back(std::move(member));
        return *this;
    }

    InterfaceDesc m_desc;
};

// Builds a class description; T derives from Object<T> and is default-constructible.
template <class T>
class Class {
public:
    Class(std::string name, const Guid& clsid, std::string progId) {
        m_desc.name = std::move(name);
        m_desc.clsid = clsid;
        m_desc.progId = std::move(progId);
        m_desc.create = [](const ClassDesc& desc) -> ObjectBase* {
            T* object = new T();
            object->bindClass(desc);
            return object;
        };
    }
    Class& implements(std::string interfaceName) { return set(m_desc.defaultInterface, std::move(interfaceName)); }
    Class& events(std::string interfaceName) { return set(m_desc.sourceInterface, std::move(interfaceName)); }
    Class& flags(std::uint32_t value) {
        m_desc.flags = value;
        return *this;
    }
    Class& toolboxBitmap(std::int32_t id) {
        m_desc.toolboxBitmap = id;
        return *this;
    }
    Class& miscStatus(std::uint32_t bits) {
        m_desc.miscStatus = bits;
        return *this;
    }
    Class& threading(std::string model) { return set(m_desc.threading, std::move(model)); }
    Class& help(std::string text) { return set(m_desc.help, std::move(text)); }
    ClassDesc take() { return std::move(m_desc); }

private:
    Class& set(std::string& field, std::string value) {
        field = std::move(value);
        return *this;
    }
    ClassDesc m_desc;
};

// Builds the library description; the server's describe function returns library.take().
class Library {
public:
    Library(std::string name, const Guid& libid, std::uint16_t major, std::uint16_t minor, std::string help = {});
    Library& add(Interface& interface);
    Library& add(Interface&& interface) { return add(interface); }
    template <class T>
    Library& add(Class<T>& cls) {
        m_library.classes.push_back(cls.take());
        return *this;
    }
    template <class T>
    Library& add(Class<T>&& cls) {
        return add(cls);
    }
    Library& add(EnumDesc enumeration);
    TypeLibrary take() { return std::move(m_library); }

private:
    TypeLibrary m_library;
};

namespace detail {
using LibraryFunction = const TypeLibrary& (*)();
HResult serverGetClassObject(LibraryFunction library, ModuleState& module, const Guid* clsid, const Guid* iid,
                             void** object) noexcept;
HResult serverCanUnloadNow(ModuleState& module) noexcept;
HResult serverRegister(LibraryFunction library, const void* anyAddressInLibrary) noexcept;
HResult serverUnregister(LibraryFunction library, const void* anyAddressInLibrary) noexcept;
const TypeLibrary* serverTypeLibrary(LibraryFunction library) noexcept;
TypeLibrary sealed(TypeLibrary library);
}  // namespace detail

}  // namespace com

// Defines the library's exported entry points. `describeFunction` returns its TypeLibrary (built
// once, on first use). Besides the four standard ones, KorvidTypeLibrary hands the description to
// the runtime and regsvr (nullptr when it is invalid).
#define KORVID_COM_SERVER(describeFunction)                                                                     \
    namespace {                                                                                                  \
    const ::com::TypeLibrary& kvComLibrary_() {                                                                  \
        static const ::com::TypeLibrary library = ::com::detail::sealed(describeFunction());                    \
        return library;                                                                                          \
    }                                                                                                            \
    }                                                                                                            \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllGetClassObject(                                  \
        const ::com::Guid* clsid, const ::com::Guid* iid, void** object) {                                       \
        return ::com::detail::serverGetClassObject(&kvComLibrary_, ::com::detail::moduleState(), clsid, iid,    \
                                                   object);                                                      \
    }                                                                                                            \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllCanUnloadNow() {                                 \
        return ::com::detail::serverCanUnloadNow(::com::detail::moduleState());                                 \
    }                                                                                                            \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllRegisterServer() {                               \
        return ::com::detail::serverRegister(&kvComLibrary_, reinterpret_cast<const void*>(&kvComLibrary_));    \
    }                                                                                                            \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllUnregisterServer() {                             \
        return ::com::detail::serverUnregister(&kvComLibrary_, reinterpret_cast<const void*>(&kvComLibrary_));  \
    }                                                                                                            \
    extern "C" [[gnu::visibility("default")]] const ::com::TypeLibrary* KorvidTypeLibrary() {                    \
        return ::com::detail::serverTypeLibrary(&kvComLibrary_);                                                 \
    }
