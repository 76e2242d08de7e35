// The group frame: its complete type description; the control itself is still a placeholder
// panel.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/Placeholder.h"

namespace lumetra {

struct FrameTag {
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    static const std::array<PlaceholderProperty, 4>& properties()
    {
        static const std::array<PlaceholderProperty, 4> list{{{"Enabled", com::Variant(true)},
                                                               {"Caption", com::Variant("Eigenschaften")},
                                                               {"BackColor", com::Variant(std::uint32_t{0xD8E9EC})},
                                                               {"ReturnCaption", com::Variant("Eigenschaften")}}};
        return list;
    }
};
using fam_Lumetra_Framebordder = Placeholder<FrameTag, 4>;

void describeFrame(com::Library& library)
{
    using F = fam_Lumetra_Framebordder;
    using namespace describe;
    library.add(com::Interface("_fam_Lumetra_Framebordder", com::guid("{C103C49D-D538-4607-AAB3-8CCB4B949195}"),
                               kDefaultInterface)
                    .get<&F::get<0, bool>>(0x68030002, "Enabled")
                    .put<&F::let<0, bool>>(0x68030002, "Enabled", newValue("Enabled"))
                    .get<&F::gethwnd>(0x68030001, "hwnd")
                    .get<&F::get<1, std::string>>(-518, "Caption", {}, com::MemberUiDefault)
                    .put<&F::let<1, std::string>>(-518, "Caption", newValue("Caption"), com::MemberUiDefault)
                    .get<&F::get<2, std::uint32_t>>(0x68030000, "BackColor")
                    .put<&F::let<2, std::uint32_t>>(0x68030000, "BackColor", newValue("BackColor"))
                    .get<&F::get<3, std::string>>(0, "ReturnCaption", {}, com::MemberHidden | com::MemberNonBrowsable)
                    .put<&F::let<3, std::string>>(0, "ReturnCaption", newValue("ReturnCaption"),
                                                  com::MemberHidden | com::MemberNonBrowsable));
    library.add(com::Interface("__fam_Lumetra_Framebordder", com::guid("{E1164274-ED4D-42DC-97EC-66BB758E992A}"),
                               kEventInterface));
    library.add(com::Class<F>("fam_Lumetra_Framebordder", com::guid("{2280E1A7-83BE-4565-A782-0C02C0399618}"),
                              "Lumetra.fam_Lumetra_Framebordder")
                    .implements("_fam_Lumetra_Framebordder")
                    .events("__fam_Lumetra_Framebordder")
                    .flags(kControlClass)
                    .toolboxBitmap(30001)
                    .miscStatus(kContainerStatus));
}

}  // namespace lumetra
