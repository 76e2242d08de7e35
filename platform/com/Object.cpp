/*
 * Implements reference-counted objects whose interfaces are slots with plain C thunk tables; each
 * thunk reaches its C++ object through the slot's owner pointer. DispatchObject offers its primary
 * dispatch interface, a connection point container and, for control classes, property-bag
 * persistence. Points handed out by the container add sinks to the object's lazily created
 * connection list, which raiseEvent and notifyChanged walk. Invoke checks and converts caller
 * arguments against the slot's interface description before calling a member, while handler
 * objects pass every call to one function. Each object counts itself in the module state while it
 * lives.
 */
#include "platform/com/Internal.h"
#include "base/Text.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SmallObject.h"

#include <algorithm>

namespace com {

namespace {

// An interface pointer is the address of an InterfaceSlot whose first member is the table pointer,
// so the cast recovers the slot's table, owner and description.
InterfaceSlot* slotOf(const void* interfacePointer) {
    return static_cast<InterfaceSlot*>(const_cast<void*>(interfacePointer));
}

// Clears the out-pointer before any other check so a failing call leaves nothing behind, then lets
// the owner decide which slot answers.
HResult queryThunk(IUnknown* self, const Guid* iid, void** object) {
    if (!object) return kPointer;
    *object = nullptr;
    if (!iid) return kInvalidArg;
    return slotOf(self)->owner->queryInterface(*iid, object);
}
// All slots of one object share the owner's single count, so a reference taken through any
// interface keeps every interface alive.
std::uint32_t addRefThunk(IUnknown* self) { return slotOf(self)->owner->addRef(); }
std::uint32_t releaseThunk(IUnknown* self) { return slotOf(self)->owner->release(); }

// Reports that no type information is available.
HResult typeInfoCountThunk(IDispatch*, std::uint32_t* count) {
    if (!count) return kPointer;
    *count = 0;
    return kOk;
}
HResult typeInfoThunk(IDispatch*, std::uint32_t, std::uint32_t, IUnknown** info) {
    if (info) *info = nullptr;
    return kNotImplemented;
}

// For names ("Move", "y") on a member with parameters (x, y), ids becomes (the member's id, 1).
// Unknown names get kDispidUnknown and the call returns kUnknownName.
HResult idsOfNamesThunk(IDispatch* self, const Guid*, const char* const* names, std::uint32_t count, std::uint32_t,
                        Dispid* ids) {
    if (!names || !ids) return kPointer;
    if (count == 0) return kOk;
    const InterfaceDesc* desc = slotOf(self)->desc;
    const MemberDesc* member = desc ? desc->findByName(names[0] ? names[0] : "") : nullptr;
    HResult result = kOk;
    ids[0] = member ? member->id : kDispidUnknown;
    if (!member) result = kUnknownName;
    for (std::uint32_t i = 1; i < count; ++i) {
        ids[i] = kDispidUnknown;
        if (!member || !names[i]) continue;
        for (std::size_t p = 0; p < member->params.size(); ++p)
            if (kv::equalsIgnoreCase(member->params[p].name, names[i])) ids[i] = static_cast<Dispid>(p);
        if (ids[i] == kDispidUnknown) result = kUnknownName;
    }
    return result;
}

// A failed conversion of one argument becomes the dispatch result the caller expects.
HResult argumentResult(const std::exception_ptr& error) {
    // Maps conversion failures to the two specific dispatch codes and everything else to kFail.
    kv::ErrorRecord record = kv::describe(error);
    if (record.number == kv::ErrOverflow) return kOverflow;
    if (record.number == kv::ErrTypeMismatch) return kTypeMismatch;
    return kFail;
}

// The member is found by id and flags, and named arguments are limited to the put marker. The
// argument count is checked against the declared parameters, then each parameter is filled from
// the reversed array, its default or a missing marker.
HResult invokeThunk(IDispatch* self, Dispid id, const Guid*, std::uint32_t, std::uint16_t flags, DispParams* params,
                    RawVariant* result, RawExcepInfo* exception, std::uint32_t* argError) {
    InterfaceSlot* slot = slotOf(self);
    const MemberDesc* member = slot->desc ? slot->desc->find(id, flags) : nullptr;
    if (!member || !member->invoke) return kMemberNotFound;
    DispParams none{nullptr, nullptr, 0, 0};
    // With no params, the call proceeds as one with zero arguments.
    if (!params) params = &none;
    if (params->argCount > 0 && !params->args) return kInvalidArg;

    bool isPut = member->kind == MemberKind::PropertyPut || member->kind == MemberKind::PropertyPutRef;
    for (std::uint32_t i = 0; i < params->namedCount; ++i)
        if (!isPut || i > 0 || !params->namedIds || params->namedIds[0] != kDispidPropertyPut) return kNoNamedArgs;

    const std::vector<ParamDesc>& declared = member->params;
    std::uint32_t count = params->argCount;
    if (count > declared.size()) return kBadParamCount;
    // A put without its value is rejected before any conversion runs.
    if (isPut && count == 0) return kBadParamCount;

    // Callers pass arguments last first; a put's value comes first and belongs to the last parameter.
    auto given = [&](std::size_t index, std::uint32_t& position) -> const Variant* {
        // For a method with declared (a, b, c) and count 2, the raw array is (b, a): a comes from
        // position 1, b from position 0, and c gets nullptr and so its default.
        bool isValue = isPut && index + 1 == declared.size();
        std::size_t positional = isPut ? count - 1 : count;
        if (!isValue && index >= positional) return nullptr;
        position = isValue ? 0 : count - 1 - static_cast<std::uint32_t>(index);
        return reinterpret_cast<const Variant*>(&params->args[position]);
    };

    try {
        std::vector<Variant> args(declared.size());
        for (std::size_t i = 0; i < declared.size(); ++i) {
            const ParamDesc& param = declared[i];
            std::uint32_t position = 0;
            const Variant* arg = given(i, position);
            try {
                if (!arg || arg->isMissing()) {
                    if (param.flags & ParamHasDefault)
                        args[i] = param.defaultValue;
                    else if (param.optional())
                        args[i] =
                            param.type == VarType::Variant ? Variant::missing() : Variant().convertedTo(param.type);
                    else {
                        if (argError) *argError = position;
                        return kParamNotOptional;
                    }
                } else if (param.byRef() && arg->isRef()) {
                    (void)arg->value().convertedTo(param.type);
                    args[i] = *arg;
                } else {
                    // Conversion throws on failure; the inner catch turns that into kOverflow,
                    // kTypeMismatch or kFail and reports the argument's position in argError.
                    args[i] = arg->convertedTo(param.type);
                }
            } catch (...) {
                if (argError) *argError = position;
                return argumentResult(std::current_exception());
            }
        }
        Variant out;
        // The member receives the owning object and the arguments in declared order; out stays
        // unused for a put or when no result is asked for.
        member->invoke(*slot->owner, args.data(), result && !isPut ? &out : nullptr);
        if (result && !isPut) *result = out.release();
        return kOk;
    } catch (...) {
        return storeException(std::current_exception(), exception);
    }
}

// ---- connection points ----

class ConnectionPoint final : public ObjectBase {
public:
    ConnectionPoint(DispatchObject& owner, const Guid& iid) noexcept;

