// SPDX-License-Identifier: MIT
#include "platform/window/FormDescription.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "platform/com/Result.h"
#include "platform/com/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace win {

namespace {

// Every description failure in this file uses this one number, which fromText also uses to tell
// its own failures from others.
constexpr std::int32_t kErrBadDescription = com::kErrBadFile;

// All key, section and name comparisons go through here, so "WIDTH" and "width" are the same key,
// and control names clash regardless of case.
bool sameName(std::string_view a, std::string_view b) { return kv::equalsIgnoreCase(a, b); }

// Raises with the text "<where>: <problem>" and source "Form"; it never returns, so callers need
// no code after it.
[[noreturn]] void bad(const std::string& where, const std::string& problem) {
    kv::raise(kErrBadDescription, where + ": " + problem, "Form");
}

// Sizes, font sizes and timer intervals a window can really have; others are refused on load,
// naming what was read, rather than changing silently on the way to the screen.
std::int32_t sizeValue(const com::Variant& value, const std::string& where, const std::string& key) {
    // Accepts 0 up to kLargestSizeTwips (16777215 × 15 = 251658225 twips); e.g. -15 fails as a
    // negative size.
    const std::int32_t size = value.toInt32();
    if (size < 0) bad(where, key + ": " + std::to_string(size) + " is a negative size");
    if (size > kLargestSizeTwips)
        bad(where, key + ": " + std::to_string(size) + " is beyond the largest size a window can take, " +
                       std::to_string(kLargestSizeTwips) + " twips");
    return size;
}

double fontSizeValue(const com::Variant& value, const std::string& where) {
    const double points = value.toDouble();
    // The test is inverted so that NaN is refused too, because every comparison with NaN is false;
    // 0 and negative sizes fail, and 2048 passes.
    if (!(points > 0 && points <= kLargestFontSize))
        bad(where, "FontSize: " + com::formatValue(value) + " is not a size above 0 and up to " +
                       kv::numberText(kLargestFontSize) + " points");
    return points;
}

// Reads one key of the form section; the value is parsed first, so a malformed value fails even
// under an unknown key. Left and Top take any 32-bit value, and only sizes and font sizes are
// range-checked.
void readFormKey(FormDescription& d, const com::TextLine& line, const std::string& where) {
    const com::Variant value = com::parseValue(line.value, where);
    if (sameName(line.key, "Caption"))
        d.caption = value.toText();
    else if (sameName(line.key, "Left"))
        d.place.left = value.toInt32();
    else if (sameName(line.key, "Top"))
        d.place.top = value.toInt32();
    else if (sameName(line.key, "Width"))
        d.place.width = sizeValue(value, where, "Width");
    else if (sameName(line.key, "Height"))
        d.place.height = sizeValue(value, where, "Height");
    else if (sameName(line.key, "BorderStyle"))
        d.borderStyle = value.toInt32();
    else if (sameName(line.key, "BackColor"))
        d.backColor = value.toUInt32();
    else if (sameName(line.key, "FontName"))
        d.fontName = value.toText();
    else if (sameName(line.key, "FontSize"))
        d.fontSize = fontSizeValue(value, where);
    else if (sameName(line.key, "FontBold"))
        d.fontBold = value.toBool();
    else if (sameName(line.key, "StartUpPosition")) {
        // Only 0 and 2 are accepted; e.g. 1 is refused.
        const std::int32_t position = value.toInt32();
        if (position != std::int32_t(StartUpPosition::Manual) &&
            position != std::int32_t(StartUpPosition::CentreScreen))
            bad(where, "StartUpPosition is 0 (Left and Top) or 2 (centred on the screen)");
        d.startUpPosition = StartUpPosition(position);
    } else if (sameName(line.key, "Icon"))
        d.icon = value.toText();
    else
        bad(where, "unknown form key '" + line.key + "'");
}

// Any name other than the three built-ins, compared without case, is taken as a program id.
ControlKind kindOf(std::string_view className) {
    if (sameName(className, "Timer")) return ControlKind::Timer;
    if (sameName(className, "ListBox")) return ControlKind::ListBox;
    if (sameName(className, "Label")) return ControlKind::Label;
    return ControlKind::Component;
}

// Reads one key of a control section. Size and font-size failures name the control as well as the
// line, while an unknown key names only the line.
void readControlKey(ControlDescription& c, const com::TextLine& line, const std::string& where) {
    const com::Variant value = com::parseValue(line.value, where);
    if (sameName(line.key, "Class")) {
        c.className = value.toText();
        // Class sets both fields, so "timer" gives the Timer kind while className keeps "timer" as
        // written for saving.
        c.kind = kindOf(c.className);
    } else if (sameName(line.key, "Container"))
        c.container = value.toText();
    else if (sameName(line.key, "Left"))
        c.place.left = value.toInt32();
    else if (sameName(line.key, "Top"))
        c.place.top = value.toInt32();
    else if (sameName(line.key, "Width"))
        c.place.width = sizeValue(value, where + ": control '" + c.name + "'", "Width");
    else if (sameName(line.key, "Height"))
        c.place.height = sizeValue(value, where + ": control '" + c.name + "'", "Height");
    else if (sameName(line.key, "TabIndex"))
        c.tabIndex = value.toInt32();
    else if (sameName(line.key, "ToolTipText"))
        c.toolTip = value.toText();
    else if (sameName(line.key, "Visible"))
        c.visible = value.toBool();
    else if (sameName(line.key, "Enabled"))
        c.enabled = value.toBool();
    else if (sameName(line.key, "FontName"))
        c.fontName = value.toText();
    else if (sameName(line.key, "FontSize"))
        c.fontSize = fontSizeValue(value, where + ": control '" + c.name + "'");
    else if (sameName(line.key, "FontBold"))
        c.fontBold = value.toBool();
    else
        bad(where, "unknown control key '" + line.key + "'");
}

// The built-in kinds' own keys are read by the host long after this line; their values are
// checked here, where the failure can still name the line.
void checkBuiltInKey(const ControlDescription& c, const std::string& key, const com::Variant& value) {
    auto is = [&](const char* name) { return sameName(key, name); };
    // refuse raises only the reason; fromText adds the line, the control and the key.
    auto refuse = [](const std::string& why) { kv::raise(kErrBadDescription, why, "Form"); };
    // Apart from the range checks, each known key is only converted and the result dropped, so a
    // value of the wrong type fails here while the value itself goes unchecked.
    switch (c.kind) {
        case ControlKind::Timer:
            if (is("Interval")) {
                // Only a negative Interval is refused; 0 is allowed and leaves the timer stopped.
                if (value.toInt32() < 0) refuse(com::formatValue(value) + " is not a number of milliseconds from 0");
            } else if (is("Enabled"))
                (void)value.toBool();
            break;
        case ControlKind::Label:
            if (is("Caption") || is("FontName"))
                (void)value.toText();
            else if (is("ForeColor") || is("BackColor"))
                (void)value.toUInt32();
            else if (is("BackStyle") || is("Alignment"))
                (void)value.toInt32();
            else if (is("FontSize")) {
                const double points = value.toDouble();
                // Uses the same range as fontSizeValue, from above 0 up to 2048 points.
                if (!(points > 0 && points <= kLargestFontSize))
                    refuse(com::formatValue(value) + " is not a size above 0 and up to " +
                           kv::numberText(kLargestFontSize) + " points");
            } else if (is("FontBold") || is("AutoSize"))
                (void)value.toBool();
            break;
        // List box and component bags are not checked here.
        case ControlKind::ListBox:
        case ControlKind::Component:
            break;
    }
}

// A name has 1 to 40 characters, each an ASCII letter, digit or underscore; the uint8 cast keeps
// std::isalnum defined for bytes above 127. E.g. "frm Main" and "" fail.
bool validName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) { return std::isalnum(std::uint8_t(ch)) || ch == '_'; });
}

