// SPDX-License-Identifier: MIT
#pragma once
// The progress bar control: a range (Min, Max), a value drawn as a smooth or segmented filling,
// and a caption that is either set by the caller or follows the value (percentage of the range,
// or value, separator and maximum). Min, Max and Value take any 32-bit value in any order; the
// value is clamped for drawing only and reads back as set.
//
// Setting a value is meant to be done once per byte of a download: it repaints only when the
// filled width or the caption changes, and then through the window layer's coalesced update,
// so a burst of settings between two event-loop passes paints at most once.

#include "progressbar/BarState.h"

#include "platform/control/Control.h"

#include <cstdint>
#include <memory>
#include <string>

namespace com {
class Library;
}

namespace progressbar {

class BarView;

// The caption font as stored under the key "Font": "family, size in points[, bold]".
struct FontSpec {
    std::string family = "Verdana";
    double points = 8.25;
    bool bold = false;

    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};
// Raises 380 "Invalid property value" for a text without family or with a size that is not a
// positive number.
FontSpec parseFontSpec(const std::string& text);
std::string fontSpecText(const FontSpec& font);

// First base of the control: without the host's widget application no window can exist, and
// the class refuses to be created (a failed CreateInstance) instead of ending the process.
struct RequiresApplication {
    RequiresApplication();
};

class ccrpProgressBar : private RequiresApplication, public control::Control<ccrpProgressBar> {
public:
    ccrpProgressBar();
    ~ccrpProgressBar() override;

    std::int32_t getMin() const;
    void letMin(std::int32_t value);
    std::int32_t getMax() const;
    void letMax(std::int32_t value);
    std::int32_t getValue() const;
    void letValue(std::int32_t value);
    std::string getCaption() const;
    void letCaption(std::string value);
    std::int32_t getAutoCaption() const;
    void letAutoCaption(std::int32_t value);
    std::string getAutoCaptionSeparator() const;
    void letAutoCaptionSeparator(std::string value);
    bool getSmooth() const;
    void letSmooth(bool value);
    std::uint32_t getBackColor() const;
    void letBackColor(std::uint32_t value);
    std::uint32_t getForeColor() const;
    void letForeColor(std::uint32_t value);
    std::string getFontName() const;
    void letFontName(std::string value);
    float getFontSize() const;
    void letFontSize(float value);
    bool getFontBold() const;
    void letFontBold(bool value);
    std::int32_t getHwnd() const;

    void initProperties() override;
    void loadProperties(const com::Bag& bag) override;
    void saveProperties(com::Bag& bag) const override;

    static void describe(com::Library& library);

private:
    // Member ids, slots, stored keys and defaults of the properties above.
    static const auto& properties();

    // Works out what the bar shows now and asks for a repaint only when it differs from what
    // was drawn last.
    void refresh();
    void restyle();

    BarSettings m_settings;
    std::string m_Caption;
    bool m_Smooth = false;
    static constexpr std::uint32_t kDefaultBackColor = win::oleColor(win::SystemColour::ButtonFace);
    static constexpr std::uint32_t kDefaultForeColor = 0x00C56A31u;  // a mid blue
    std::uint32_t m_BackColor = kDefaultBackColor;
    std::uint32_t m_ForeColor = kDefaultForeColor;
    FontSpec m_Font;
    // Until the range or value is first set, an automatic caption mode still shows the stored
    // caption, so a form shows what it was designed with.
    bool m_captionFollows = false;

    // The drawing widget inside the root window; the host may destroy it with its own windows.
    struct View;
    std::unique_ptr<View> m_view;
    BarView* view() const noexcept;
};

}  // namespace progressbar
