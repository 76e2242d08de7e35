// SPDX-License-Identifier: MIT
#pragma once
// A form's stored description, read and written without any window: what the form and each
// control are, where they sit, and the controls' own keys. The Qt host (Form.h) builds windows
// from it and hands it back, brought up to date, for saving.
//
// The description is text in the runtime's line form (TextFormat.h). Keys and section kinds are
// read without case; lengths are twips (15 per pixel at 96 dots per inch).
//
//     [form frmMain]
//     Caption = "Korvid"                 ; the window's caption
//     Left = 0                           ; where the window opens, unless centred
//     Top = 0
//     Width = 7200                       ; the window's fixed size
//     Height = 5400
//     BorderStyle = 0                    ; 0 borderless, 1 (default) fixed frame
//     BackColor = uint32 14215660        ; behind the controls; the button face by default
//     StartUpPosition = 2                ; 0 (default) at Left and Top, 2 centred on the screen
//     FontName = "Verdana"               ; the form's font, which controls without a font of
//     FontSize = 9.75                    ; their own use; points, 8.25 by default
//     FontBold = False
//     Icon = "korvid.png"                ; the window's icon, an image file; a relative path is
//                                        ; taken from the program's folder
//
//     [control cmdStart]
//     Class = "Lumetra.cmd_Lumetra_Button"   ; a program id, or Timer, ListBox, Label
//     Container = "fraOptions"           ; another control holding this one; the form when absent
//     Left = 120                         ; place in the container
//     Top = 120
//     Width = 1200
//     Height = 315
//     TabIndex = 0                       ; keyboard order; controls without one are left out
//     ToolTipText = "Start the process"
//     Visible = False                    ; True by default
//     Enabled = False                    ; True by default; through the control's own Enabled
//                                        ; property where it has one
//     FontName = "DejaVu Sans Condensed" ; the control's font, which its parts use unless they
//     FontSize = 7.5                     ; set their own; each key absent takes the container's
//     FontBold = False
//
//     [properties cmdStart]              ; the control's own keys, handed to it as its bag
//     Caption = "&Start"
//
// The built-in kinds read these keys of their properties section: a Timer "Interval"
// (milliseconds, 0 stops it) and "Enabled"; a Label "Caption", "ForeColor", "BackStyle" (1 opaque)
// with "BackColor", "Alignment" (0 left, 1 right, 2 centre), "AutoSize", "FontName", "FontSize"
// and "FontBold".
//
// A control with a properties section (even an empty one) loads from it; one without is a new
// instance. Saving writes the same form back with the geometry and the bags as they are now; a
// length that still shows as read is written as read, so lengths off the 15-twip grid do not drift.
// Bad descriptions raise kv::Failure 321 naming the line or control; a control's own failure to
// load keeps its number, with the control named in the description.
//
// Everything here is plain data; reading checks names, sections, containers and value types.

#include "platform/com/PropertyBag.h"
#include "platform/window/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

inline constexpr int kTwipsPerPixel = 15;
// The largest width or height a window can take (16777215 pixels), in twips: a larger size would
// change when the form is saved.
inline constexpr std::int32_t kLargestSizeTwips = 16777215 * kTwipsPerPixel;
// Font sizes in points a description may give.
inline constexpr double kLargestFontSize = 2048;

struct TwipsRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

enum class ControlKind { Component, Timer, ListBox, Label };
enum class StartUpPosition : std::int32_t { Manual = 0, CentreScreen = 2 };

struct ControlDescription {
    std::string name;
    std::string className;  // a program id or the built-in kind's name, as written
    ControlKind kind = ControlKind::Component;
    std::string container;  // empty: the form
    TwipsRect place;
    std::int32_t tabIndex = -1;  // -1: not in the keyboard order
    std::string toolTip;
    bool visible = true;
    bool enabled = true;
    std::optional<std::string> fontName;  // none: the container's
    std::optional<double> fontSize;
    std::optional<bool> fontBold;
    std::optional<com::PropertyBag> properties;  // none: a new instance
};

struct FormDescription {
    std::string name;
    std::string caption;
    TwipsRect place{0, 0, 4800, 3600};
    std::int32_t borderStyle = 1;
    std::optional<OleColor> backColor;
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    std::optional<bool> fontBold;
    StartUpPosition startUpPosition = StartUpPosition::Manual;
    std::string icon;
    std::vector<ControlDescription> controls;  // in description order; containers come first

    // Raises kv::Failure 321 ("<origin>:<line>: ..." or "<origin>: control 'x': ...").
    static FormDescription fromText(std::string_view text, std::string_view origin);
    std::string toText() const;

    // By name, without case; nullptr for none.
    const ControlDescription* find(std::string_view name) const;
};

// Pixels for twips, halves to even; twips for pixels, saturating at the 32-bit range.
int toPixels(std::int32_t twips);
std::int32_t toTwips(int pixels);
// `read` while the pixels still show it, so lengths off the 15-twip grid do not drift on saving;
// else the pixels' twips.
std::int32_t keptTwips(std::int32_t read, int pixels);

}  // namespace win
