#include "platform/window/internal/FormHost.h"

#include "platform/com/SmallObject.h"

namespace win {
namespace {

// The site each hosted control gets.
class Site final : public com::SmallObject<IControlSite> {
public:
    Site(Handle container, Handle form) : SmallObject(kVtbl), m_container(container), m_form(form) {}

private:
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

const IControlSiteVtbl Site::kVtbl{com::unknownSlots(), &Site::containerWindow, &Site::formWindow, &Site::twipsPerPixel,
                                   &Site::ambientFont};

// The sink for a control's change reports.
class ChangeSink final : public com::SmallObject<com::IPropertyChangeSink> {
public:
    explicit ChangeSink(std::function<void(const std::string&)> changed)
        : SmallObject(kVtbl), m_changed(std::move(changed)) {}

private:
    static com::HResult onChanged(com::IPropertyChangeSink* self, const char* key) {
        const ChangeSink& sink = SmallObject::self<ChangeSink>(self);
        if (sink.m_changed && key) sink.m_changed(std::string(key));
        return com::kOk;
    }
    static const com::IPropertyChangeSinkVtbl kVtbl;

    std::function<void(const std::string&)> m_changed;
};

const com::IPropertyChangeSinkVtbl ChangeSink::kVtbl{com::unknownSlots(), &ChangeSink::onChanged};

}  // namespace

com::Ptr<IControlSite> makeSite(Handle container, Handle form) { return com::makeSmallObject<Site>(container, form); }

com::Ptr<com::IPropertyChangeSink> makeChangeSink(std::function<void(const std::string&)> changed) {
    return com::makeSmallObject<ChangeSink>(std::move(changed));
}

}  // namespace win
