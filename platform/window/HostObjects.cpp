// SPDX-License-Identifier: MIT
#include "platform/window/internal/FormHost.h"

#include "platform/com/SmallObject.h"

namespace win {
namespace {

// The site each hosted control gets.
class Site final : public com::SmallObject<IControlSite> {
public:
    // Stores the two handles as given; nothing here checks them against live widgets, so a stale
    // form handle is only noticed when ambientFont looks it up.
    Site(Handle container, Handle form) : SmallObject(kVtbl), m_container(container), m_form(form) {}

private:
    // Copies the stored container handle into the out parameter; a null out pointer returns
    // kPointer and writes nothing.
    static com::HResult containerWindow(IControlSite* self, std::int32_t* handle) {
        if (!handle) return com::kPointer;
        *handle = SmallObject::self<Site>(self).m_container;
        return com::kOk;
    }
    static com::HResult formWindow(IControlSite* self, std::int32_t* handle) {
        if (!handle) return com::kPointer;
        *handle = SmallObject::self<Site>(self).m_form;
        return com::kOk;
    }
    static com::HResult twipsPerPixel(IControlSite*, float* x, float* y) {
        if (!x || !y) return com::kPointer;
        *x = *y = kTwipsPerPixel;
        return com::kOk;
    }
    // A form handle that no longer finds a widget falls back to a default QFont. A font sized in
    // pixels reports a non-positive pointSizeF, so its pixel size is turned into points at 0.75
    // each: 16 pixels give 12 points.
    static com::HResult ambientFont(IControlSite* self, char** family, float* points) {
        if (!family || !points) return com::kPointer;
        QWidget* form = qt::widgetOf(SmallObject::self<Site>(self).m_form);
        const QFont font = form ? form->font() : QFont();
        *family = com::textAlloc(qt::toStd(font.family()));
        *points = static_cast<float>(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75);
        return com::kOk;
    }
    static const IControlSiteVtbl kVtbl;

    Handle m_container;
    Handle m_form;
};

// The slots are filled by position after the unknown slots, so their order here must follow the
// field order of IControlSiteVtbl.
const IControlSiteVtbl Site::kVtbl{com::unknownSlots(), &Site::containerWindow, &Site::formWindow, &Site::twipsPerPixel,
                                   &Site::ambientFont};

}  // namespace

com::Ptr<IControlSite> makeSite(Handle container, Handle form) { return com::makeSmallObject<Site>(container, form); }

}  // namespace win
