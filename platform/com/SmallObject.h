// SPDX-License-Identifier: MIT
#pragma once
// A reference-counted object offering one interface besides IUnknown: the class factories,
// connection points, property bags, change sinks and event handlers of the runtime and a host's
// control sites. Derive, give the class a constant slot table of the interface's own type that
// starts with unknownSlots(), and reach the object from a slot function through self<T>(this).

#include "platform/com/Server.h"

#include <utility>

namespace com {

// The three IUnknown slots of every object built on ObjectBase (also for the extra interfaces of
// an object that offers more than one).
const IUnknownVtbl& unknownSlots() noexcept;

template <class Interface>
class SmallObject : public ObjectBase {
public:
    InterfaceSlot* findInterface(const Guid& iid) noexcept override {
        return iid == IUnknown::kIid || iid == Interface::kIid ? &m_slot : nullptr;
    }

    // The object as its interface, with a new reference.
    Ptr<Interface> ptr() noexcept {
        addRef();
        return Ptr<Interface>::adopt(reinterpret_cast<Interface*>(&m_slot));
    }

protected:
    // `vtbl` outlives the object (a constant table); `module` counts the object for its library.
    template <class Vtbl>
    explicit SmallObject(const Vtbl& vtbl, detail::ModuleState& module = detail::moduleState()) noexcept
        : ObjectBase(module), m_slot{reinterpret_cast<void* const*>(&vtbl), this, nullptr} {}

    // The object behind an interface pointer handed to one of its slot functions.
    template <class T>
    static T& self(const void* interfacePointer) noexcept {
        return static_cast<T&>(*static_cast<const InterfaceSlot*>(interfacePointer)->owner);
    }

    InterfaceSlot m_slot;
};

// Creates T and hands its first reference over as the interface, so nobody pairs the creator's
// reference with a release by hand.
template <class T, class... Args>
auto makeSmallObject(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    auto result = object->ptr();
    object->release();
    return result;
}

}  // namespace com