// Returns a pointer into the vector, which stays valid only until the vector grows.
ControlDescription* findIn(std::vector<ControlDescription>& controls, std::string_view name) {
    for (ControlDescription& c : controls)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

// These checks run after the whole text is read, because a control's Class may come anywhere in
// its section.
void checkControls(const FormDescription& d, std::string_view origin) {
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const ControlDescription& c = d.controls[i];
        const std::string where = std::string(origin) + ": control '" + c.name + "'";
        if (c.className.empty()) bad(where, "has no Class");
        if (!c.container.empty()) {
            // Only controls before index i are searched, so a container must come above what it
            // holds and a control cannot hold itself; e.g. a container at index 1 can hold the
            // control at index 3 but not the one at index 0.
            auto earlier =
                std::find_if(d.controls.begin(), d.controls.begin() + std::ptrdiff_t(i),
                             [&](const ControlDescription& other) { return sameName(other.name, c.container); });
            if (earlier == d.controls.begin() + std::ptrdiff_t(i))
                bad(where, "its container '" + c.container + "' is no control above it");
            // Only a component control can hold others; the built-in kinds cannot.
            if (earlier->kind != ControlKind::Component)
                bad(where, "its container '" + c.container + "' cannot hold controls");
        }
        if (c.place.width < 0 || c.place.height < 0) bad(where, "has a negative size");
    }
}

}  // namespace

