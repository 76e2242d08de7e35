// SPDX-License-Identifier: MIT
#pragma once
// Writing a server library: its classes and their interfaces as data bound to C++ members, and
// the exported entry points. Objects themselves are in ObjectBase.h; see Com.h for a complete
// example.

#include "platform/com/ObjectBase.h"
#include "platform/com/internal/Binding.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace com {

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
        }
        (std::make_index_sequence<count>{});
        using R = typename Traits::Result;
        if constexpr (std::is_void_v<R>)
            member.resultType = VarType::Void;
        else
            member.resultType = detail::Value<detail::Bare<R>>::type;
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

}  // namespace com

// Defines the library's exported entry points. `describeFunction` returns its TypeLibrary (built
// once, on first use). Besides the four standard ones, KorvidTypeLibrary hands the description to
// the runtime and regsvr (nullptr when it is invalid).
#define KORVID_COM_SERVER(describeFunction)                                                                           \
    namespace {                                                                                                       \
    const ::com::TypeLibrary& kvComLibrary_() {                                                                       \
        static const ::com::TypeLibrary library = ::com::detail::sealed(describeFunction());                          \
        return library;                                                                                               \
    }                                                                                                                 \
    }                                                                                                                 \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllGetClassObject(                                       \
        const ::com::Guid* clsid, const ::com::Guid* iid, void** object) {                                            \
        return ::com::detail::serverGetClassObject(&kvComLibrary_, ::com::detail::moduleState(), clsid, iid, object); \
    }                                                                                                                 \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllCanUnloadNow() {                                      \
        return ::com::detail::serverCanUnloadNow(::com::detail::moduleState());                                       \
    }                                                                                                                 \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllRegisterServer() {                                    \
        return ::com::detail::serverRegister(&kvComLibrary_, reinterpret_cast<const void*>(&kvComLibrary_));          \
    }                                                                                                                 \
    extern "C" [[gnu::visibility("default")]] ::com::HResult DllUnregisterServer() {                                  \
        return ::com::detail::serverUnregister(&kvComLibrary_, reinterpret_cast<const void*>(&kvComLibrary_));        \
    }                                                                                                                 \
    extern "C" [[gnu::visibility("default")]] const ::com::TypeLibrary* KorvidTypeLibrary() {                         \
        return ::com::detail::serverTypeLibrary(&kvComLibrary_);                                                      \
    }