    // A point answers only IUnknown and IConnectionPoint, both through its single slot.
    InterfaceSlot* findInterface(const Guid& iid) noexcept override {
        return iid == IUnknown::kIid || iid == IConnectionPoint::kIid ? &m_slot : nullptr;
    }
    Ref<DispatchObject> m_owner;  // the point keeps its object alive
    Guid m_iid;
    // Filled by the constructor with the point's table; its description stays null.
    InterfaceSlot m_slot{};
};

}  // namespace

// Sinks of every interface share one vector, each tagged with the interface it connected through,
// and the cookies drawn from nextCookie are distinct across all of them.
struct DispatchObject::Connections {
    struct Sink {
        std::uint32_t cookie;
        Guid iid;
        Ptr<IUnknown> sink;
    };
    std::vector<Sink> sinks;
    std::uint32_t nextCookie = 1;

    // Returns pointer copies, each with its own reference, so callers can keep iterating while
    // sinks are added or removed.
    std::vector<Ptr<IUnknown>> of(const Guid& iid) const {
        std::vector<Ptr<IUnknown>> result;
        for (const Sink& s : sinks)
            if (s.iid == iid) result.push_back(s.sink);
        return result;
    }
};

namespace detail {

// The connection point thunks' access to the object's private connection list.
struct ConnectionAccess {
    static std::unique_ptr<DispatchObject::Connections>& of(DispatchObject& object);
};

}  // namespace detail

namespace {

// A point's slot owner is the ConnectionPoint itself, set in its constructor, so the downcast
// holds for slots using kPointVtbl.
ConnectionPoint& pointOf(IConnectionPoint* self) { return static_cast<ConnectionPoint&>(*slotOf(self)->owner); }

HResult pointInterfaceThunk(IConnectionPoint* self, Guid* iid) {
    if (!iid) return kPointer;
    *iid = pointOf(self).m_iid;
    return kOk;
}
// Queries the owner, so the caller gets a fresh reference to the object's container interface.
HResult pointContainerThunk(IConnectionPoint* self, IConnectionPointContainer** container) {
    if (!container) return kPointer;
    return pointOf(self).m_owner->queryInterface(IConnectionPointContainer::kIid, reinterpret_cast<void**>(container));
}
// A sink is kept through this point's interface, or through IDispatch for an event interface; the
// property-change interface has no such fallback.
HResult adviseThunk(IConnectionPoint* self, IUnknown* sink, std::uint32_t* cookie) {
    if (!cookie) return kPointer;
    *cookie = 0;
    if (!sink) return kPointer;
    ConnectionPoint& point = pointOf(self);
    Ptr<IUnknown> held = Ptr<IUnknown>::share(sink).query(point.m_iid);
    if (!held && point.m_iid != IPropertyChangeSink::kIid) held = Ptr<IUnknown>::share(sink).query(IDispatch::kIid);
    if (!held) return kCannotConnect;
    try {
        auto& slot = detail::ConnectionAccess::of(*point.m_owner);
        // Created on first use; an object with no connections carries only a null pointer.
        if (!slot) slot = std::make_unique<DispatchObject::Connections>();
        auto& connections = *slot;
        *cookie = connections.nextCookie++;
        connections.sinks.push_back({*cookie, point.m_iid, std::move(held)});
        return kOk;
    } catch (...) {
        *cookie = 0;
        return kOutOfMemory;
    }
}
// Removes the one entry with this cookie and this point's interface. An unknown cookie, or one
// made through another point, gives kNoConnection.
HResult unadviseThunk(IConnectionPoint* self, std::uint32_t cookie) {
    ConnectionPoint& point = pointOf(self);
    auto& slot = detail::ConnectionAccess::of(*point.m_owner);
    if (!slot) return kNoConnection;
    auto& sinks = slot->sinks;
    auto found = std::find_if(sinks.begin(), sinks.end(),
                              [&](const auto& s) { return s.cookie == cookie && s.iid == point.m_iid; });
    if (found == sinks.end()) return kNoConnection;
    Ptr<IUnknown> released = std::move(found->sink);  // released after the list is consistent again
    sinks.erase(found);
    return kOk;
}

// The common IUnknown thunks work here because the point's slot owner is the point itself.
const IConnectionPointVtbl kPointVtbl{
    {queryThunk, addRefThunk, releaseThunk}, pointInterfaceThunk, pointContainerThunk, adviseThunk, unadviseThunk};

ConnectionPoint::ConnectionPoint(DispatchObject& owner, const Guid& iid) noexcept
    : ObjectBase(detail::moduleState()), m_owner(Ref<DispatchObject>::share(&owner)), m_iid(iid) {
    // The slot is filled in the body because it refers to this; owner is this so the thunks reach
    // the point.
    m_slot = {reinterpret_cast<void* const*>(&kPointVtbl), this, nullptr};
}

HResult enumPointsThunk(IConnectionPointContainer*, IUnknown** points) {
    if (points) *points = nullptr;
    return kNotImplemented;
}
// Each successful call creates a separate point that holds a reference to the owner.
HResult findPointThunk(IConnectionPointContainer* self, const Guid* iid, IConnectionPoint** point) {
    if (!point) return kPointer;
    *point = nullptr;
    if (!iid) return kInvalidArg;
    auto& owner = static_cast<DispatchObject&>(*slotOf(self)->owner);
    const InterfaceDesc* source = owner.classDesc().source;
    bool offered = *iid == IPropertyChangeSink::kIid || (source && *iid == source->iid);
    if (!offered) return kNoConnection;
    try {
        // If new throws, nothing has been handed to the caller yet, and the catch returns
        // kOutOfMemory.
        auto* created = new ConnectionPoint(owner, *iid);
        *point = reinterpret_cast<IConnectionPoint*>(&created->m_slot);
        return kOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

const IConnectionPointContainerVtbl kContainerVtbl{
    {queryThunk, addRefThunk, releaseThunk}, enumPointsThunk, findPointThunk};

// ---- persistence ----

enum class PersistStep { InitNew, Load, Save };

// One body serves the three persistence slots. InitNew needs no bag, Load reads through a const
// Bag wrapper and Save writes through a mutable one. Exceptions from the object become an error
// record and an HResult.
HResult persistCall(IPersistPropertyBag* self, IPropertyBag* bag, PersistStep step) noexcept {
    auto& owner = static_cast<DispatchObject&>(*slotOf(self)->owner);
    // Load and Save need a bag; InitNew ignores it.
    if (step != PersistStep::InitNew && !bag) return kPointer;
    try {
        if (step == PersistStep::InitNew) {
            owner.initProperties();
        } else if (step == PersistStep::Load) {
            const Bag reader(bag);
            owner.loadProperties(reader);
        } else {
            Bag writer(bag);
            owner.saveProperties(writer);
        }
        return kOk;
    } catch (...) {
        // Persistence failures go through the error record, since these slots have no exception
        // info parameter.
        return detail::failSlotCall(std::current_exception());
    }
}
HResult initNewThunk(IPersistPropertyBag* self) { return persistCall(self, nullptr, PersistStep::InitNew); }
HResult loadThunk(IPersistPropertyBag* self, IPropertyBag* bag) { return persistCall(self, bag, PersistStep::Load); }
HResult saveThunk(IPersistPropertyBag* self, IPropertyBag* bag) { return persistCall(self, bag, PersistStep::Save); }

const IPersistPropertyBagVtbl kPersistVtbl{{queryThunk, addRefThunk, releaseThunk}, initNewThunk, loadThunk, saveThunk};

// ---- plain dispatch objects (the host's sinks) ----

HResult handlerInvokeThunk(IDispatch* self, Dispid id, const Guid*, std::uint32_t, std::uint16_t flags,
                           DispParams* params, RawVariant* result, RawExcepInfo* exception, std::uint32_t*);

// GetIDsOfNames and the type info slots are the common thunks; only Invoke is the handler's own.
const IDispatchVtbl kHandlerVtbl{
    {queryThunk, addRefThunk, releaseThunk}, typeInfoCountThunk, typeInfoThunk, idsOfNamesThunk, handlerInvokeThunk};

class HandlerObject final : public SmallObject<IDispatch> {
public:
    HandlerObject(const Guid& iid, DispatchHandler handler)
        : SmallObject(kHandlerVtbl), m_iid(iid), m_handler(std::move(handler)) {}
    // Answers its custom interface id through the same dispatch slot and leaves every other id to
    // the base.
    InterfaceSlot* findInterface(const Guid& iid) noexcept override {
        return iid == m_iid ? &m_slot : SmallObject::findInterface(iid);
    }
    static HandlerObject& of(IDispatch* pointer) noexcept { return self<HandlerObject>(pointer); }

    Guid m_iid;
    DispatchHandler m_handler;
};

// Passes dispid, flags and arguments to the handler without any description. Arguments go back
// into call order by walking the array from its end, so raw (c, b, a) becomes (a, b, c).
HResult handlerInvokeThunk(IDispatch* self, Dispid id, const Guid*, std::uint32_t, std::uint16_t flags,
                           DispParams* params, RawVariant* result, RawExcepInfo* exception, std::uint32_t*) {
    HandlerObject& object = HandlerObject::of(self);
    try {
        std::vector<Variant> args;
        if (params && params->args)
            for (std::uint32_t i = params->argCount; i-- > 0;)
                args.push_back(*reinterpret_cast<const Variant*>(&params->args[i]));
        Variant out;
        object.m_handler(id, flags, args, result ? &out : nullptr);
        // The result is released into the caller's variant only when one was supplied.
        if (result) *result = out.release();
        return kOk;
    } catch (...) {
        return storeException(std::current_exception(), exception);
    }
}

}  // namespace

std::unique_ptr<DispatchObject::Connections>& detail::ConnectionAccess::of(DispatchObject& object) {
    return object.m_connections;
}

// ---- ObjectBase ----

ObjectBase::ObjectBase(detail::ModuleState& module) noexcept : m_module(module) { ++m_module.objects; }

// Pairs with the constructor's increment, so the module's objects counts live instances.
ObjectBase::~ObjectBase() { --m_module.objects; }

std::uint32_t ObjectBase::addRef() noexcept { return ++m_refs; }

// Returns the count after the decrement. At 0 the object deletes itself, so the value is returned
// from the local and no member is touched afterwards.
std::uint32_t ObjectBase::release() noexcept {
    std::uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// Sets *object to the found slot or to null, and adds a reference only on success, because callers
// release whatever they receive.
HResult ObjectBase::queryInterface(const Guid& iid, void** object) noexcept {
    if (!object) return kPointer;
    InterfaceSlot* slot = findInterface(iid);
    *object = slot;
    if (!slot) return kNoInterface;
    addRef();
    return kOk;
}

// ---- DispatchObject ----

DispatchObject::DispatchObject(detail::ModuleState& module) noexcept : ObjectBase(module) {
    // The container and persistence slots point back at this object with no description; the
    // primary slot stays empty until bindClass.
    m_points = {reinterpret_cast<void* const*>(&kContainerVtbl), this, nullptr};
    m_persist = {reinterpret_cast<void* const*>(&kPersistVtbl), this, nullptr};
}

DispatchObject::~DispatchObject() = default;

// Must run before the object is handed out, since until then m_class is null and the primary slot
// has no table. Only the address of desc is kept, so it must outlive the object.
void DispatchObject::bindClass(const ClassDesc& desc) noexcept {
    m_class = &desc;
    m_primary = {desc.primary->vtable(), this, desc.primary};
}

InterfaceSlot* DispatchObject::findInterface(const Guid& iid) noexcept {
    // IUnknown, IDispatch and the class's primary interface all return the same slot, so querying
    // any of them yields the same pointer.
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || (m_class && iid == m_class->primary->iid)) return &m_primary;
    if (iid == IConnectionPointContainer::kIid) return &m_points;
    // Persistence is offered only to classes flagged as controls.
    if (iid == IPersistPropertyBag::kIid && m_class && (m_class->flags & ClassControl)) return &m_persist;
    return nullptr;
}

// Fires the event at each sink of the source interface as a method call, dropping results and
// errors.
void DispatchObject::raiseEvent(Dispid id, std::vector<Variant> args) {
    if (!m_connections || !m_class || !m_class->source) return;
    std::vector<RawVariant> reversed(args.size());
    // Arguments go in reverse, last first, as Invoke expects.
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = *args[i].raw();
    // A sink may disconnect while it handles the event: work on a copy of the list.
    for (const Ptr<IUnknown>& sink : m_connections->of(m_class->source->iid)) {
        Ptr<IDispatch> target = sink.query<IDispatch>();
        if (!target) continue;
        DispParams params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
        // A sink's exception details land in a local and are discarded, so one failing sink does
        // not stop delivery to the rest.
        ExcepInfo ignored;
        std::uint32_t argError = 0;
        target->vtbl->invoke(target.get(), id, &kNullGuid, 0, kInvokeMethod, &params, nullptr, ignored.raw(),
                             &argError);
    }
}

void DispatchObject::notifyChanged(std::string_view key) {
    if (!m_connections) return;
    // The key is copied so that 0-terminated text stays valid across every sink call.
    std::string text(key);
    for (const Ptr<IUnknown>& sink : m_connections->of(IPropertyChangeSink::kIid)) {
        Ptr<IPropertyChangeSink> target = sink.query<IPropertyChangeSink>();
        if (target) target->vtbl->changed(target.get(), text.c_str());
    }
}

// The returned pointer owns the new handler object's reference.
Ptr<IDispatch> makeDispatchObject(const Guid& iid, DispatchHandler handler) {
    return makeSmallObject<HandlerObject>(iid, std::move(handler));
}

// Shared by every small object; as a function-local static, it is ready whenever first asked for.
const IUnknownVtbl& unknownSlots() noexcept {
    static const IUnknownVtbl slots{queryThunk, addRefThunk, releaseThunk};
    return slots;
}

namespace detail {

std::vector<void*> standardDispatchSlots() {
    // The order matches the slot layout: the three IUnknown slots, then the four dispatch slots
    // ending with Invoke.
    return {reinterpret_cast<void*>(&queryThunk),    reinterpret_cast<void*>(&addRefThunk),
            reinterpret_cast<void*>(&releaseThunk),  reinterpret_cast<void*>(&typeInfoCountThunk),
            reinterpret_cast<void*>(&typeInfoThunk), reinterpret_cast<void*>(&idsOfNamesThunk),
            reinterpret_cast<void*>(&invokeThunk)};
}

// Stores the error for the caller to fetch and returns the HResult for its number.
HResult failSlotCall(const std::exception_ptr& error) noexcept {
    kv::ErrorRecord record = kv::describe(error);
    setErrorRecord(record);
    return resultFromNumber(record.number);
}

}  // namespace detail

}  // namespace com
