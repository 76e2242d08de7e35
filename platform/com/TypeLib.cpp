// SPDX-License-Identifier: MIT
#include "platform/com/Internal.h"
#include "base/Text.h"
#include "platform/com/TextFormat.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace com {

// All members with the id are scanned, the last of each kind kept; a method is preferred over a
// get when both flags are set, and a put falls back to a putref and the other way round. For
// example, Method|Get on an id that has only a get returns the get.
const MemberDesc* InterfaceDesc::find(Dispid id, std::uint16_t invokeFlags) const {
    const MemberDesc* method = nullptr;
    const MemberDesc* get = nullptr;
    const MemberDesc* put = nullptr;
    const MemberDesc* putRef = nullptr;
    for (const MemberDesc& m : members) {
        if (m.id != id) continue;
        switch (m.kind) {
            case MemberKind::Method:
                method = &m;
                break;
            case MemberKind::PropertyGet:
                get = &m;
                break;
            case MemberKind::PropertyPut:
                put = &m;
                break;
            case MemberKind::PropertyPutRef:
                putRef = &m;
                break;
        }
    }
    if ((invokeFlags & kInvokeMethod) && method) return method;
    if ((invokeFlags & kInvokeGet) && get) return get;
    if (invokeFlags & kInvokePut) return put ? put : putRef;
    if (invokeFlags & kInvokePutRef) return putRef ? putRef : put;
    return nullptr;
}

// The match ignores case and takes the first declared member, so for a property with get and put
// the earlier one is returned.
const MemberDesc* InterfaceDesc::findByName(std::string_view memberName) const {
    for (const MemberDesc& m : members)
        if (kv::equalsIgnoreCase(m.name, memberName)) return &m;
    return nullptr;
}

std::string TypeLibrary::version() const { return std::to_string(versionMajor) + "." + std::to_string(versionMinor); }

// Interface names match exactly, unlike member names and program ids.
const InterfaceDesc* TypeLibrary::findInterface(std::string_view interfaceName) const {
    for (const InterfaceDesc& i : interfaces)
        if (i.name == interfaceName) return &i;
    return nullptr;
}

const InterfaceDesc* TypeLibrary::findInterface(const Guid& iid) const {
    for (const InterfaceDesc& i : interfaces)
        if (i.iid == iid) return &i;
    return nullptr;
}

const ClassDesc* TypeLibrary::findClass(const Guid& clsid) const {
    for (const ClassDesc& c : classes)
        if (c.clsid == clsid) return &c;
    return nullptr;
}

// Classes without a program id are skipped, so an empty query never selects one.
const ClassDesc* TypeLibrary::findClass(std::string_view progId) const {
    for (const ClassDesc& c : classes)
        if (!c.progId.empty() && kv::equalsIgnoreCase(c.progId, progId)) return &c;
    return nullptr;
}

