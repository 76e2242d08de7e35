// SPDX-License-Identifier: MIT
#include "platform/com/Internal.h"
#include "platform/com/SmallObject.h"
#include "platform/com/PropertyBag.h"

namespace com {

namespace {

// The three persistence calls share one body so that each turns exceptions into a result the same
// way.
enum class PersistStep { InitNew, Load, Save };

HResult persistCall(IPersistPropertyBag* self, IPropertyBag* bag, PersistStep step) noexcept {
    // The persistence slot is filled by DispatchObject's constructor, so its owner is a
    // DispatchObject.
    auto& owner = static_cast<DispatchObject&>(*detail::slotOf(self)->owner);
    // InitNew takes no bag; Load and Save need one and get kPointer without it.
    if (step != PersistStep::InitNew && !bag) return kPointer;
    try {
        if (step == PersistStep::InitNew) {
            owner.initProperties();
        } else if (step == PersistStep::Load) {
            // A const reader lets loadProperties only read.
            const Bag reader(bag);
            owner.loadProperties(reader);
        } else {
            Bag writer(bag);
            owner.saveProperties(writer);
        }
        return kOk;
    } catch (...) {
        // No exception may leave a slot call; failSlotCall turns it into an HResult.
        return detail::failSlotCall(std::current_exception());
    }
}

HResult initNewSlot(IPersistPropertyBag* self) { return persistCall(self, nullptr, PersistStep::InitNew); }
HResult loadSlot(IPersistPropertyBag* self, IPropertyBag* bag) { return persistCall(self, bag, PersistStep::Load); }
HResult saveSlot(IPersistPropertyBag* self, IPropertyBag* bag) { return persistCall(self, bag, PersistStep::Save); }

}  // namespace

const IPersistPropertyBagVtbl& detail::persistSlots() noexcept {
    // Starts with the IUnknown entries, as every slot table does.
    static const IPersistPropertyBagVtbl slots{unknownSlots(), initNewSlot, loadSlot, saveSlot};
    return slots;
}

}  // namespace com
