// The window frame control: its complete type description; the control itself is still a
// placeholder panel.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/Placeholder.h"

namespace lumetra {

struct FormTag {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static const std::array<PlaceholderProperty, 7>& properties()
    {
        static const std::array<PlaceholderProperty, 7> list{{{"AutoRedraw", com::Variant(false)},
                                                               {"Enabled", com::Variant(true)},
                                                               {"Caption", com::Variant("Form1")},
                                                               {"MoveForm", com::Variant(std::int16_t{1})},
                                                               {"DoMove", com::Variant(true)},
                                                               {"BackColor", com::Variant(std::uint32_t{0xD8E9EC})},
                                                               {"ReturnCaption", com::Variant("Form1")}}};
        return list;
    }
};
using ctl_Lumetra_Form = Placeholder<FormTag, 7>;

void describeForm(com::Library& library)
{
    using F = ctl_Lumetra_Form;
    using namespace describe;
    library.add(com::Interface("_ctl_Lumetra_Form", com::guid("{C04DE2DA-DE22-4668-B795-39B5220AB991}"), kDefaultInterface)
                    .get<&F::get<0, bool>>(0x68030003, "AutoRedraw")
                    .put<&F::let<0, bool>>(0x68030003, "AutoRedraw", newValue("AutoRedraw"))
                    .get<&F::get<1, bool>>(-514, "Enabled")
                    .put<&F::let<1, bool>>(-514, "Enabled", newValue("Enabled"))
                    .get<&F::gethwnd>(-515, "hwnd")
                    .get<&F::get<2, std::string>>(-518, "Caption", {}, com::MemberUiDefault)
                    .put<&F::let<2, std::string>>(-518, "Caption", newValue("Caption"), com::MemberUiDefault)
                    .get<&F::get<3, com::Variant>>(0x68030002, "MoveForm")
                    .put<&F::let<3, com::Variant>>(0x68030002, "MoveForm", newValue("MoveForm"))
                    .get<&F::get<4, bool>>(0x68030001, "DoMove")
                    .put<&F::let<4, bool>>(0x68030001, "DoMove", newValue("DoMove"))
                    .get<&F::get<5, std::uint32_t>>(0x68030000, "BackColor")
                    .put<&F::let<5, std::uint32_t>>(0x68030000, "BackColor", newValue("BackColor"))
                    .get<&F::get<6, std::string>>(0, "ReturnCaption", {}, com::MemberHidden)
                    .put<&F::let<6, std::string>>(0, "ReturnCaption", newValue("ReturnCaption"), com::MemberHidden));
    library.add(com::Interface("__ctl_Lumetra_Form", com::guid("{BBAC7593-327E-4ED4-B01E-970C1C8CCCD6}"), kEventInterface)
                    .event(1, "CloseWindow"));
    library.add(com::Class<F>("ctl_Lumetra_Form", com::guid("{228C55D5-2B48-4857-B1A0-D32BA97A1AE0}"), "Lumetra.ctl_Lumetra_Form")
                    .implements("_ctl_Lumetra_Form")
                    .events("__ctl_Lumetra_Form")
                    .flags(kControlClass)
                    .toolboxBitmap(30003)
                    .miscStatus(kContainerStatus));
}

}  // namespace lumetra
