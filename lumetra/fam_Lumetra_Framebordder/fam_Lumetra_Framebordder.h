// SPDX-License-Identifier: MIT
#pragma once
// The library's group frame: a container that draws a thin outline with chamfered corners from
// nine line parts, with its caption printed into a gap of the top edge. Disabling it keeps every
// control inside from getting input. It raises no events.

#include "lumetra/shared/Plumbing.h"

#include <array>
#include <cstdint>
#include <string>

namespace com {
class Library;
}

namespace lumetra {

class fam_Lumetra_Framebordder : public Control<fam_Lumetra_Framebordder> {
public:
    fam_Lumetra_Framebordder();
    ~fam_Lumetra_Framebordder() override;

    bool getEnabled() const;
    void letEnabled(bool value);
    std::int32_t gethwnd() const;
    std::string getCaption() const;
    void letCaption(std::string value);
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

    void RedrawFrame();

    static constexpr const char* kDefaultCaption = "Eigenschaften";

    std::string m_Caption = kDefaultCaption;
    std::int32_t m_CaptionEnd = 0;
    bool m_LastEnabled = false;
    std::string m_SavedReturnCaption;
    std::uint32_t m_CaptionColor = 0xC0C0C0;

    // The frame's surface keeps the printed caption; the lines lie on it.
    win::PrintSurface m_surface{root()};
    win::LinePart Line1{m_surface, 0xC0C0C0};
    win::LinePart Line2{m_surface, 0xC0C0C0};
    win::LinePart Line3{m_surface, 0xC0C0C0};
    win::LinePart Line4{m_surface, 0xC0C0C0};
    win::LinePart Line5{m_surface, 0xC0C0C0};
    win::LinePart Line6{m_surface, 0xC0C0C0};
    win::LinePart Line7{m_surface, 0xC0C0C0};
    win::LinePart Line8{m_surface, 0xC0C0C0};
    win::LinePart Line9{m_surface, 0xC0C0C0};
};

}  // namespace lumetra
