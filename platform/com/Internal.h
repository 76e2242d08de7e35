// SPDX-License-Identifier: MIT
#pragma once
// Private to the runtime's own sources.

#include "platform/com/Server.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace com {

// The sinks connected to one object, by interface; created on the first connection.
struct DispatchObject::Connections {
    struct Sink {
        std::uint32_t cookie;
        Guid iid;
        Ptr<IUnknown> sink;
    };
    std::vector<Sink> sinks;
    std::uint32_t nextCookie = 1;

    std::vector<Ptr<IUnknown>> of(const Guid& iid) const {
        std::vector<Ptr<IUnknown>> result;
        for (const Sink& s : sinks)
            if (s.iid == iid) result.push_back(s.sink);
        return result;
    }
};

namespace detail {

inline InterfaceSlot* slotOf(const void* interfacePointer) noexcept {
    return static_cast<InterfaceSlot*>(const_cast<void*>(interfacePointer));
}

// The seven standard slots of every dispatch interface of our objects, in slot order.
std::vector<void*> standardDispatchSlots();

// The dispatch slots that answer from the slot's interface description alone; the handler
// objects share them.
HResult typeInfoCountSlot(IDispatch* self, std::uint32_t* count);
HResult typeInfoSlot(IDispatch* self, std::uint32_t index, std::uint32_t locale, IUnknown** info);
HResult idsOfNamesSlot(IDispatch* self, const Guid* iid, const char* const* names, std::uint32_t count,
                       std::uint32_t locale, Dispid* ids);

// The slot tables a DispatchObject offers besides its dispatch interface.
const IConnectionPointContainerVtbl& connectionContainerSlots() noexcept;
const IPersistPropertyBagVtbl& persistSlots() noexcept;

// The connection point slots' access to the object's private connection list.
struct ConnectionAccess {
    static std::unique_ptr<DispatchObject::Connections>& of(DispatchObject& object) noexcept {
        return object.m_connections;
    }
};

}  // namespace detail
}  // namespace com
