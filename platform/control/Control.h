// SPDX-License-Identifier: MIT
#pragma once
// What every control component shares: its object in the component runtime, its site in the
// host, its root window, and the conversions and events the controls use.

#include "platform/com/Com.h"
#include "platform/window/ControlSite.h"
#include "platform/window/Parts.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace control {

inline constexpr float kDefaultTwipsPerPixel = 15.0f;

class ControlBase : public com::DispatchObject {
public:
    ~ControlBase() override;

    com::InterfaceSlot* findInterface(const com::Guid& iid) noexcept override;

    // The root window of the control, inside its container once the host has given a site.
    win::Panel& root() noexcept { return m_root; }
    const win::Panel& root() const noexcept { return m_root; }
    win::Handle hwnd() const noexcept { return m_root.handle(); }

    // The "hwnd" of the parent object: the window of the form that holds the control (0 without a
    // site).
    win::Handle parentHwnd() const;
    float twipsPerPixelX() const;
    float twipsPerPixelY() const;

    // Raises an event while holding a reference to the control, so a host that releases it from
    // its handler cannot pull it away mid-call.
    void raise(com::Dispid id, std::vector<com::Variant> args = {});

protected:
    explicit ControlBase(com::detail::ModuleState& module, win::Panel::Focus focus);

    // Called after the control got (or lost) its site.
    virtual void siteChanged() {}

private:
    static com::HResult setSiteSlot(win::IControlWindow* self, win::IControlSite* site) noexcept;
    static com::HResult windowSlot(win::IControlWindow* self, std::int32_t* handle) noexcept;

    win::Panel m_root;
    static const win::IControlWindowVtbl kWindowVtbl;

    com::Ptr<win::IControlSite> m_site;
    com::InterfaceSlot m_windowSlot{};
};

template <class T>
class Control : public ControlBase {
protected:
    explicit Control(win::Panel::Focus focus = win::Panel::Focus::None)
        : ControlBase(com::detail::moduleState(), focus) {}
};

}  // namespace control
