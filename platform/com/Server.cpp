// SPDX-License-Identifier: MIT
#include "platform/com/Internal.h"
#include "platform/com/Registry.h"
#include "platform/com/SmallObject.h"

#include <dlfcn.h>

#include <filesystem>

namespace com {

// The name, id, flags and help are fixed here; members are added afterwards, in call order, by
// method, get, put, putRef and event.
Interface::Interface(std::string name, const Guid& iid, std::uint32_t flags, std::string help) {
    m_desc.name = std::move(name);
    m_desc.iid = iid;
    m_desc.flags = flags;
    m_desc.help = std::move(help);
}

// Applies to the most recently added member only, so call it straight after that member's method,
// get, put or putRef; on a builder with no members yet it does nothing.
Interface& Interface::resultNamed(std::string typeName) {
    if (!m_desc.members.empty()) m_desc.members.back().resultTypeName = std::move(typeName);
    return *this;
}

// Unlike the bound members, an event gets no invoke or slot function, no deduced types and no
// count check; TypeLibrary::seal accepts the missing implementation only when the interface
// carries InterfaceDispatchOnly.
Interface& Interface::event(Dispid id, std::string name, std::vector<Param> params, std::uint32_t flags) {
    MemberDesc member;
    member.id = id;
    member.name = std::move(name);
    member.kind = MemberKind::Method;
    member.flags = flags;
    for (Param& p : params) member.params.push_back(std::move(p));
    m_desc.members.push_back(std::move(member));
    return *this;
}

Library::Library(std::string name, const Guid& libid, std::uint16_t major, std::uint16_t minor, std::string help) {
    m_library.name = std::move(name);
    m_library.libid = libid;
    m_library.versionMajor = major;
    m_library.versionMinor = minor;
    m_library.help = std::move(help);
}

// The interface's description is moved out through take(), so adding the same builder a second
// time adds what is left after the move, not a copy.
Library& Library::add(Interface& interface) {
    m_library.interfaces.push_back(interface.take());
    return *this;
}

Library& Library::add(EnumDesc enumeration) {
    m_library.enums.push_back(std::move(enumeration));
    return *this;
}

namespace detail {

// Compares the bound C++ function's parameter count with the Param list, e.g. a function of two
// parameters with one Param raises "Member X has 2 parameters but 1 are described".
void checkParamCount(const std::string& member, std::size_t declared, std::size_t given) {
    if (declared != given)
        kv::raise(kv::ErrInternal, "Member " + member + " has " + std::to_string(declared) + " parameters but " +
                                       std::to_string(given) + " are described");
}

// Validates the description and fills in its derived parts; the server macro uses this to build
// its static library on first use.
TypeLibrary sealed(TypeLibrary library) {
    library.seal();
    return library;
}

namespace {

// Class factories count as objects of their library: a client holding one keeps the code loaded.
class ClassFactory final : public SmallObject<IClassFactory> {
public:
    // The factory keeps references, not copies: `desc` points into the library that
    // serverGetClassObject looked it up in.
    ClassFactory(ModuleState& module, const ClassDesc& desc) noexcept
        : SmallObject(kVtbl, module), m_module(module), m_desc(desc) {}

private:
    static ClassFactory& of(IClassFactory* self) noexcept { return SmallObject::self<ClassFactory>(self); }

    // The out pointer is cleared before any other check, so it is null on every failure that
    // follows.
    static HResult createInstance(IClassFactory* self, IUnknown* outer, const Guid* iid, void** object) {
        if (!object) return kPointer;
        *object = nullptr;
        if (!iid) return kInvalidArg;
        if (outer) return kNoAggregation;
        const ClassDesc& desc = of(self).m_desc;
        // Only classes flagged ClassCanCreate may be created through their factory.
        if (!(desc.flags & ClassCanCreate)) return kClassNotAvailable;
        Ref<ObjectBase> created;
        try {
            // `created` holds the new object for this call only; the caller's pointer comes from
            // queryInterface below.
            created = Ref<ObjectBase>::adopt(desc.create(desc));
        } catch (...) {
            // Exceptions from the class's creator must not cross the C entry point; failSlotCall
            // turns them into an HResult.
            return failSlotCall(std::current_exception());
        }
        return created->queryInterface(*iid, object);
    }

    // A nonzero `lock` adds one lock and zero removes one, but never below zero, so an unlock
    // without a matching lock is ignored; serverCanUnloadNow needs the count back at zero.
    static HResult lockServer(IClassFactory* self, std::int32_t lock) {
        ModuleState& module = of(self).m_module;
        if (lock)
            ++module.locks;
        else if (module.locks > 0)
            --module.locks;
        return kOk;
    }

    static const IClassFactoryVtbl kVtbl;

    ModuleState& m_module;
    const ClassDesc& m_desc;
};

const IClassFactoryVtbl ClassFactory::kVtbl{unknownSlots(), &ClassFactory::createInstance, &ClassFactory::lockServer};

// dladdr maps an address inside the loaded library to the file it came from; canonical resolves
// links and relative parts and fails when that file no longer exists, which raises
// ErrFileNotFound.
std::filesystem::path libraryFileOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) kv::raise(kv::ErrInternal, "Cannot find the library's own file");
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    if (error) kv::raise(kv::ErrFileNotFound, "Cannot resolve the library's path " + std::string(info.dli_fname));
    return path;
}

}  // namespace

// A new factory is made on every call; calling `library` may build and seal the description the
// first time, and a failure there is caught below.
HResult serverGetClassObject(LibraryFunction library, ModuleState& module, const Guid* clsid, const Guid* iid,
                             void** object) noexcept {
    if (!object) return kPointer;
    *object = nullptr;
    if (!clsid || !iid) return kInvalidArg;
    try {
        const ClassDesc* desc = library().findClass(*clsid);
        if (!desc) return kClassNotAvailable;
        // The factory counts as an object of `module` (it derives from SmallObject), so it holds
        // off unloading while a client keeps it.
        const auto factory = Ref<ClassFactory>::adopt(new ClassFactory(module, *desc));
        return factory->queryInterface(*iid, object);
    } catch (...) {
        return failSlotCall(std::current_exception());
    }
}

// Unloading is allowed only when no counted object (factories included) is alive and every
// lockServer(true) has been matched.
HResult serverCanUnloadNow(ModuleState& module) noexcept {
    return module.objects == 0 && module.locks == 0 ? kOk : kFalse;
}

// Registration records the library's canonical file path, found from an address inside it.
HResult serverRegister(LibraryFunction library, const void* anyAddressInLibrary) noexcept {
    try {
        registerLibrary(library(), libraryFileOf(anyAddressInLibrary));
        return kOk;
    } catch (...) {
        return failSlotCall(std::current_exception());
    }
}

// Unregistering needs only the description; the address is accepted for symmetry with
// serverRegister and not used.
HResult serverUnregister(LibraryFunction library, const void* anyAddressInLibrary) noexcept {
    try {
        (void)anyAddressInLibrary;
        unregisterLibrary(library());
        return kOk;
    } catch (...) {
        return failSlotCall(std::current_exception());
    }
}

// Returns null instead of raising, with the failure's description in the error record, when the
// description cannot be built or sealed.
const TypeLibrary* serverTypeLibrary(LibraryFunction library) noexcept {
    try {
        return &library();
    } catch (...) {
        setErrorRecord(kv::describe(std::current_exception()));
        return nullptr;
    }
}

}  // namespace detail

}  // namespace com
