// SPDX-License-Identifier: MIT
#pragma once
// The objects of a server library: reference counting, interface lookup, the described class's
// dispatch interface, events, change reports and persistence. Server.h builds their descriptions.

#include "platform/com/TypeLib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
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

// An owning reference to one of our own objects, shaped like Ptr: copying adds a reference,
// destruction drops it, so no code pairs addRef and release by hand.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    // Takes over a reference the caller owns (a new object's first one).
    static Ref adopt(T* object) noexcept {
        Ref r;
        r.m_object = object;
        return r;
    }
    // Adds a reference of its own.
    static Ref share(T* object) noexcept {
        if (object) object->addRef();
        return adopt(object);
    }
    Ref(const Ref& other) noexcept : m_object(other.m_object) {
        if (m_object) m_object->addRef();
    }
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() noexcept {
        if (T* object = std::exchange(m_object, nullptr)) object->release();
    }
    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    T* m_object = nullptr;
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

// The base of every server class. It carries its T so that its constructor is instantiated in the
// server library's own code and counts the object in that library's hidden module state: a
// constructor shared by every library could be bound to one library's copy for all of them.
template <class T>
class Object : public DispatchObject {
protected:
    Object() noexcept : DispatchObject(detail::moduleState()) {}
};

// Builds an object implementing only IDispatch (and `iid`) that hands every call to `handler`;
// the host's event sinks are such objects. Arguments arrive in declaration order.
using DispatchHandler =
    std::function<void(Dispid id, std::uint16_t flags, std::vector<Variant>& args, Variant* result)>;
Ptr<IDispatch> makeDispatchObject(const Guid& iid, DispatchHandler handler);

}  // namespace com
