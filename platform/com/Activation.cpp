// SPDX-License-Identifier: MIT
#include "platform/com/Activation.h"

#include "platform/com/Internal.h"
#include "platform/com/Registry.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace com {

namespace fs = std::filesystem;

namespace {

using GetClassObjectFunction = HResult (*)(const Guid*, const Guid*, void**);
using PlainEntryFunction = HResult (*)();
using TypeLibraryFunction = const TypeLibrary* (*)();

}  // namespace

// Shared by every copy of a ServerLibrary; the destructor closes the handle once the last copy's
// shared pointer goes, so the library stays mapped as long as any copy lives.
struct ServerLibrary::Impl {
    fs::path path;
    void* handle = nullptr;
    ~Impl() {
        if (handle) dlclose(handle);
    }
    void* entry(const char* name) const {
        // Clears any pending loader error first, so the failure reported after this lookup belongs
        // to this call; a null address counts as a missing entry point.
        dlerror();
        void* address = dlsym(handle, name);
        if (!address) kv::raise(kErrEntryPoint, "Entry point " + std::string(name) + " not found in " + path.string());
        return address;
    }
};

// Uses the error_code overloads so a bad path becomes a raise, not a filesystem exception. When
// canonical fails, the path is kept as given.
ServerLibrary ServerLibrary::open(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) kv::raise(kv::ErrFileNotFound, "Library not found: " + path.string());
    auto impl = std::make_shared<Impl>();
    impl->path = fs::canonical(path, error);
    if (error) impl->path = path;
    // RTLD_NOW resolves every symbol at load, so missing dependencies fail here with
    // kErrLoadLibrary instead of at a later call. RTLD_LOCAL keeps the library's symbols out of
    // other libraries' resolution.
    impl->handle = dlopen(impl->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!impl->handle) {
        const char* reason = dlerror();
        kv::raise(kErrLoadLibrary,
                  "Cannot load library " + path.string() + ": " + (reason ? reason : "unknown reason"));
    }
    return ServerLibrary(std::move(impl));
}

const fs::path& ServerLibrary::path() const noexcept { return m_impl->path; }

HResult ServerLibrary::registerServer() const {
    // Each entry point is looked up again on every call and raises 453 when absent.
    return reinterpret_cast<PlainEntryFunction>(m_impl->entry("DllRegisterServer"))();
}

HResult ServerLibrary::unregisterServer() const {
    return reinterpret_cast<PlainEntryFunction>(m_impl->entry("DllUnregisterServer"))();
}

bool ServerLibrary::canUnloadNow() const {
    // Only kOk means idle; any other result keeps the library.
    return reinterpret_cast<PlainEntryFunction>(m_impl->entry("DllCanUnloadNow"))() == kOk;
}

Ptr<IClassFactory> ServerLibrary::classObject(const Guid& clsid) const {
    auto get = reinterpret_cast<GetClassObjectFunction>(m_impl->entry("DllGetClassObject"));
    Ptr<IClassFactory> factory;
    HResult result = get(&clsid, &IClassFactory::kIid, factory.putVoid());
    // kClassNotAvailable becomes 429 naming the library. Other failures go through throwIfFailed,
    // and a success that yields no factory still raises.
    if (result == kClassNotAvailable)
        kv::raise(kErrCantCreateObject,
                  "Class not registered: " + toString(clsid) + " is not in " + m_impl->path.string());
    throwIfFailed(result);
    if (!factory) kv::raise(kErrCantCreateObject, "Library " + m_impl->path.string() + " returned no class object");
    return factory;
}

const TypeLibrary& ServerLibrary::typeLibrary() const {
    auto get = reinterpret_cast<TypeLibraryFunction>(m_impl->entry("KorvidTypeLibrary"));
    // Discards any stale error record, so the record read after a null result comes from this
    // call.
    takeErrorRecord();
    const TypeLibrary* library = get();
    if (!library) {
        auto record = takeErrorRecord();
        kv::raise(kv::ErrInternal, "Library " + m_impl->path.string() + " has no valid type description" +
                                       (record ? ": " + record->description : std::string()));
    }
    return *library;
}

