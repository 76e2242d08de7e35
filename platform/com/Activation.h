// SPDX-License-Identifier: MIT
#pragma once
// Client side: loading server libraries, creating objects by class id or program id, and calling
// them by name.
//
// Activation looks for a class first in the libraries of the program's manifest (Registry.h), then
// in the registry. A library stays loaded while a ServerLibrary handle to it lives; the process
// keeps one for each library it activated until freeUnusedLibraries finds it idle. Failures raise
// kv::Failure: "Class not registered: <id>" (429), "Cannot load library <path>: <reason>" (48),
// "Entry point <name> not found in <path>" (453), and the server's own failures.

#include "platform/com/Interfaces.h"
#include "platform/com/TypeLib.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace com {

// A loaded server library. Copies share the loaded library, which is unloaded when the last
// copy goes.
class ServerLibrary {
public:
    // Raises 53 for a missing file and 48 when the loader refuses it.
    static ServerLibrary open(const std::filesystem::path& path);
    const std::filesystem::path& path() const noexcept;

    // The library's entry points; each raises 453 when the library lacks it.
    HResult registerServer() const;
    HResult unregisterServer() const;
    bool canUnloadNow() const;
    Ptr<IClassFactory> classObject(const Guid& clsid) const;  // raises the library's failure
    // Valid while a copy of this handle lives. Raises when the library has no valid description.
    const TypeLibrary& typeLibrary() const;

    struct Impl;

private:
    explicit ServerLibrary(std::shared_ptr<Impl> impl) noexcept : m_impl(std::move(impl)) {}
    std::shared_ptr<Impl> m_impl;
};

// Where a class comes from.
struct ClassLocation {
    Guid clsid;
    std::string progId;
    std::filesystem::path library;
    bool fromManifest = false;
};

// Resolves a program id or a "{...}" class id; nullopt when neither manifest nor registry knows it.
std::optional<ClassLocation> findClass(std::string_view progIdOrClsid);

Ptr<IClassFactory> getClassObject(std::string_view progIdOrClsid);
Ptr<IDispatch> createObject(std::string_view progIdOrClsid);
Ptr<IDispatch> createObject(const Guid& clsid);

// The type library that describes a class; keeps its library loaded while held.
std::shared_ptr<const TypeLibrary> typeLibraryOf(std::string_view progIdOrClsid);

// Unloads activated libraries whose DllCanUnloadNow says no object or lock is left and that no
// ServerLibrary handle or type library pointer holds; returns how many were unloaded.
std::size_t freeUnusedLibraries();

// Calls by name through IDispatch. Failures raise kv::Failure with the server's number,
// description and source, so a caller's KV_RETHROW continues the call trail.
class Dispatch {
public:
    Dispatch() = default;
    explicit Dispatch(Ptr<IDispatch> object) noexcept : m_object(std::move(object)) {}

    IDispatch* get() const noexcept { return m_object.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(m_object); }

    Dispid idOf(std::string_view name) const;
    Variant get(std::string_view name, std::vector<Variant> args = {}) const;
    void put(std::string_view name, Variant value) const;
    void putRef(std::string_view name, Variant value) const;
    // Arguments in declaration order; Variant::ref arguments receive by-reference changes.
    Variant call(std::string_view name, std::vector<Variant> args = {}) const;
    Variant invoke(Dispid id, std::uint16_t flags, std::vector<Variant>& args) const;

private:
    Ptr<IDispatch> m_object;
};

// A sink connected to a source object's connection point; disconnects when destroyed.
class Connection {
public:
    Connection() = default;
    // Raises 5 when the object offers no such point or refuses the sink.
    Connection(IUnknown* source, const Guid& iid, IUnknown* sink);
    Connection(IDispatch* source, const Guid& iid, IUnknown* sink)
        : Connection(reinterpret_cast<IUnknown*>(source), iid, sink) {}
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void disconnect() noexcept;

private:
    Ptr<IConnectionPoint> m_point;
    std::uint32_t m_cookie = 0;
};

}  // namespace com