// Reads the lines in one pass as a small state machine: the form section must come first and only
// once, each control section starts a new control, and a properties section attaches a bag to any
// control already declared.
FormDescription FormDescription::fromText(std::string_view text, std::string_view origin) {
    FormDescription d;
    enum class Section { None, Form, Control, Properties } section = Section::None;
    ControlDescription* current = nullptr;
    for (const com::TextLine& line : com::readLines(text, origin)) {
        // Every failure raised while handling this line is placed as "<origin>:<line>".
        const std::string where = std::string(origin) + ":" + std::to_string(line.number);
        try {
            if (line.kind == com::TextLine::Kind::Section) {
                // E.g. "control  cmdStart" splits at the first space into kind "control" and,
                // after skipping further spaces, name "cmdStart"; a section with no space gives an
                // empty name, which validName refuses.
                const auto blank = line.section.find(' ');
                const std::string kind = line.section.substr(0, blank);
                const std::string name =
                    blank == std::string::npos ? "" : line.section.substr(line.section.find_first_not_of(' ', blank));
                if (!validName(name)) bad(where, "'" + name + "' is not a name");
                if (sameName(kind, "form")) {
                    if (section != Section::None) bad(where, "the form section must come first, once");
                    d.name = name;
                    section = Section::Form;
                } else if (sameName(kind, "control")) {
                    if (section == Section::None) bad(where, "a control before the form section");
                    // Control names must differ from each other and from the form's name, all
                    // compared without case.
                    if (findIn(d.controls, name) || sameName(name, d.name))
                        bad(where, "the name '" + name + "' is given twice");
                    d.controls.emplace_back().name = name;
                    // current is reset after every emplace_back because growing the vector can
                    // move the controls already in it.
                    current = &d.controls.back();
                    section = Section::Control;
                } else if (sameName(kind, "properties")) {
                    // Properties can belong to any control declared above, not only the last one;
                    // keys that follow go into that bag until the next section.
                    current = findIn(d.controls, name);
                    if (!current) bad(where, "properties of '" + name + "', which is no control above");
                    if (current->properties) bad(where, "properties of '" + name + "' are given twice");
                    // The empty bag is created at once, so a properties section with no keys still
                    // makes the control load rather than initialise.
                    current->properties.emplace();
                    section = Section::Properties;
                } else {
                    bad(where, "unknown section '" + line.section + "'");
                }
                continue;
            }
            switch (section) {
                case Section::None:
                    // bad never returns, so the Form case below is never reached from here.
                    bad(where, "a key before the form section");
                case Section::Form:
                    readFormKey(d, line, where);
                    break;
                case Section::Control:
                    readControlKey(*current, line, where);
                    break;
                case Section::Properties: {
                    if (current->properties->contains(line.key)) bad(where, "key '" + line.key + "' is given twice");
                    com::Variant value = com::parseValue(line.value, where);
                    // A failure from checkBuiltInKey is rewritten to name the line, the control
                    // and the key, e.g. "f.frm:12: control 'tmr': Interval: -5 is not a number of
                    // milliseconds from 0".
                    try {
                        checkBuiltInKey(*current, line.key, value);
                    } catch (const kv::Failure& failure) {
                        bad(where, "control '" + current->name + "': " + line.key + ": " + failure.description());
                    }
                    current->properties->set(line.key, std::move(value));
                    break;
                }
            }
        } catch (const kv::Failure& failure) {
            // Failures that already carry the description number pass unchanged; any other, such
            // as a failed value conversion, is raised again with the description number and the
            // line's position.
            if (failure.number() == kErrBadDescription) throw;
            bad(where, failure.description());
        }
    }
    // Text with no form section, empty text included, fails here after the loop.
    if (d.name.empty()) bad(std::string(origin), "no form section");
    // Class and container checks run last, over the finished list of controls.
    checkControls(d, origin);
    return d;
}

