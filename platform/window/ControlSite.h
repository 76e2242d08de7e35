// SPDX-License-Identifier: MIT
#pragma once
// How a control and the form that hosts it meet, beyond late binding, events and persistence
// (which the component runtime carries): the host offers each control a site, and the control
// hands the host its window.
//
// Plain C interfaces in the runtime's conventions (Interfaces.h): a control library needs only
// this header and the runtime, never the host's code.

#include "platform/com/Interfaces.h"

#include <cstdint>

namespace win {

// Offered by the host to each control it places.
struct IControlSite;
struct IControlSiteVtbl {
    com::IUnknownVtbl unknown;
    // The window the control puts its own window into (the form, or a container control).
    com::HResult (*containerWindow)(IControlSite* self, std::int32_t* handle);
    // The window of the form that holds the control, as its parent object's "hwnd" reads.
    com::HResult (*formWindow)(IControlSite* self, std::int32_t* handle);
    // Twips per screen pixel, across and down (15 at 96 dots per inch).
    com::HResult (*twipsPerPixel)(IControlSite* self, float* x, float* y);
    // The form's font: family (allocated text, the caller frees it) and size in points.
    com::HResult (*ambientFont)(IControlSite* self, char** family, float* points);
};
struct IControlSite {
    const IControlSiteVtbl* vtbl;
    static constexpr com::Guid kIid = com::guid("{3E0B8C52-6A41-4D57-9F1A-2C84B7D0E613}");
};

// Implemented by every control.
struct IControlWindow;
struct IControlWindowVtbl {
    com::IUnknownVtbl unknown;
    // Takes the site (keeping a reference) and puts the control's window into the site's
    // container window; a null site takes the window out and drops the site (the host calls it
    // before its last release).
    com::HResult (*setSite)(IControlWindow* self, IControlSite* site);
    // The control's own window, which the host places and sizes in pixels of its container.
    com::HResult (*window)(IControlWindow* self, std::int32_t* handle);
};
struct IControlWindow {
    const IControlWindowVtbl* vtbl;
    static constexpr com::Guid kIid = com::guid("{8B7F2E19-05C3-4A6E-B2D4-71E9A3C5F028}");
};

}  // namespace win
