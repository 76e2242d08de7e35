// SPDX-License-Identifier: MIT
#pragma once
// The window frame: a caption bar with the window's title and a close box, left, right and bottom
// edges and a filled client area on which the host places its other controls. The caption bar
// drags the form (or only the frame), the close box raises CloseWindow, and the frame shows an
// active or an inactive set of stored bitmaps as its form gains and loses activation.

#include "lumetra/shared/LookWatch.h"
#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/SharedRoutines.h"

#include <cstdint>
#include <string>

namespace com {
class Library;
}

namespace lumetra {

class ctl_Lumetra_Form : public Control<ctl_Lumetra_Form> {
public:
    ctl_Lumetra_Form();
    ~ctl_Lumetra_Form() override;

    bool getAutoRedraw() const;
    void letAutoRedraw(bool value);
    bool getEnabled() const;
    void letEnabled(bool value);
    std::int32_t gethwnd() const;
    std::string getCaption() const;
    void letCaption(std::string value);
    com::Variant getMoveForm() const;
    void letMoveForm(com::Variant value);
    bool getDoMove() const;
    void letDoMove(bool value);
    std::uint32_t getBackColor() const;
    void letBackColor(std::uint32_t value);
    std::string getReturnCaption() const;
    void letReturnCaption(std::string value);

    void initProperties() override;
    void loadProperties(const com::Bag& bag) override;
    void saveProperties(com::Bag& bag) const override;

    static void describe(com::Library& library);

private:
    // Member ids, slots, stored keys and defaults of the properties above.
    static const auto& properties();

    // The eight slots' pictures of one look.
    struct Set {
        win::PictureRef l1, m1, r1, l2, r2, l3, m3, r3;
    };

    void layout();
    void tick();
    void showSet(const Set& set, bool closeBoxToo);
    void startDrag();
    int toPixelsX(double twips) const;
    int toPixelsY(double twips) const;

    com::Variant m_MoveForm = std::int16_t{1};
    bool m_DoMove = true;
    bool m_AutoRedraw = false;

    std::int16_t m_MouseButton = 0;
    HoverRect m_HoverRect;

    Set m_active;
    Set m_inactive;
    win::PictureRef m_hover;    // h1
    win::PictureRef m_pressed;  // c1

    // From the bottom of the stacking order up.
    win::FilledRect img_background{root(), 0xD8E9EC};
    win::PictureSlot l1{root()};
    win::PictureSlot m1{root(), win::Stretch::ToSlot};
    win::PictureSlot r1{root()};
    win::PictureSlot l2{root(), win::Stretch::ToSlot};
    win::PictureSlot r2{root(), win::Stretch::ToSlot};
    win::PictureSlot r3{root()};
    win::PictureSlot l3{root()};
    win::PictureSlot m3{root(), win::Stretch::ToSlot};
    win::Label cmd_label{root(), win::Label::AccessKeys::Off};
    win::InputOverlay cmd_move{root()};
    win::InputOverlay cmd_click{root()};
    HoverPoll Timer1;
    LookWatch m_watch{[this] {
        Timer1.arm();
        tick();
    }};
};

}  // namespace lumetra