namespace {

// The libraries this process activated, by path; one loaded copy each.
struct Loaded {
    // The mutex is held across open, so two threads asking for the same path load it once. Keys
    // are paths as given, so two spellings of one file make two entries.
    std::mutex mutex;
    std::map<fs::path, ServerLibrary> libraries;

    ServerLibrary get(const fs::path& path) {
        std::lock_guard lock(mutex);
        auto found = libraries.find(path);
        if (found != libraries.end()) return found->second;
        ServerLibrary library = ServerLibrary::open(path);
        libraries.emplace(path, library);
        return library;
    }
};

Loaded& loaded() {
    // A function-local static is built on first use, and its initialization is thread-safe.
    static Loaded instance;
    return instance;
}

}  // namespace

std::optional<ClassLocation> findClass(std::string_view progIdOrClsid) {
    // A text that parses as a class id is looked up by id, anything else by program id. Every
    // manifest library is loaded, and stays in the map, just to read its description. A load or
    // description failure raises instead of moving on to the next library.
    std::optional<Guid> clsid = parseGuid(progIdOrClsid);
    for (const fs::path& path : readManifest(manifestPath())) {
        ServerLibrary library = loaded().get(path);
        const TypeLibrary& description = library.typeLibrary();
        const ClassDesc* found = clsid ? description.findClass(*clsid) : description.findClass(progIdOrClsid);
        if (found) return ClassLocation{found->clsid, found->progId, path, true};
    }
    // Registry hits are not loaded here; fromManifest stays false and the library loads on
    // activation.
    Registry registry = Registry::load(registryPath());
    const ClassEntry* entry = clsid ? registry.findClass(*clsid) : registry.findProgId(progIdOrClsid);
    if (!entry) return std::nullopt;
    return ClassLocation{entry->clsid, entry->progId, entry->library, false};
}

namespace {

ClassLocation locate(std::string_view progIdOrClsid) {
    std::optional<ClassLocation> location = findClass(progIdOrClsid);
    if (!location) kv::raise(kErrCantCreateObject, "Class not registered: " + std::string(progIdOrClsid));
    return *location;
}

}  // namespace

Ptr<IClassFactory> getClassObject(std::string_view progIdOrClsid) {
    ClassLocation location = locate(progIdOrClsid);
    // Loads the class's library on demand and keeps it in the process map.
    return loaded().get(location.library).classObject(location.clsid);
}

Ptr<IDispatch> createObject(std::string_view progIdOrClsid) {
    Ptr<IClassFactory> factory = getClassObject(progIdOrClsid);
    Ptr<IDispatch> object;
    // Passes no outer object and asks for IDispatch directly.
    throwIfFailed(factory->vtbl->createInstance(factory.get(), nullptr, &IDispatch::kIid, object.putVoid()));
    return object;
}

// Resolves through the text form of the id, the same path a string caller takes.
Ptr<IDispatch> createObject(const Guid& clsid) { return createObject(toString(clsid)); }

std::shared_ptr<const TypeLibrary> typeLibraryOf(std::string_view progIdOrClsid) {
    ClassLocation location = locate(progIdOrClsid);
    // The aliasing constructor makes the returned pointer own a heap copy of the handle. The
    // library therefore stays loaded while the description is held, even after freeUnusedLibraries
    // drops the map's copy.
    auto holder = std::make_shared<ServerLibrary>(loaded().get(location.library));
    const TypeLibrary* description = &holder->typeLibrary();
    return std::shared_ptr<const TypeLibrary>(holder, description);
}

std::size_t freeUnusedLibraries() {
    // The count is map entries erased. The library itself closes only when no other copy, such as
    // a typeLibraryOf holder, remains.
    std::lock_guard lock(loaded().mutex);
    std::size_t count = 0;
    auto& libraries = loaded().libraries;
    for (auto it = libraries.begin(); it != libraries.end();) {
        bool idle = false;
        try {
            idle = it->second.canUnloadNow();
        } catch (const kv::Failure&) {
            idle = false;  // without the entry point nobody can tell: keep it
        }
        if (idle) {
            it = libraries.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    return count;
}

}  // namespace com