// Besides checking, this fills in each interface's slot table, each class's primary and source
// interface pointers, and converts parameter defaults; these pointers refer into `interfaces`, so
// changing that vector afterwards would leave them dangling.
void TypeLibrary::seal() {
    auto fail = [&](const std::string& what) { kv::raise(kv::ErrInternal, "Type library " + name + ": " + what); };
    if (name.empty()) fail("has no name");
    std::set<std::string> names;
    // The set starts with the library id, so interfaces and classes share one id space with it and
    // may reuse none of its ids.
    std::set<Guid> ids{libid};
    for (InterfaceDesc& i : interfaces) {
        if (!names.insert(i.name).second) fail("interface " + i.name + " is declared twice");
        if (!ids.insert(i.iid).second) fail("interface " + i.name + " reuses the id " + toString(i.iid));
        // Keyed by id and kind, so a get and a put may share an id but two members of one kind may
        // not.
        std::set<std::pair<Dispid, MemberKind>> members;
        bool dispatchOnly = (i.flags & InterfaceDispatchOnly) != 0;
        for (MemberDesc& m : i.members) {
            std::string where = "member " + i.name + "." + m.name;
            if (!members.insert({m.id, m.kind}).second) fail(where + " reuses the id " + std::to_string(m.id));
            // Dispatch-only (event) interfaces are called through dispatch by the client's sink,
            // so their members need no implementation.
            if (!dispatchOnly && (!m.invoke || !m.slot)) fail(where + " has no implementation");
            bool optionalSeen = false;
            // For a put or putref the last parameter is the value and may follow optional ones,
            // e.g. put Item(index optional, value); with no parameters the subtraction wraps, but
            // the loop below does not run.
            std::size_t valueIndex = m.kind == MemberKind::PropertyPut || m.kind == MemberKind::PropertyPutRef
                                         ? m.params.size() - 1
                                         : m.params.size();
            for (std::size_t p = 0; p < m.params.size(); ++p) {
                ParamDesc& param = m.params[p];
                if (param.name.empty()) fail(where + " has a parameter without a name");
                if (param.optional())
                    optionalSeen = true;
                else if (optionalSeen && p != valueIndex)
                    fail(where + ": parameter " + param.name + " follows an optional one");
                if (param.flags & ParamHasDefault) {
                    try {
                        // Defaults are converted once to the parameter's declared type, so a
                        // default that cannot convert fails here rather than at a call.
                        param.defaultValue = param.defaultValue.convertedTo(param.type);
                    } catch (const kv::Failure& failure) {
                        fail(where + ": default of " + param.name + ": " + failure.description());
                    }
                }
            }
        }
        // The standard dispatch slots come first, then one slot per member in declaration order;
        // describe numbers members from kFirstOwnSlot in the same order, and dispatch-only
        // interfaces get only the standard slots.
        i.m_vtable = detail::standardDispatchSlots();
        if (!dispatchOnly)
            for (const MemberDesc& m : i.members) i.m_vtable.push_back(reinterpret_cast<void*>(m.slot));
    }
    std::set<std::string> progIds;
    for (ClassDesc& c : classes) {
        if (!ids.insert(c.clsid).second) fail("class " + c.name + " reuses the id " + toString(c.clsid));
        if (!c.progId.empty()) {
            std::string lower;
            // Program ids are lowered in ASCII for the duplicate test, matching findClass's
            // case-insensitive lookup, so "App.Thing" and "app.thing" clash.
            for (char ch : c.progId) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            if (!progIds.insert(lower).second) fail("program id " + c.progId + " is used twice");
        }
        c.primary = findInterface(c.defaultInterface);
        if (!c.primary) fail("class " + c.name + ": default interface '" + c.defaultInterface + "' is not declared");
        if (!c.sourceInterface.empty()) {
            c.source = findInterface(c.sourceInterface);
            if (!c.source) fail("class " + c.name + ": event interface '" + c.sourceInterface + "' is not declared");
        }
        if (!c.create) fail("class " + c.name + " has no creator");
    }
}

// The type's own name, followed by the enumeration or object type's name in parentheses when one
// is given.
std::string typeText(VarType type, std::string_view typeName) {
    std::string text(com::typeName(type));
    if (!typeName.empty()) text += "(" + std::string(typeName) + ")";
    return text;
}

namespace {

std::string idText(Dispid id) {
    // Ids below 0x10000, negative ones included, are written in decimal; larger ones in
    // hexadecimal, e.g. 65536 as "0x00010000".
    if (id < 0 || id < 0x10000) return std::to_string(id);
    return "0x" + kv::hexDigits(static_cast<std::uint32_t>(id), 8);
}

std::string_view kindText(MemberKind kind) {
    switch (kind) {
        case MemberKind::Method:
            return "method";
        case MemberKind::PropertyGet:
            return "get";
        case MemberKind::PropertyPut:
            return "put";
        case MemberKind::PropertyPutRef:
            return "putref";
    }
    return "?";
}

// Set bits are named in list order, separated by blanks; bits not in the list are left out, and
// "none" stands for no named bit.
std::string flagText(std::uint32_t flags, std::initializer_list<std::pair<std::uint32_t, const char*>> names) {
    std::string text;
    for (auto [bit, word] : names)
        if (flags & bit) text += std::string(text.empty() ? "" : " ") + word;
    return text.empty() ? "none" : text;
}

}  // namespace