// Writes text that fromText reads back: BorderStyle always, other form keys only when set or not
// at their default, then each control followed right away by its properties section.
std::string FormDescription::toText() const {
    std::string out = "[form " + name + "]\n";
    auto line = [&out](const std::string& key, const com::Variant& value) {
        out += key + " = " + com::formatValue(value) + "\n";
    };
    auto placeLines = [&line](const TwipsRect& r) {
        line("Left", r.left);
        line("Top", r.top);
        line("Width", r.width);
        line("Height", r.height);
    };
    if (!caption.empty()) line("Caption", caption);
    placeLines(place);
    line("BorderStyle", borderStyle);
    if (backColor) line("BackColor", *backColor);
    if (fontName) line("FontName", *fontName);
    if (fontSize) line("FontSize", *fontSize);
    if (fontBold) line("FontBold", *fontBold);
    // Manual is the default and is left out.
    if (startUpPosition != StartUpPosition::Manual) line("StartUpPosition", std::int32_t(startUpPosition));
    if (!icon.empty()) line("Icon", icon);

    for (const ControlDescription& c : controls) {
        out += "\n[control " + c.name + "]\n";
        line("Class", c.className);
        if (!c.container.empty()) line("Container", c.container);
        // A timer has no window and so no place.
        if (c.kind != ControlKind::Timer) placeLines(c.place);
        if (!c.toolTip.empty()) line("ToolTipText", c.toolTip);
        // Visible and Enabled are written only when false, matching the defaults fromText assumes.
        if (!c.visible) line("Visible", false);
        if (!c.enabled) line("Enabled", false);
        // -1 means not in the keyboard order and is not written.
        if (c.tabIndex >= 0) line("TabIndex", c.tabIndex);
        if (c.fontName) line("FontName", *c.fontName);
        if (c.fontSize) line("FontSize", *c.fontSize);
        if (c.fontBold) line("FontBold", *c.fontBold);
        // The section is written whenever a bag exists, even an empty one, so a control that
        // loaded from properties loads from them again.
        if (c.properties) {
            out += "\n[properties " + c.name + "]\n";
            out += c.properties->toText();
        }
    }
    return out;
}

// Searches linearly and without case, returning the first match; since fromText refuses duplicate
// names, at most one control matches.
const ControlDescription* FormDescription::find(std::string_view name) const {
    for (const ControlDescription& c : controls)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

// E.g. 1210 twips is 80.67 pixels, which rounds to 81.
int toPixels(std::int32_t twips) { return static_cast<int>(kv::roundHalfEven(double(twips) / kTwipsPerPixel)); }

std::int32_t toTwips(int pixels) {
    // The product is formed in 64 bits and clamped, e.g. 200000000 pixels give 3000000000 twips,
    // which is stored as 2147483647.
    const std::int64_t twips = std::int64_t(pixels) * kTwipsPerPixel;
    return std::int32_t(std::clamp<std::int64_t>(twips, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// E.g. a read length of 1210 that still shows as 81 pixels keeps 1210; if it is now 82 pixels,
// 1230 is written.
std::int32_t keptTwips(std::int32_t read, int pixels) { return toPixels(read) == pixels ? read : toTwips(pixels); }

}  // namespace win
