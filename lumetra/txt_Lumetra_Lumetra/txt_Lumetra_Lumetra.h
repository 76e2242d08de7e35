// SPDX-License-Identifier: MIT
#pragma once
// The library's single-line text box: a borderless edit field framed by three stored border
// bitmaps (enabled or disabled look), 21 pixels high. It keeps no state of its own: every property
// reads or writes the edit field, and the field's notifications go out as the box's events with
// their arguments by reference, so the host's changes take effect in the field.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/SharedRoutines.h"

#include <cstdint>
#include <string>

namespace com {
class Library;
}

namespace lumetra {

class txt_Lumetra_Lumetra : public Control<txt_Lumetra_Lumetra> {
public:
    txt_Lumetra_Lumetra();
    ~txt_Lumetra_Lumetra() override;

    std::int16_t getAppearance() const;
    void letAppearance(std::int16_t value);
    bool getEnabled() const;
    void letEnabled(bool value);
    std::uint32_t getForeColor() const;
    void letForeColor(std::uint32_t value);
    bool getHideSelection() const;
    bool getLocked() const;
    void letLocked(bool value);
    std::string getPasswordChar() const;
    void letPasswordChar(std::string value);
    std::int32_t getSelLength() const;
    void letSelLength(std::int32_t value);
    std::int32_t getSelStart() const;
    void letSelStart(std::int32_t value);
    std::string getSelText() const;
    void letSelText(std::string value);
    std::string getText() const;
    void letText(std::string value);
    std::int32_t gethwnd() const;
    std::string getReturnText() const;
    void letReturnText(std::string value);

    void loadProperties(const com::Bag& bag) override;
    void saveProperties(com::Bag& bag) const override;

    static void describe(com::Library& library);

private:
    // Member ids, slots, stored keys and defaults of the properties above.
    static const auto& properties();

    void layout();
    void ApplyTextBoxLook();
    void showBorder(const PictureTrio& border);
    int toPixelsX(double twips) const;
    int toPixelsY(double twips) const;
    float toTwipsX(float pixels) const { return pixels * twipsPerPixelX(); }
    float toTwipsY(float pixels) const { return pixels * twipsPerPixelY(); }
    void raiseMouse(com::Dispid id, const win::MouseEvent& e);

    // The hidden slots d1..d3 and a1..a3.
    PictureTrio m_enabled;
    PictureTrio m_disabled;

    win::PictureSlot v1{root()};
    win::PictureSlot v2{root(), win::Stretch::ToSlot};
    win::PictureSlot v3{root()};
    win::EditField txt_text{root()};
};

}  // namespace lumetra