// Writes enums, then interfaces, then classes, one fact per line; event members get no slot
// number, and each class repeats the library's version.
std::string describe(const TypeLibrary& library) {
    std::ostringstream out;
    out << "library " << library.name << "\n";
    out << "  libid " << toString(library.libid) << "\n";
    out << "  version " << library.version() << "\n";
    out << "  locale " << library.locale << "\n";
    out << "  help " << quoteText(library.help) << "\n";
    for (const EnumDesc& e : library.enums) {
        out << "enum " << e.name << " " << toString(e.id) << "\n";
        for (const auto& [valueName, value] : e.values) out << "  " << valueName << " = " << value << "\n";
    }
    for (const InterfaceDesc& i : library.interfaces) {
        bool dispatchOnly = (i.flags & InterfaceDispatchOnly) != 0;
        out << "interface " << i.name << " " << toString(i.iid) << "\n";
        out << "  flags "
            << flagText(i.flags, {{InterfaceDual, "dual"},
                                  {InterfaceDispatchOnly, "dispatch-only"},
                                  {InterfaceHidden, "hidden"},
                                  {InterfaceNonExtensible, "nonextensible"},
                                  {InterfaceAutomation, "automation"}})
            << "\n";
        if (!i.help.empty()) out << "  help " << quoteText(i.help) << "\n";
        int slot = kFirstOwnSlot;
        for (const MemberDesc& m : i.members) {
            out << "  "
                << (dispatchOnly ? std::string("event")
                                 : "slot " + std::to_string(slot++) + " " + std::string(kindText(m.kind)))
                << " " << m.name << " id " << idText(m.id) << "\n";
            for (const ParamDesc& p : m.params) {
                out << "    param " << p.name << " " << typeText(p.type, p.typeName)
                    << (p.byRef() ? " byref" : " byval");
                if (p.optional()) out << " optional";
                if (p.flags & ParamHasDefault) out << " default " << formatValue(p.defaultValue);
                out << "\n";
            }
            if (m.resultType != VarType::Void)
                out << "    returns " << typeText(m.resultType, m.resultTypeName) << "\n";
            if (m.flags)
                out << "    flags "
                    << flagText(m.flags, {{MemberHidden, "hidden"},
                                          {MemberRestricted, "restricted"},
                                          {MemberBindable, "bindable"},
                                          {MemberRequestEdit, "requestedit"},
                                          {MemberDisplayBind, "displaybind"},
                                          {MemberDefaultBind, "defaultbind"},
                                          {MemberNonBrowsable, "nonbrowsable"},
                                          {MemberUiDefault, "uidefault"}})
                    << "\n";
            if (!m.help.empty()) out << "    help " << quoteText(m.help) << "\n";
        }
    }
    for (const ClassDesc& c : library.classes) {
        out << "class " << c.name << " " << toString(c.clsid) << "\n";
        out << "  progid " << c.progId << "\n";
        out << "  flags "
            << flagText(c.flags, {{ClassCanCreate, "cancreate"}, {ClassControl, "control"}, {ClassHidden, "hidden"}})
            << "\n";
        out << "  default " << c.defaultInterface << "\n";
        if (!c.sourceInterface.empty()) out << "  source " << c.sourceInterface << "\n";
        // The toolbox bitmap is written only when nonzero, while miscstatus is always written, as
        // eight hex digits.
        if (c.toolboxBitmap) out << "  toolbox " << c.toolboxBitmap << "\n";
        out << "  miscstatus 0x" << kv::hexDigits(c.miscStatus, 8) << "\n";
        out << "  threading " << c.threading << "\n";
        out << "  version " << library.version() << "\n";
        if (!c.help.empty()) out << "  help " << quoteText(c.help) << "\n";
    }
    return out.str();
}

}  // namespace com
