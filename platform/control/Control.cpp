// SPDX-License-Identifier: MIT
#include "platform/control/Control.h"

#include "platform/com/SmallObject.h"

namespace control {

namespace {

ControlBase& ownerOf(win::IControlWindow* self) {
    return static_cast<ControlBase&>(*reinterpret_cast<com::InterfaceSlot*>(self)->owner);
}

}  // namespace

// The setSite and window entries follow the unknown slots in this order. Hosts call them by
// position in the table.
const win::IControlWindowVtbl ControlBase::kWindowVtbl{com::unknownSlots(), &ControlBase::setSiteSlot,
                                                       &ControlBase::windowSlot};

ControlBase::ControlBase(com::detail::ModuleState& module, win::Panel::Focus focus)
    : com::DispatchObject(module), m_root(focus) {
    // Each control points its own slot at the one shared static vtable, with itself as owner.
    m_windowSlot = com::InterfaceSlot{reinterpret_cast<void* const*>(&kWindowVtbl), this, nullptr};
}

ControlBase::~ControlBase() = default;

com::InterfaceSlot* ControlBase::findInterface(const com::Guid& iid) noexcept {
    // Only the control-window interface is answered here; every other id goes to DispatchObject.
    if (iid == win::IControlWindow::kIid) return &m_windowSlot;
    return DispatchObject::findInterface(iid);
}

com::HResult ControlBase::setSiteSlot(win::IControlWindow* self, win::IControlSite* site) noexcept {
    try {
        ControlBase& control = ownerOf(self);
        // A null site detaches the control. The container then stays 0, so the root window is
        // reparented to 0.
        control.m_site = com::Ptr<win::IControlSite>::share(site);
        std::int32_t container = 0;
        // If the site cannot give its container window, the control falls back to 0 and still
        // accepts the site.
        if (site && com::failed(site->vtbl->containerWindow(site, &container))) container = 0;
        control.m_root.setParentWindow(container);
        // This runs last, so an override already sees both the new site and the new parent window.
        control.siteChanged();
        return com::kOk;
    } catch (...) {
        // Exceptions may not leave a noexcept slot called by the host, so each one becomes an
        // HResult.
        return com::detail::failSlotCall(std::current_exception());
    }
}

com::HResult ControlBase::windowSlot(win::IControlWindow* self, std::int32_t* handle) noexcept {
    // A null out pointer is refused without touching the control.
    if (!handle) return com::kPointer;
    *handle = ownerOf(self).hwnd();
    return com::kOk;
}

win::Handle ControlBase::parentHwnd() const {
    std::int32_t handle = 0;
    // With no site the handle stays 0, so 0 comes back both without a site and on a failed call.
    if (m_site && com::failed(m_site->vtbl->formWindow(m_site.get(), &handle))) return 0;
    return handle;
}

float ControlBase::twipsPerPixelX() const {
    float x = kDefaultTwipsPerPixel, y = kDefaultTwipsPerPixel;
    // A failed call gives the default of 15, not whatever x holds afterwards.
    if (m_site && com::failed(m_site->vtbl->twipsPerPixel(m_site.get(), &x, &y))) return kDefaultTwipsPerPixel;
    return x;
}

float ControlBase::twipsPerPixelY() const {
    float x = kDefaultTwipsPerPixel, y = kDefaultTwipsPerPixel;
    if (m_site && com::failed(m_site->vtbl->twipsPerPixel(m_site.get(), &x, &y))) return kDefaultTwipsPerPixel;
    return y;
}

void ControlBase::raise(com::Dispid id, std::vector<com::Variant> args) {
    // The reference lives until raiseEvent returns, even if a handler releases the control.
    const auto guard = com::Ref<ControlBase>::share(this);
    raiseEvent(id, std::move(args));
}

}  // namespace control
