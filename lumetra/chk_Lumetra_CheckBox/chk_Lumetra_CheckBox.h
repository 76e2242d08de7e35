// SPDX-License-Identifier: MIT
#pragma once
// The library's check box: a 13 x 13 pixel box showing one of twelve stored bitmaps (normal,
// hovered, pressed or disabled look of each of the three values) and a one-line caption with an
// access key whose colour shows the focus. Every release of a mouse button pressed on it toggles
// the value, wherever the cursor is by then; so do Space on the focused check box and the access
// key, with the same events as a click.

#include "lumetra/shared/LookWatch.h"
#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/SharedRoutines.h"

#include <array>
#include <cstdint>
#include <string>

namespace com {
class Library;
}

namespace lumetra {

// The value of a check box.
enum class m_Pressed : std::int32_t { chk_None = 0, chk_Checked = 1, chk_Inactive = 2 };

class chk_Lumetra_CheckBox : public Control<chk_Lumetra_CheckBox> {
public:
    chk_Lumetra_CheckBox();
    ~chk_Lumetra_CheckBox() override;

    std::string getCaption() const;
    void letCaption(std::string value);
    std::uint32_t getForeColor() const;
    void letForeColor(std::uint32_t value);
    std::uint32_t getBackColor() const;
    void letBackColor(std::uint32_t value);
    std::uint32_t getFocusColor() const;
    void letFocusColor(std::uint32_t value);
    std::uint32_t getDisabledColor() const;
    void letDisabledColor(std::uint32_t value);
    bool getAutoSize() const;
    void letAutoSize(bool value);
    bool getEnabled() const;
    void letEnabled(bool value);
    bool getInactive() const;
    void letInactive(bool value);
    m_Pressed getValue() const;
    void letValue(m_Pressed value);
    m_Pressed getReturnValue() const;
    void letReturnValue(m_Pressed value);

    void initProperties() override;
    void loadProperties(const com::Bag& bag) override;
    void saveProperties(com::Bag& bag) const override;

    static void describe(com::Library& library);

private:
    // Member ids, slots, stored keys and defaults of the properties above.
    static const auto& properties();

    enum class Hover { Outside, Inside };
    // The four looks, each with the pictures of chk_None, chk_Checked and chk_Inactive.
    using Look = PictureTrio;

    void ToggleValue();
    void ShowBoxPicture(Hover hover);
    void ApplyCaptionColor();
    void ApplyBackColor();
    void SyncCaption();
    void ApplyAutoSize();
    void LayoutPanel();
    void resized();
    void hoverTick();
    void spaceKey(win::Panel::ButtonKey key);
    void raiseMouse(com::Dispid id, const win::MouseEvent& e);

    static constexpr bool kDefaultAutoSize = true;
    static constexpr std::uint32_t kDefaultBackColor = 14215660;  // D8E9EC hex
    static constexpr const char* kDefaultCaption = "Lumetra Checkbox";
    static constexpr std::uint32_t kDefaultDisabledColor = 0xC0C0C0;
    static constexpr bool kDefaultEnabled = true;
    static constexpr std::uint32_t kDefaultFocusColor = 12937777;  // C56A31 hex
    static constexpr std::uint32_t kDefaultForeColor = 0;
    static constexpr bool kDefaultInactive = false;
    static constexpr std::int32_t kDefaultValue = 0;

    std::string m_Caption = kDefaultCaption;
    std::uint32_t m_BackColor = kDefaultBackColor;
    std::uint32_t m_ForeColor = kDefaultForeColor;
    std::uint32_t m_FocusColor = kDefaultFocusColor;
    std::uint32_t m_DisabledColor = kDefaultDisabledColor;
    bool m_AutoSize = kDefaultAutoSize;
    bool m_Enabled = kDefaultEnabled;
    bool m_Inactive = kDefaultInactive;
    std::int32_t m_Value = kDefaultValue;

    std::int16_t m_MouseButton = 0;
    bool m_HasFocus = false;
    // Space held down on the focused check box: the pressed picture until its release toggles.
    bool m_SpaceDown = false;
    HoverRect m_HoverRect;
    HoverRect m_DeadRect;

    // pic_Objects: the twelve stored bitmaps, shared with every other check box.
    Look m_normal;
    Look m_hovered;
    Look m_pressed;
    Look m_disabled;

    win::Panel Picture1{root()};
    win::PictureSlot v1{Picture1};
    win::Label lbl_Caption{Picture1};
    win::InputOverlay cmd_move{Picture1};
    win::InputOverlay cmd_none{Picture1};
    win::HiddenButton cmd_HotKey{root(), "AutoClick"};
    HoverPoll tmr_hover;
    LookWatch m_watch{[this] {
        tmr_hover.arm();
        hoverTick();
    }};
};

}  // namespace lumetra
