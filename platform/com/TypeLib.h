// SPDX-License-Identifier: MIT
#pragma once
// A library's type description, published as data: the library, its enumerations, interfaces
// with their members and parameters, and its classes. Invoke, the vtables of dual interfaces,
// registration and `regsvr --describe` all work from it. Server.h adds the builders that bind
// members to C++ functions.

#include "platform/com/Interfaces.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace com {

class ObjectBase;
struct MemberDesc;

enum class MemberKind : std::uint8_t { Method, PropertyGet, PropertyPut, PropertyPutRef };

enum ParamFlag : std::uint32_t {
    ParamIn = 1u << 0,
    ParamOut = 1u << 1,  // together with ParamIn: by reference, in/out
    ParamOptional = 1u << 2,
    ParamHasDefault = 1u << 3,
};

enum MemberFlag : std::uint32_t {
    MemberHidden = 1u << 0,
    MemberRestricted = 1u << 1,
    MemberBindable = 1u << 2,
    MemberRequestEdit = 1u << 3,
    MemberDisplayBind = 1u << 4,
    MemberDefaultBind = 1u << 5,
    MemberNonBrowsable = 1u << 6,
    MemberUiDefault = 1u << 7,
};

enum InterfaceFlag : std::uint32_t {
    InterfaceDual = 1u << 0,
    InterfaceDispatchOnly = 1u << 1,  // a pure dispatch interface (events): no own vtable slots
    InterfaceHidden = 1u << 2,
    InterfaceNonExtensible = 1u << 3,
    InterfaceAutomation = 1u << 4,
};

enum ClassFlag : std::uint32_t {
    ClassCanCreate = 1u << 0,
    ClassControl = 1u << 1,
    ClassHidden = 1u << 2,
};

struct ParamDesc {
    std::string name;
    VarType type = VarType::Variant;
    std::string typeName;  // an enumeration's or object's name; empty for the plain types
    std::uint32_t flags = ParamIn;
    Variant defaultValue;  // with ParamHasDefault

    bool byRef() const { return (flags & ParamOut) != 0; }
    bool optional() const { return (flags & ParamOptional) != 0; }
};

// The glue from Invoke to the C++ member: `args` holds exactly the member's parameters in order,
// each converted or defaulted as the description says, and references write back through them.
// Raises on failure; `result` may be nullptr when the caller ignores it.
using InvokeThunk = void (*)(ObjectBase& object, Variant* args, Variant* result);
using SlotFunction = void (*)();

struct MemberDesc {
    Dispid id = 0;
    std::string name;
    MemberKind kind = MemberKind::Method;
    std::vector<ParamDesc> params;
    VarType resultType = VarType::Void;
    std::string resultTypeName;
    std::uint32_t flags = 0;
    std::string help;
    InvokeThunk invoke = nullptr;  // nullptr for members of a dispatch-only interface
    SlotFunction slot = nullptr;   // the vtable entry of a dual interface's member
};

struct InterfaceDesc {
    std::string name;
    Guid iid;
    std::uint32_t flags = 0;
    std::string help;
    std::vector<MemberDesc> members;  // in vtable order

    // The member that answers a call: by id and the invoke flags (a get may be asked together
    // with method, as late-bound callers do). nullptr when there is none.
    const MemberDesc* find(Dispid id, std::uint16_t invokeFlags) const;
    const MemberDesc* findByName(std::string_view name) const;  // any kind; names without case
    // The complete slot table (the seven standard slots first); built by TypeLibrary::seal.
    void* const* vtable() const { return m_vtable.data(); }

    std::vector<void*> m_vtable;
};

struct EnumDesc {
    std::string name;
    Guid id;
    std::vector<std::pair<std::string, std::int32_t>> values;
};

// Creates one object of a class with a reference count of 1.
using ClassCreator = ObjectBase* (*)(const struct ClassDesc& desc);

struct ClassDesc {
    std::string name;
    Guid clsid;
    std::string progId;
    std::uint32_t flags = ClassCanCreate;
    std::string defaultInterface;    // interface names within the library
    std::string sourceInterface;     // empty without events
    std::int32_t toolboxBitmap = 0;  // resource id; 0 for none
    std::uint32_t miscStatus = 0;
    std::string threading = "Apartment";
    std::string help;
    ClassCreator create = nullptr;

    const InterfaceDesc* primary = nullptr;  // resolved by TypeLibrary::seal
    const InterfaceDesc* source = nullptr;
};

struct TypeLibrary {
    std::string name;
    Guid libid;
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 0;
    std::uint32_t locale = 0;
    std::string help;
    std::vector<EnumDesc> enums;
    std::vector<InterfaceDesc> interfaces;
    std::vector<ClassDesc> classes;

    std::string version() const;  // "8.0"
    const InterfaceDesc* findInterface(std::string_view name) const;
    const InterfaceDesc* findInterface(const Guid& iid) const;
    const ClassDesc* findClass(const Guid& clsid) const;
    const ClassDesc* findClass(std::string_view progId) const;  // without case

    // Checks the description (unique ids, names that resolve, parameters after an optional one
    // optional, defaults only where a member has an implementation) and builds the vtables.
    // Raises kv::Failure naming the first problem. Call once, after the last change.
    void seal();
};

// The description in the stable readable form of `regsvr --describe`.
std::string describe(const TypeLibrary& library);

// "int32", "text", ... with the by-reference and enumeration/object names of a parameter.
std::string typeText(VarType type, std::string_view typeName);

}  // namespace com
