// The check box: its complete type description (all read accessors first, then the write
// accessors); the control itself is still a placeholder panel.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/Placeholder.h"

namespace lumetra {

struct CheckBoxTag {
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 13;
    static const std::array<PlaceholderProperty, 10>& properties()
    {
        static const std::array<PlaceholderProperty, 10> list{{{"Caption", com::Variant("Lumetra Checkbox")},
                                                                {"ForeColor", com::Variant(std::uint32_t{0})},
                                                                {"BackColor", com::Variant(std::uint32_t{14215660})},
                                                                {"FocusColor", com::Variant(std::uint32_t{12937777})},
                                                                {"DisabledColor", com::Variant(std::uint32_t{0xC0C0C0})},
                                                                {"AutoSize", com::Variant(true)},
                                                                {"Enabled", com::Variant(true)},
                                                                {"Inactive", com::Variant(false)},
                                                                {"Value", com::Variant(std::int32_t{0})},
                                                                {"Value", com::Variant(std::int32_t{0})}}};
        return list;
    }
};
using chk_Lumetra_CheckBox = Placeholder<CheckBoxTag, 10>;

void describeCheckBox(com::Library& library)
{
    using C = chk_Lumetra_CheckBox;
    using P = m_Pressed;
    using namespace describe;
    auto pressedValue = [](const char* name) { return std::vector<com::Param>{com::Param(name).named("m_Pressed")}; };
    library.add(com::Interface("_chk_Lumetra_CheckBox", com::guid("{4BA09BC8-5B6B-4F02-ACC1-EF200A6C19B3}"), kDefaultInterface)
                    .get<&C::get<0, std::string>>(-518, "Caption", {}, com::MemberUiDefault)
                    .get<&C::get<1, std::uint32_t>>(0x68030004, "ForeColor")
                    .get<&C::get<2, std::uint32_t>>(-501, "BackColor")
                    .get<&C::get<3, std::uint32_t>>(0x68030003, "FocusColor")
                    .get<&C::get<4, std::uint32_t>>(0x68030002, "DisabledColor")
                    .get<&C::get<5, bool>>(-500, "AutoSize")
                    .get<&C::get<6, bool>>(-514, "Enabled")
                    .get<&C::get<7, bool>>(0x68030001, "Inactive")
                    .get<&C::get<8, P>>(0x68030000, "Value")
                    .resultNamed("m_Pressed")
                    .get<&C::get<8, P>>(0, "ReturnValue", {}, com::MemberHidden)
                    .resultNamed("m_Pressed")
                    .put<&C::let<0, std::string>>(-518, "Caption", newValue("Caption"), com::MemberUiDefault)
                    .put<&C::let<2, std::uint32_t>>(-501, "BackColor", newValue("BackColor"))
                    .put<&C::let<1, std::uint32_t>>(0x68030004, "ForeColor", newValue("ForeColor"))
                    .put<&C::let<3, std::uint32_t>>(0x68030003, "FocusColor", newValue("FocusColor"))
                    .put<&C::let<4, std::uint32_t>>(0x68030002, "DisabledColor", newValue("DisabledColor"))
                    .put<&C::let<6, bool>>(-514, "Enabled", newValue("Enabled"))
                    .put<&C::let<5, bool>>(-500, "AutoSize", newValue("AutoSize"))
                    .put<&C::let<7, bool>>(0x68030001, "Inactive", newValue("Inactive"))
                    .put<&C::let<8, P>>(0x68030000, "Value", pressedValue("New_Value"))
                    .put<&C::let<8, P>>(0, "ReturnValue", pressedValue("New_ReturnValue"), com::MemberHidden));
    library.add(com::Interface("__chk_Lumetra_CheckBox", com::guid("{1658613B-4C38-4DB0-9EF7-31056345EFDB}"), kEventInterface)
                    .event(-600, "Click")
                    .event(1, "Change", {}, com::MemberUiDefault)
                    .event(-605, "MouseDown", mouseParams())
                    .event(-606, "MouseMove", mouseParams())
                    .event(-607, "MouseUp", mouseParams())
                    .event(-602, "KeyDown", keyParams())
                    .event(-603, "KeyPress", keyPressParams())
                    .event(-604, "KeyUp", keyParams())
                    .event(2, "Resize"));
    library.add(com::Class<C>("chk_Lumetra_CheckBox", com::guid("{300E4CA1-DA93-402E-8BF4-3E99B80CE24E}"),
                              "Lumetra.chk_Lumetra_CheckBox")
                    .implements("_chk_Lumetra_CheckBox")
                    .events("__chk_Lumetra_CheckBox")
                    .flags(kControlClass)
                    .toolboxBitmap(30000)
                    .miscStatus(kControlStatus));
}

}  // namespace lumetra
