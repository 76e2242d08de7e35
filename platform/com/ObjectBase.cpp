// SPDX-License-Identifier: MIT
#include "platform/com/Internal.h"
#include "platform/com/SmallObject.h"

namespace com {

namespace {

// Every interface table of our own objects uses these entries. The slot an interface pointer
// addresses names its owner, so every interface counts and answers queries through that one
// object. The out pointer is cleared before the id is checked, so a caller sees nullptr on
// kInvalidArg too.
HResult queryInterfaceSlot(IUnknown* self, const Guid* iid, void** object) {
    if (!object) return kPointer;
    *object = nullptr;
    if (!iid) return kInvalidArg;
    return detail::slotOf(self)->owner->queryInterface(*iid, object);
}
std::uint32_t addRefSlot(IUnknown* self) { return detail::slotOf(self)->owner->addRef(); }
std::uint32_t releaseSlot(IUnknown* self) { return detail::slotOf(self)->owner->release(); }

}  // namespace

// Built on first use; the persistence table and the other slot tables begin with it.
const IUnknownVtbl& unknownSlots() noexcept {
    static const IUnknownVtbl slots{queryInterfaceSlot, addRefSlot, releaseSlot};
    return slots;
}

// Counts the object in its library's module state, which DllCanUnloadNow reads; the destructor
// undoes it.
ObjectBase::ObjectBase(detail::ModuleState& module) noexcept : m_module(module) { ++m_module.objects; }

ObjectBase::~ObjectBase() { --m_module.objects; }

std::uint32_t ObjectBase::addRef() noexcept { return ++m_refs; }

// The decremented count is kept in a local because no member may be read after delete this; 0
// means the object is gone.
std::uint32_t ObjectBase::release() noexcept {
    std::uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// findInterface adds no reference, so one is added here only on success; on failure *object is
// left nullptr.
HResult ObjectBase::queryInterface(const Guid& iid, void** object) noexcept {
    if (!object) return kPointer;
    InterfaceSlot* slot = findInterface(iid);
    *object = slot;
    if (!slot) return kNoInterface;
    addRef();
    return kOk;
}

// These two slots get their tables now; the primary slot waits for bindClass because its table
// comes from the class description.
DispatchObject::DispatchObject(detail::ModuleState& module) noexcept : ObjectBase(module) {
    m_points = {reinterpret_cast<void* const*>(&detail::connectionContainerSlots()), this, nullptr};
    m_persist = {reinterpret_cast<void* const*>(&detail::persistSlots()), this, nullptr};
}

DispatchObject::~DispatchObject() = default;

void DispatchObject::bindClass(const ClassDesc& desc) noexcept {
    m_class = &desc;
    m_primary = {desc.primary->vtable(), this, desc.primary};
}

// Property-bag persistence is answered only for classes flagged ClassControl.
InterfaceSlot* DispatchObject::findInterface(const Guid& iid) noexcept {
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || (m_class && iid == m_class->primary->iid)) return &m_primary;
    if (iid == IConnectionPointContainer::kIid) return &m_points;
    if (iid == IPersistPropertyBag::kIid && m_class && (m_class->flags & ClassControl)) return &m_persist;
    return nullptr;
}

}  // namespace com
