// SPDX-License-Identifier: MIT
#pragma once
// The per-user registry of component libraries and the registration-free manifest.
//
// Registry file: KORVID_REGISTRY if set, else $XDG_DATA_HOME/korvid/registry, else
// ~/.local/share/korvid/registry. It is text in the form of TextFormat.h, one section per type
// library ("[typelib {LIBID}]") and per class ("[class {CLSID}]"), written only through
// registerLibrary/unregisterLibrary (which the libraries' own DllRegisterServer and
// DllUnregisterServer call), under a lock file and atomically (temporary file, fsync, rename).
//
// Manifest: "<program>.manifest" in the program's folder (for /opt/korvid/korvid:
// /opt/korvid/korvid.manifest), else in the folder kComponentFolder beside the runtime library
// (for /usr/bin/korvid with /usr/lib/x86_64-linux-gnu/libkorvid_com.so.0:
// /usr/lib/x86_64-linux-gnu/korvid/korvid.manifest), with one "library = "relative/path.so"" line
// per library the program may activate; paths are relative to the manifest's folder. Activation
// looks there first, then in the registry.

#include "platform/com/TypeLib.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace com {

std::filesystem::path registryPath();

// Where an installation keeps its component libraries and the programs' manifests, relative to
// the folder of the runtime library.
inline constexpr const char* kComponentFolder = "korvid";

struct ClassEntry {
    Guid clsid;
    std::string name;
    std::string progId;
    std::string library;  // absolute path of the library file
    std::string threading;
    Guid typeLibrary;
    std::string version;
    bool control = false;
    std::uint32_t miscStatus = 0;
    std::int32_t toolboxBitmap = 0;  // a bitmap id in the same library; 0 for none
};

struct TypeLibraryEntry {
    Guid libid;
    std::string name;
    std::string version;
    std::string library;
};

class Registry {
public:
    // A missing file is an empty registry. Raises kErrBadFile (file and line named) for malformed
    // text and kv::ErrFileAccess for a file that cannot be read.
    static Registry load(const std::filesystem::path& path);
    static Registry parse(std::string_view text, std::string_view origin);
    std::string toText() const;
    // Replaces the file atomically, creating its folder; raises kv::ErrFileAccess with the reason.
    void save(const std::filesystem::path& path) const;

    const ClassEntry* findClass(const Guid& clsid) const;
    const ClassEntry* findProgId(std::string_view progId) const;  // without case
    const std::vector<ClassEntry>& classes() const noexcept { return m_classes; }
    const std::vector<TypeLibraryEntry>& libraries() const noexcept { return m_libraries; }

    // Enters a library's type library and classes (replacing entries with the same ids, and other
    // classes holding one of its program ids).
    void add(const TypeLibrary& library, const std::string& libraryFile);
    // Removes the entries of the library's ids; returns whether there were any.
    bool remove(const TypeLibrary& library);

private:
    std::vector<TypeLibraryEntry> m_libraries;
    std::vector<ClassEntry> m_classes;
};

// Read-modify-write of the registry at registryPath(), for DllRegisterServer/DllUnregisterServer.
void registerLibrary(const TypeLibrary& library, const std::filesystem::path& libraryFile);
void unregisterLibrary(const TypeLibrary& library);

// The running program's manifest (see above; the path beside the program when there is none),
// and its library list (absolute paths, in order).
std::filesystem::path manifestPath();
// A missing file gives no libraries; malformed text raises kErrBadFile.
std::vector<std::filesystem::path> readManifest(const std::filesystem::path& path);
std::vector<std::filesystem::path> parseManifest(std::string_view text, const std::filesystem::path& folder,
                                                 std::string_view origin);

}  // namespace com
