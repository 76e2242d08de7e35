// SPDX-License-Identifier: MIT
#pragma once
// The tab strip: a fixed-size panel with two tabs above a description band, a content area and a
// bottom band. A click on a tab's picture or caption selects it: it shows the "on" picture, one
// pixel higher than the other tab, in front of it. No properties, events or persisted keys.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/SharedRoutines.h"

namespace com {
class Library;
}

namespace lumetra {

class stp_MSN_TabStrip : public Control<stp_MSN_TabStrip> {
public:
    stp_MSN_TabStrip();
    ~stp_MSN_TabStrip() override;

    static void describe(com::Library& library);

private:
    enum class Tab { First, Second };

    void select(Tab tab);
    void layout();
    int toPixelsX(double twips) const;
    int toPixelsY(double twips) const;

    win::PictureRef img_off;
    win::PictureRef img_on;
    Tab m_front = Tab::First;

    // From the bottom of the stacking order up.
    win::PictureSlot img_caption2{root(), win::Stretch::Natural, win::PictureSlot::Sizing::FollowsPicture};
    win::FilledRect Shape1{root(), 0xD1C8AB};
    win::FilledRect Shape2{root(), 0xFFFFEF};
    win::FilledRect Shape3{root(), 0xD1C8AB};
    win::Label lbl_caption2{root(), win::Label::AccessKeys::Off};
    win::Label Label3{root(), win::Label::AccessKeys::Off};
    win::PictureSlot img_caption1{root(), win::Stretch::Natural, win::PictureSlot::Sizing::FollowsPicture};
    win::Label lbl_caption1{root(), win::Label::AccessKeys::Off};
};

}  // namespace lumetra
