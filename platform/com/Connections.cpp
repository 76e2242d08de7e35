// SPDX-License-Identifier: MIT
#include "platform/com/Internal.h"
#include "platform/com/SmallObject.h"

#include <algorithm>

namespace com {

namespace {

// One outgoing interface of an object; it keeps its object alive while a client holds it.
class ConnectionPoint final : public SmallObject<IConnectionPoint> {
public:
    // The point takes its own reference on the owner through Ref::share, so the object lives as
    // long as any client holds one of its points. m_iid fixes which sinks this point adds and
    // removes.
    ConnectionPoint(DispatchObject& owner, const Guid& iid) noexcept
        : SmallObject(kVtbl), m_owner(Ref<DispatchObject>::share(&owner)), m_iid(iid) {}

private:
    // Recovers the C++ point from the interface pointer its slot table was called through.
    static ConnectionPoint& of(IConnectionPoint* self) noexcept { return SmallObject::self<ConnectionPoint>(self); }

    static HResult connectionInterface(IConnectionPoint* self, Guid* iid) {
        if (!iid) return kPointer;
        *iid = of(self).m_iid;
        return kOk;
    }

    static HResult container(IConnectionPoint* self, IConnectionPointContainer** container) {
        if (!container) return kPointer;
        return of(self).m_owner->queryInterface(IConnectionPointContainer::kIid, reinterpret_cast<void**>(container));
    }

    static HResult advise(IConnectionPoint* self, IUnknown* sink, std::uint32_t* cookie) {
        if (!cookie) return kPointer;
        *cookie = 0;
        if (!sink) return kPointer;
        ConnectionPoint& point = of(self);
        // The sink is kept through the interface it answered, not the pointer passed in; this
        // reference is the one the list holds until unadvise.
        Ptr<IUnknown> held = Ptr<IUnknown>::share(sink).query(point.m_iid);
        // An event sink may connect through IDispatch alone, because raiseEvent only calls Invoke.
        // A property-change sink must offer IPropertyChangeSink itself, since notifyChanged
        // queries for exactly that.
        if (!held && point.m_iid != IPropertyChangeSink::kIid) held = Ptr<IUnknown>::share(sink).query(IDispatch::kIid);
        if (!held) return kCannotConnect;
        try {
            // The list lives on the owner and is created by the first advise. Every point of one
            // object adds to it, each entry tagged with its point's interface.
            auto& list = detail::ConnectionAccess::of(*point.m_owner);
            if (!list) list = std::make_unique<DispatchObject::Connections>();
            *cookie = list->nextCookie++;
            list->sinks.push_back({*cookie, point.m_iid, std::move(held)});
            return kOk;
        } catch (...) {
            *cookie = 0;
            // A throw from make_unique or push_back lands here; the caller gets 0 with the
            // failure.
            return kOutOfMemory;
        }
    }

    static HResult unadvise(IConnectionPoint* self, std::uint32_t cookie) {
        ConnectionPoint& point = of(self);
        auto& list = detail::ConnectionAccess::of(*point.m_owner);
        // With no list, no advise has succeeded on this object, so every cookie is unknown.
        if (!list) return kNoConnection;
        auto& sinks = list->sinks;
        // Matching the interface as well means a cookie from one point cannot disconnect a sink
        // made through another point of the same object.
        auto found = std::find_if(sinks.begin(), sinks.end(),
                                  [&](const auto& s) { return s.cookie == cookie && s.iid == point.m_iid; });
        if (found == sinks.end()) return kNoConnection;
        Ptr<IUnknown> released = std::move(found->sink);  // released after the list is consistent again
        sinks.erase(found);
        return kOk;
    }

    static const IConnectionPointVtbl kVtbl;

    Ref<DispatchObject> m_owner;
    Guid m_iid;
};

const IConnectionPointVtbl ConnectionPoint::kVtbl{unknownSlots(), &ConnectionPoint::connectionInterface,
                                                  &ConnectionPoint::container, &ConnectionPoint::advise,
                                                  &ConnectionPoint::unadvise};

// Enumeration is not offered; the out-pointer is still cleared so the caller holds nothing.
HResult enumPointsSlot(IConnectionPointContainer*, IUnknown** points) {
    if (points) *points = nullptr;
    return kNotImplemented;
}

// Makes a new point on each call. It offers only the property-change interface and the class's
// source interface, when the class has one. A class without a source answers only
// IPropertyChangeSink and returns kNoConnection for anything else.
HResult findPointSlot(IConnectionPointContainer* self, const Guid* iid, IConnectionPoint** point) {
    if (!point) return kPointer;
    *point = nullptr;
    if (!iid) return kInvalidArg;
    // The slot's owner is cast to DispatchObject, so this table may only sit in slots whose owner
    // is one.
    auto& owner = static_cast<DispatchObject&>(*detail::slotOf(self)->owner);
    const InterfaceDesc* source = owner.classDesc().source;
    bool offered = *iid == IPropertyChangeSink::kIid || (source && *iid == source->iid);
    if (!offered) return kNoConnection;
    try {
        *point = makeSmallObject<ConnectionPoint>(owner, *iid).detach();
        return kOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

}  // namespace

// A function-local static, built on first use, so all container slots share one table.
const IConnectionPointContainerVtbl& detail::connectionContainerSlots() noexcept {
    static const IConnectionPointContainerVtbl slots{unknownSlots(), enumPointsSlot, findPointSlot};
    return slots;
}

void DispatchObject::raiseEvent(Dispid id, std::vector<Variant> args) {
    if (!m_connections || !m_class || !m_class->source) return;
    std::vector<RawVariant> reversed(args.size());
    // Invoke expects arguments last first, so args (a, b, c) become (c, b, a).
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = *args[i].raw();
    // A sink may disconnect while it handles the event: work on a copy of the list.
    for (const Ptr<IUnknown>& sink : m_connections->of(m_class->source->iid)) {
        // A sink that does not answer IDispatch is skipped without error.
        Ptr<IDispatch> target = sink.query<IDispatch>();
        if (!target) continue;
        // params is rebuilt for each sink because Invoke takes it through a non-const pointer.
        DispParams params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
        ExcepInfo ignored;
        std::uint32_t argError = 0;
        target->vtbl->invoke(target.get(), id, &kNullGuid, 0, kInvokeMethod, &params, nullptr, ignored.raw(),
                             &argError);
    }
}

// Reports a changed persistence key to every property-change sink. The key is copied into a string
// because the sink expects 0-terminated text.
void DispatchObject::notifyChanged(std::string_view key) {
    if (!m_connections) return;
    std::string text(key);
    // The loop runs over the copies returned by of(), so a sink that unadvises inside changed does
    // not disturb it.
    for (const Ptr<IUnknown>& sink : m_connections->of(IPropertyChangeSink::kIid)) {
        Ptr<IPropertyChangeSink> target = sink.query<IPropertyChangeSink>();
        if (target) target->vtbl->changed(target.get(), text.c_str());
    }
}

}  // namespace com
