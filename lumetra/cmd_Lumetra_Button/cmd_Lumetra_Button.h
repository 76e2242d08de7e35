// SPDX-License-Identifier: MIT
#pragma once
// The library's push button: a 21-pixel face of three stored bitmaps chosen by state (normal,
// hovered, pressed, focused, disabled), a centred caption with an access key, and the mouse and
// key notifications passed on as its own events. Space and Enter on the focused button click it.
// Whether the cursor is over it is polled by a 1 ms timer, for a short while after each cursor or
// activation event.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/SharedRoutines.h"

#include "lumetra/shared/LookWatch.h"

#include <cstdint>
#include <string>

namespace com {
class Library;
}

namespace lumetra {

class cmd_Lumetra_Button : public Control<cmd_Lumetra_Button> {
public:
    cmd_Lumetra_Button();
    ~cmd_Lumetra_Button() override;

    bool getEnabled() const;
    void letEnabled(bool value);
    std::string getCaption() const;
    void letCaption(std::string value);
    std::uint32_t getForeColor() const;
    void letForeColor(std::uint32_t value);
    std::uint32_t getDeactivatedForeColor() const;
    void letDeactivatedForeColor(std::uint32_t value);

    void initProperties() override;
    void loadProperties(const com::Bag& bag) override;
    void saveProperties(com::Bag& bag) const override;

    static void describe(com::Library& library);

private:
    // Member ids, slots, stored keys and defaults of the properties above.
    static const auto& properties();

    void layout();
    void hoverTick();
    // Space and Enter while the button has the focus, as the platform's push buttons take them.
    void buttonKey(win::Panel::ButtonKey key);
    void SetCaptionPressed(bool pressed);
    void ApplyEnabledLook();
    void showLook(const PictureTrio& face);
    int captionTop(bool pressed) const;

    static constexpr bool kDefaultEnabled = true;
    static constexpr const char* kDefaultCaption = "&Lumetra Button";
    static constexpr std::uint32_t kDefaultForeColor = win::oleColor(win::SystemColour::WindowText);
    static constexpr std::uint32_t kDefaultDeactivatedForeColor = win::oleColor(win::SystemColour::GrayText);

    bool m_Enabled = kDefaultEnabled;
    std::string m_Caption = kDefaultCaption;
    std::uint32_t m_ForeColor = kDefaultForeColor;
    std::uint32_t m_DeactivatedForeColor = kDefaultDeactivatedForeColor;

    std::int16_t m_MouseButton = 0;
    bool m_HasFocus = false;
    // Space held down on the focused button: the pressed look until its release clicks.
    bool m_SpaceDown = false;
    HoverRect m_HoverRect;

    // pic_Objects: the fifteen stored bitmaps, shared with every other button.
    PictureTrio m_normal;
    PictureTrio m_hovered;
    PictureTrio m_pressed;
    PictureTrio m_focused;
    PictureTrio m_disabled;

    win::Panel pic_ButtonBar{root()};
    win::PictureSlot v1{pic_ButtonBar};
    win::PictureSlot v2{pic_ButtonBar, win::Stretch::ToSlot};
    win::PictureSlot v3{pic_ButtonBar};
    win::Label lbl_Caption{pic_ButtonBar};
    win::InputOverlay cmd_move{pic_ButtonBar};
    win::HiddenButton cmd_HotKey{root(), "AutoClick"};
    HoverPoll tmr_hover;
    LookWatch m_watch{[this] {
        tmr_hover.arm();
        hoverTick();
    }};
};

}  // namespace lumetra
