// SPDX-License-Identifier: MIT
#include "platform/com/Registry.h"

#include "base/File.h"
#include "base/Text.h"
#include "base/UniqueFd.h"
#include "platform/com/Internal.h"
#include "platform/com/TextFormat.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace com {

namespace fs = std::filesystem;

namespace {

// Raises kv::ErrFileAccess as "<what> <path>: <system text>". Callers pass errno straight after
// the failing call, before anything else can overwrite it.
[[noreturn]] void fileError(const std::string& what, const fs::path& path, int error) {
    kv::raise(kv::ErrFileAccess, what + " " + path.string() + ": " + std::strerror(error));
}

// Serialises read-modify-write of the registry between processes.
class RegistryLock {
public:
    // Blocks until this process holds an exclusive flock on the lock file. A wait interrupted by a
    // signal (EINTR) is retried, and any other error raises. The lock lasts as long as m_fd is
    // open, so the object must outlive the whole load, change and save.
    explicit RegistryLock(const fs::path& registry) : m_fd(openLock(registry)) {
        while (::flock(m_fd.get(), LOCK_EX) != 0)
            if (errno != EINTR) fileError("Cannot lock", lockPath(registry), errno);
    }

private:
    // A separate "<registry>.lock" file is locked because save replaces the registry by rename. A
    // lock on the registry's own file would stay with the replaced inode, and later openers of the
    // new file would not see it.
    static fs::path lockPath(const fs::path& registry) { return registry.string() + ".lock"; }
    static int openLock(const fs::path& registry) {
        std::error_code ignored;
        // Errors in creating the folder are ignored here. If the folder cannot be made, the open
        // below fails and reports the reason instead.
        if (registry.has_parent_path()) fs::create_directories(registry.parent_path(), ignored);
        // O_NOFOLLOW: a link planted in a shared folder would have the lock created or opened elsewhere.
        int fd = ::open(lockPath(registry).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // With O_NOFOLLOW, ELOOP means the last path component is a symbolic link. That case gets
        // its own message telling the user to remove it, instead of the plain strerror text.
        if (fd < 0 && errno == ELOOP)
            kv::raise(kv::ErrFileAccess, "Cannot open " + lockPath(registry).string() +
                                             ": it is a symbolic link, which is not followed; remove it");
        if (fd < 0) fileError("Cannot open", lockPath(registry), errno);
        return fd;
    }
    // Owns the lock descriptor; closing it when the lock is destroyed releases the flock.
    kv::UniqueFd m_fd;
};

// The file's text; `missing` when there is no file. A folder, a device or a failed read raises.
std::string readFile(const fs::path& path, bool& missing) {
    // Only ENOENT counts as missing. In that case the text is empty and the caller decides what
    // absence means: an empty registry or an empty manifest.
    kv::FileRead read = kv::readWholeFile(path.string());
    missing = read.error == ENOENT;
    if (missing) return {};
    if (!read.ok()) fileError("Cannot read", path, read.error);
    return std::move(read.content);
}

// Skips the section word and any spaces after it, then hands the rest to parseGuid. The caller has
// already matched the word plus one space, so substr never starts past the end. Text that
// parseGuid rejects raises kErrBadFile, naming the file and line.
Guid sectionId(const TextLine& line, std::string_view word, const std::string& where) {
    std::string_view rest = std::string_view(line.section).substr(word.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    auto id = parseGuid(rest);
    if (!id) kv::raise(kErrBadFile, where + ": '" + std::string(rest) + "' is not an identifier");
    return *id;
}

// Only a quoted text is accepted. A number or Boolean is not converted, so a line like "name = 5"
// raises.
std::string textValue(const Variant& value, const std::string& where, const std::string& key) {
    if (value.type() != VarType::Text) kv::raise(kErrBadFile, where + ": " + key + " must be a quoted text");
    return value.toText();
}

// Accepts Int32, UInt32 and Int16 values. A UInt32 is widened to 64 bits, so 4294967295 stays
// positive here, and the narrowing cast at the call site keeps its bit pattern.
std::int64_t integerValue(const Variant& value, const std::string& where, const std::string& key) {
    if (value.type() != VarType::Int32 && value.type() != VarType::UInt32 && value.type() != VarType::Int16)
        kv::raise(kErrBadFile, where + ": " + key + " must be a whole number");
    return value.type() == VarType::UInt32 ? static_cast<std::int64_t>(value.toUInt32()) : value.toInt32();
}

// Lowers ASCII letters only; every other byte, including UTF-8 sequences, passes through
// unchanged. "ProgID" and "progid" therefore become the same key.
std::string lower(std::string_view text) {
    std::string result;
    for (char c : text) result += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return result;
}

}  // namespace

// A non-empty KORVID_REGISTRY is used exactly as given, even if relative. XDG_DATA_HOME is used
// only when it starts with '/', so a value like "data" falls through to HOME. An empty HOME counts
// as unset.
fs::path registryPath() {
    if (const char* overridden = std::getenv("KORVID_REGISTRY"); overridden && *overridden) return overridden;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "korvid" / "registry";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        kv::raise(kv::ErrFileNotFound,
                  "Cannot find the registry: neither KORVID_REGISTRY, XDG_DATA_HOME nor HOME is set");
    return fs::path(home) / ".local" / "share" / "korvid" / "registry";
}

// An absent file gives a Registry with no entries. Otherwise the path becomes the origin named in
// parse's error messages.
Registry Registry::load(const fs::path& path) {
    bool missing = false;
    std::string text = readFile(path, missing);
    if (missing) return {};
    return parse(text, path.string());
}

// Works in one pass, with `in` holding the kind of the current section. Each section header pushes
// an empty entry, and the key lines that follow fill the last entry pushed. Keys that never appear
// leave their defaults. seenKeys is cleared at every header, so a key may recur in different
// sections but not twice within one, whatever its case.
Registry Registry::parse(std::string_view text, std::string_view origin) {
    Registry registry;
    enum class In { Nothing, Class, Library } in = In::Nothing;
    std::set<std::string> seenKeys;
    for (const TextLine& line : readLines(text, origin)) {
        std::string where = std::string(origin) + ":" + std::to_string(line.number);
        if (line.kind == TextLine::Kind::Section) {
            seenKeys.clear();
            std::string_view section = line.section;
            // The space after the word is part of the test, so a section named "classes" is not
            // taken as a class. The comparison is case-sensitive.
            if (section.substr(0, 6) == "class ") {
                Guid id = sectionId(line, "class", where);
                // Class ids must be unique across the file, so findClass's first match is the only
                // one.
                if (registry.findClass(id))
                    kv::raise(kErrBadFile, where + ": class " + toString(id) + " is listed twice");
                registry.m_classes.push_back({});
                registry.m_classes.back().clsid = id;
                in = In::Class;
            } else if (section.substr(0, 8) == "typelib ") {
                Guid id = sectionId(line, "typelib", where);
                for (const auto& l : registry.m_libraries)
                    if (l.libid == id)
                        kv::raise(kErrBadFile, where + ": type library " + toString(id) + " is listed twice");
                registry.m_libraries.push_back({});
                registry.m_libraries.back().libid = id;
                in = In::Library;
            } else {
                // Any other section name raises, rather than having its lines skipped silently.
                kv::raise(kErrBadFile, where + ": unknown section [" + line.section + "]");
            }
            continue;
        }
        // A key line before the first section header has no entry to fill, so it raises.
        if (in == In::Nothing) kv::raise(kErrBadFile, where + ": entry outside a section");
        std::string key = lower(line.key);
        if (!seenKeys.insert(key).second) kv::raise(kErrBadFile, where + ": key '" + line.key + "' is given twice");
        // The value is parsed before the key is dispatched. A line with both an unknown key and a
        // malformed value therefore reports the value.
        Variant value = parseValue(line.value, where);
        if (in == In::Library) {
            TypeLibraryEntry& entry = registry.m_libraries.back();
            if (key == "name")
                entry.name = textValue(value, where, key);
            else if (key == "version")
                entry.version = textValue(value, where, key);
            else if (key == "library")
                entry.library = textValue(value, where, key);
            else
                kv::raise(kErrBadFile, where + ": unknown key '" + line.key + "'");
        } else {
            ClassEntry& entry = registry.m_classes.back();
            if (key == "name")
                entry.name = textValue(value, where, key);
            else if (key == "progid")
                entry.progId = textValue(value, where, key);
            else if (key == "library")
                entry.library = textValue(value, where, key);
            else if (key == "threading")
                entry.threading = textValue(value, where, key);
            else if (key == "version")
                entry.version = textValue(value, where, key);
            else if (key == "typelib") {
                // The library id is stored as quoted text and must also parse as an identifier.
                // toText writes it in the same quoted form.
                auto id = parseGuid(textValue(value, where, key));
                if (!id) kv::raise(kErrBadFile, where + ": typelib is not an identifier");
                entry.typeLibrary = *id;
            } else if (key == "control") {
                // Only True or False is accepted; a number such as 1 raises.
                if (value.type() != VarType::Bool) kv::raise(kErrBadFile, where + ": control must be True or False");
                entry.control = value.toBool();
            } else if (key == "miscstatus") {
                // The cast keeps the low 32 bits, so an Int32 of -1 becomes 0xFFFFFFFF.
                entry.miscStatus = static_cast<std::uint32_t>(integerValue(value, where, key));
            } else if (key == "toolbox") {
                entry.toolboxBitmap = static_cast<std::int32_t>(integerValue(value, where, key));
            } else {
                kv::raise(kErrBadFile, where + ": unknown key '" + line.key + "'");
            }
        }
    }
    // Checked only after every line is read, because keys may come in any order within a section.
    // The message names the file but no line.
    for (const ClassEntry& c : registry.m_classes)
        if (c.library.empty())
            kv::raise(kErrBadFile, std::string(origin) + ": class " + toString(c.clsid) + " names no library");
    return registry;
}

// Writes libraries first, then classes, each in vector order. Every field is written even when
// empty or zero. miscstatus gets eight hex digits, so 0x20 is written as "&H00000020".
std::string Registry::toText() const {
    std::string text = "# Korvid component registry, written by the libraries' own registration (regsvr).\n";
    for (const TypeLibraryEntry& l : m_libraries) {
        text += "\n[typelib " + toString(l.libid) + "]\n";
        text += "name = " + quoteText(l.name) + "\n";
        text += "version = " + quoteText(l.version) + "\n";
        text += "library = " + quoteText(l.library) + "\n";
    }
    for (const ClassEntry& c : m_classes) {
        text += "\n[class " + toString(c.clsid) + "]\n";
        text += "name = " + quoteText(c.name) + "\n";
        text += "progid = " + quoteText(c.progId) + "\n";
        text += "library = " + quoteText(c.library) + "\n";
        text += "threading = " + quoteText(c.threading) + "\n";
        text += "typelib = " + quoteText(toString(c.typeLibrary)) + "\n";
        text += "version = " + quoteText(c.version) + "\n";
        text += std::string("control = ") + (c.control ? "True" : "False") + "\n";
        text += "miscstatus = &H" + kv::hexDigits(c.miscStatus, 8) + "\n";
        text += "toolbox = " + std::to_string(c.toolboxBitmap) + "\n";
    }
    return text;
}

// The temporary file sits in the same folder as the target, so the rename stays on one filesystem
// and replaces the file in one step. Readers see either the old text or the whole new text.
void Registry::save(const fs::path& path) const {
    std::string text = toText();
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    // mkstemp replaces the six X's in place. Afterwards `temporary` holds the real name, which
    // Cleanup, the error messages and rename all use.
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) fileError("Cannot create a temporary file beside", path, errno);
    kv::UniqueFd file(fd);
    bool done = false;
    // Deletes the temporary file if anything raises before the rename. `done` is set only after
    // the rename succeeds, because from then on the temporary name no longer exists.
    struct Cleanup {
        const std::string& name;
        const bool& done;
        ~Cleanup() {
            if (!done) ::unlink(name.c_str());
        }
    } cleanup{temporary, done};
    // Loops because write may store only part of the text, or be interrupted before writing
    // anything (EINTR, retried).
    for (std::size_t written = 0; written < text.size();) {
        ssize_t n = ::write(file.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fileError("Cannot write", temporary, errno);
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(file.get(), 0644);
    // The data reaches the disk before the name is switched to it, so a crash cannot leave the
    // registry name on an empty or partial file.
    if (::fsync(file.get()) != 0) fileError("Cannot flush", temporary, errno);
    if (const int error = file.close()) fileError("Cannot close", temporary, error);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fileError("Cannot replace", path, errno);
    // From here the temporary name is gone, so Cleanup must not unlink it.
    done = true;
    // The rename itself reaches the disk with the folder.
    kv::UniqueFd folder(
        ::open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or flush the folder is ignored, since the new file is already in place.
    if (folder.get() >= 0) ::fsync(folder.get());
}

// Linear search; parse rejects duplicate class ids, so the first match is the only one.
const ClassEntry* Registry::findClass(const Guid& clsid) const {
    for (const ClassEntry& c : m_classes)
        if (c.clsid == clsid) return &c;
    return nullptr;
}

// Classes without a program id are skipped. The program id is compared without regard to case.
const ClassEntry* Registry::findProgId(std::string_view progId) const {
    for (const ClassEntry& c : m_classes)
        if (!c.progId.empty() && kv::equalsIgnoreCase(c.progId, progId)) return &c;
    return nullptr;
}

// Removes everything under this library's ids first, then any other class using one of its program
// ids. It then appends the new entries at the end. Each program id therefore belongs to one class,
// and registering a library again replaces its entries instead of duplicating them.
void Registry::add(const TypeLibrary& library, const std::string& libraryFile) {
    remove(library);
    for (const ClassDesc& c : library.classes)
        std::erase_if(m_classes, [&](const ClassEntry& e) {
            // A class in the library with an empty program id removes nothing, so classes without
            // program ids never push others out.
            return !c.progId.empty() && kv::equalsIgnoreCase(e.progId, c.progId);
        });
    // Each class entry below records the library's version() and file. The control flag is taken
    // from the ClassControl bit of the class flags.
    m_libraries.push_back({library.libid, library.name, library.version(), libraryFile});
    for (const ClassDesc& c : library.classes) {
        ClassEntry& entry = m_classes.emplace_back();
        entry.clsid = c.clsid;
        entry.name = c.name;
        entry.progId = c.progId;
        entry.library = libraryFile;
        entry.threading = c.threading;
        entry.typeLibrary = library.libid;
        entry.version = library.version();
        entry.control = (c.flags & ClassControl) != 0;
        entry.miscStatus = c.miscStatus;
        entry.toolboxBitmap = c.toolboxBitmap;
    }
}

// Compares the combined entry counts before and after. A class is removed when its id appears
// among the library's classes, whichever file registered it.
bool Registry::remove(const TypeLibrary& library) {
    std::size_t before = m_libraries.size() + m_classes.size();
    std::erase_if(m_libraries, [&](const TypeLibraryEntry& e) { return e.libid == library.libid; });
    std::erase_if(m_classes, [&](const ClassEntry& e) { return library.findClass(e.clsid) != nullptr; });
    return m_libraries.size() + m_classes.size() != before;
}

// The lock is held across load, add and save. Concurrent registrations therefore run one after
// another, and none loses the other's entries.
void registerLibrary(const TypeLibrary& library, const fs::path& libraryFile) {
    fs::path path = registryPath();
    RegistryLock lock(path);
    Registry registry = Registry::load(path);
    registry.add(library, libraryFile.string());
    registry.save(path);
}

// Saves only when something was removed. Unregistering a library that was never registered leaves
// the file untouched and does not create it.
void unregisterLibrary(const TypeLibrary& library) {
    fs::path path = registryPath();
    RegistryLock lock(path);
    Registry registry = Registry::load(path);
    if (registry.remove(library)) registry.save(path);
}

// /proc/self/exe gives the running program's file. symlink_status counts any entry at the path as
// present, even a dangling link.
fs::path manifestPath() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) kv::raise(kv::ErrFileNotFound, "Cannot find the program's own file: " + error.message());
    fs::path beside = program.string() + ".manifest";
    if (fs::symlink_status(beside, error).type() != fs::file_type::not_found) return beside;

    // An installed program keeps its manifest with the component libraries, in the folder named
    // kComponentFolder beside this runtime library, so that the programs' folder holds programs only.
    Dl_info self{};
    // dladdr on this function's own address names the shared object that contains it. The
    // component folder is looked up beside that object. If dladdr fails, the path beside the
    // program is used.
    if (::dladdr(reinterpret_cast<void*>(&manifestPath), &self) != 0 && self.dli_fname) {
        fs::path installed = fs::path(self.dli_fname).parent_path() / kComponentFolder /
                             (program.filename().string() + ".manifest");
        if (fs::symlink_status(installed, error).type() != fs::file_type::not_found) return installed;
    }
    // When neither manifest exists, the path beside the program is returned. readManifest then
    // finds it missing and yields no libraries.
    return beside;
}

// Relative library paths are resolved against the folder that holds the manifest.
std::vector<fs::path> readManifest(const fs::path& path) {
    bool missing = false;
    std::string text = readFile(path, missing);
    if (missing) return {};
    return parseManifest(text, path.parent_path(), path.string());
}

// Every line must be "library = <quoted path>", with the key in any case; duplicates are kept in
// order. A relative path is joined to the folder and normalized, so "lib/../x.so" under /opt/app
// gives /opt/app/x.so. Absolute paths are kept as written.
std::vector<fs::path> parseManifest(std::string_view text, const fs::path& folder, std::string_view origin) {
    std::vector<fs::path> libraries;
    for (const TextLine& line : readLines(text, origin)) {
        std::string where = std::string(origin) + ":" + std::to_string(line.number);
        if (line.kind == TextLine::Kind::Section) kv::raise(kErrBadFile, where + ": a manifest has no sections");
        if (!kv::equalsIgnoreCase(line.key, "library"))
            kv::raise(kErrBadFile, where + ": unknown key '" + line.key + "'");
        Variant value = parseValue(line.value, where);
        if (value.type() != VarType::Text || value.toText().empty())
            kv::raise(kErrBadFile, where + ": library must be a quoted, non-empty path");
        fs::path library = value.toText();
        libraries.push_back(library.is_absolute() ? library : (folder / library).lexically_normal());
    }
    return libraries;
}

}  // namespace com
