// SPDX-License-Identifier: MIT
#include "lumetra/chk_Lumetra_CheckBox/chk_Lumetra_CheckBox.h"

#include "lumetra/mod_ActiveWindow.h"
#include "lumetra/shared/LumetraFailure.h"

#include "platform/control/Properties.h"

namespace lumetra {
namespace {

// Owner name passed with a look letter to storedTrio, so the four looks loaded in the constructor
// are the pictures stored under this control's name.
constexpr const char* kOwner = "chk_Lumetra_CheckBox";
// Side of the square box in pixels; it is also the default height of the control and the top of
// the dead area below the box.
constexpr int kBox = 13;          // pixels
constexpr int kCaptionLeft = 16;  // pixels

// Ids the events are raised with; describe lists the event interface from the same values, so
// raising and registration cannot drift apart.
enum Dispid : com::Dispid {
    DispidClick = -600,
    DispidChange = 1,
    DispidMouseDown = -605,
    DispidMouseMove = -606,
    DispidMouseUp = -607,
    DispidKeyDown = -602,
    DispidKeyPress = -603,
    DispidKeyUp = -604,
    DispidResize = 2,
};

}  // namespace

chk_Lumetra_CheckBox::chk_Lumetra_CheckBox() : Control(win::Panel::Focus::Takes) {
    // The looks must be loaded before the CopyPicture at the end of the constructor, which shows
    // the chk_None picture of the normal look, matching the default value 0.
    m_normal = storedTrio(kOwner, 'd');
    m_hovered = storedTrio(kOwner, 'a');
    m_pressed = storedTrio(kOwner, 'c');
    m_disabled = storedTrio(kOwner, 'e');

    root().setName("chk_Lumetra_CheckBox");
    Picture1.setName("Picture1");
    v1.setName("v1");
    lbl_Caption.setName("lbl_Caption");
    cmd_move.setName("cmd_move");
    cmd_none.setName("cmd_none");
    cmd_HotKey.setName("cmd_HotKey");

    root().resize({120, kBox});
    Picture1.setGeometry({0, 0, 120, kBox});
    Picture1.setBackColor(m_BackColor);
    v1.setGeometry({0, 0, kBox, kBox});
    lbl_Caption.setGeometry({kCaptionLeft, 0, 120 - kCaptionLeft, kBox});
    lbl_Caption.setForeColor(m_ForeColor);
    cmd_move.setGeometry({0, 0, 120, kBox});
    // The dead area under the box starts with zero height; LayoutPanel stretches it down to the
    // panel's bottom once the control is taller than the box.
    cmd_none.setGeometry({0, kBox, kBox, 0});
    // cmd_move is raised above the box and caption so it receives the mouse; cmd_none is raised
    // after it and so lies on top of it.
    cmd_move.raise();
    cmd_none.raise();
    cmd_HotKey.setGeometry({0, kBox + 200, 1, 1});  // below the visible area: never seen
    CopyPicture(m_normal[0], v1);

    root().onResize = [this] { resized(); };
    root().onFocusIn = [this] {
        m_HasFocus = true;
        ApplyCaptionColor();
    };
    root().onFocusOut = [this] {
        m_HasFocus = false;
        ApplyCaptionColor();
    };

    // Any button sets m_MouseButton to 1, which is enough for ShowBoxPicture to choose the pressed
    // look.
    auto press = [this](const win::MouseEvent& e) {
        m_MouseButton = 1;
        raiseMouse(DispidMouseDown, e);
    };
    cmd_move.onMouseDown = press;
    // The second press of a double click is a press like any other: a double click toggles twice.
    cmd_move.onDblClick = press;
    cmd_move.onMouseMove = [this](const win::MouseEvent& e) {
        tmr_hover.arm();
        m_MouseButton = e.button;
        raiseMouse(DispidMouseMove, e);
    };
    // The toggle runs before m_MouseButton is cleared, so letValue's ShowBoxPicture shows the
    // pressed picture of the new value; Change comes first, then Click, then MouseUp. The cursor
    // position is not checked.
    cmd_move.onMouseUp = [this](const win::MouseEvent& e) {
        ToggleValue();
        raise(DispidClick);
        m_MouseButton = 0;
        raiseMouse(DispidMouseUp, e);
    };
    root().onButtonKey = [this](win::Panel::ButtonKey key) { spaceKey(key); };
    // The access key toggles (Change, no Click: a host that acts on Click hears only the mouse and
    // Space) and takes the focus there, so that a keyboard user sees where it acted.
    cmd_HotKey.onClick = [this] {
        if (!m_Enabled) return;
        root().setFocus();
        ToggleValue();
    };
    tmr_hover.onTick() = [this] { hoverTick(); };
    m_watch.watch(cmd_move);
    m_watch.watch(root());
}

chk_Lumetra_CheckBox::~chk_Lumetra_CheckBox() = default;

// x and y become twips by the panel's scale: at 15 twips per pixel, x = 10 pixels goes out as 150.
void chk_Lumetra_CheckBox::raiseMouse(com::Dispid id, const win::MouseEvent& e) {
    // Arguments go out by reference, in twips of the panel; what the host writes back is ignored.
    std::int16_t button = e.button, shift = e.shift;
    float x = e.x * twipsPerPixelX(), y = e.y * twipsPerPixelY();
    raise(id, {com::Variant::ref(button), com::Variant::ref(shift), com::Variant::ref(x), com::Variant::ref(y)});
}

// In the order the keys are stored.
const auto& chk_Lumetra_CheckBox::properties() {
    using C = chk_Lumetra_CheckBox;
    using control::property;
    // Built once on first call and returned by reference, so init, load, save and describe all
    // walk the same entries in the same order. ReturnValue is hidden, has no stored default and
    // reaches the same m_Value as Value through its accessors.
    static const auto table = std::tuple{
        property<&C::getAutoSize, &C::letAutoSize>(-500, "AutoSize", {12, 23}).stored(kDefaultAutoSize),
        property<&C::getBackColor, &C::letBackColor>(-501, "BackColor", {9, 18}).stored(kDefaultBackColor),
        property<&C::getCaption, &C::letCaption>(-518, "Caption", {7, 17})
            .flags(com::MemberUiDefault)
            .stored(kDefaultCaption),
        property<&C::getEnabled, &C::letEnabled>(-514, "Enabled", {13, 22}).stored(kDefaultEnabled),
        property<&C::getDisabledColor, &C::letDisabledColor>(0x68030002, "DisabledColor", {11, 21})
            .stored(kDefaultDisabledColor),
        property<&C::getFocusColor, &C::letFocusColor>(0x68030003, "FocusColor", {10, 20}).stored(kDefaultFocusColor),
        property<&C::getForeColor, &C::letForeColor>(0x68030004, "ForeColor", {8, 19}).stored(kDefaultForeColor),
        property<&C::getInactive, &C::letInactive>(0x68030001, "Inactive", {14, 24}).stored(kDefaultInactive),
        property<&C::getValue, &C::letValue>(0x68030000, "Value", {15, 25}).named("m_Pressed").stored(kDefaultValue),
        property<&C::getReturnValue, &C::letReturnValue>(0, "ReturnValue", {16, 26})
            .flags(com::MemberHidden)
            .named("m_Pressed"),
    };
    return table;
}

std::string chk_Lumetra_CheckBox::getCaption() const { return m_Caption; }

// SyncCaption compares with the label's text, so setting the same caption again neither resets the
// access key nor resizes.
void chk_Lumetra_CheckBox::letCaption(std::string value) {
    m_Caption = std::move(value);
    notifyChanged("Caption");
    SyncCaption();
}

std::uint32_t chk_Lumetra_CheckBox::getForeColor() const { return m_ForeColor; }

// The new colour shows only while the box is enabled and unfocused; otherwise ApplyCaptionColor
// keeps the disabled or focus colour.
void chk_Lumetra_CheckBox::letForeColor(std::uint32_t value) {
    m_ForeColor = value;
    notifyChanged("ForeColor");
    ApplyCaptionColor();
}

std::uint32_t chk_Lumetra_CheckBox::getBackColor() const { return m_BackColor; }

void chk_Lumetra_CheckBox::letBackColor(std::uint32_t value) {
    m_BackColor = value;
    notifyChanged("BackColor");
    ApplyBackColor();
}

std::uint32_t chk_Lumetra_CheckBox::getFocusColor() const { return m_FocusColor; }

void chk_Lumetra_CheckBox::letFocusColor(std::uint32_t value) {
    m_FocusColor = value;
    notifyChanged("FocusColor");
    ApplyCaptionColor();
}

std::uint32_t chk_Lumetra_CheckBox::getDisabledColor() const { return m_DisabledColor; }

void chk_Lumetra_CheckBox::letDisabledColor(std::uint32_t value) {
    m_DisabledColor = value;
    notifyChanged("DisabledColor");
    ApplyCaptionColor();
}

bool chk_Lumetra_CheckBox::getAutoSize() const { return m_AutoSize; }

void chk_Lumetra_CheckBox::letAutoSize(bool value) {
    m_AutoSize = value;
    notifyChanged("AutoSize");
    ApplyAutoSize();
}

bool chk_Lumetra_CheckBox::getEnabled() const { return m_Enabled; }

void chk_Lumetra_CheckBox::letEnabled(bool value) {
    m_Enabled = value;
    notifyChanged("Enabled");
    // A disabled check box takes no input and cannot take the focus.
    root().setEnabled(value);
    ApplyCaptionColor();
    // With m_Enabled false the disabled look wins over press and hover; with it true this shows
    // the normal or pressed look.
    ShowBoxPicture(Hover::Outside);
    // The picture just set ignores the cursor; one resting on the box brings the hover look back.
    tmr_hover.arm();
}

bool chk_Lumetra_CheckBox::getInactive() const { return m_Inactive; }

// Only changes the next toggle's cycle: a box already at chk_Inactive keeps that value until
// toggled, and then steps to chk_Checked when Inactive is false (2 + 1 = 3, 3 % 2 = 1).
void chk_Lumetra_CheckBox::letInactive(bool value) {
    m_Inactive = value;
    notifyChanged("Inactive");
}

m_Pressed chk_Lumetra_CheckBox::getValue() const { return static_cast<m_Pressed>(m_Value); }

void chk_Lumetra_CheckBox::letValue(m_Pressed value) {
    // Stored as it comes: a value outside the enumeration keeps the box picture as it is.
    m_Value = static_cast<std::int32_t>(value);
    notifyChanged("Value");
    // No Change event is raised here; ToggleValue raises it after calling this.
    ShowBoxPicture(Hover::Outside);
    tmr_hover.arm();
}

m_Pressed chk_Lumetra_CheckBox::getReturnValue() const { return static_cast<m_Pressed>(m_Value); }

void chk_Lumetra_CheckBox::letReturnValue(m_Pressed value) { letValue(value); }

// Every value goes through its setter.
void chk_Lumetra_CheckBox::initProperties() { control::initStored(*this, properties()); }

void chk_Lumetra_CheckBox::loadProperties(const com::Bag& bag) try { control::loadStored(*this, bag, properties()); }
LUMETRA_RETHROW("chk_Lumetra_CheckBox.UserControl_ReadProperties")

void chk_Lumetra_CheckBox::saveProperties(com::Bag& bag) const try { control::saveStored(*this, bag, properties()); }
LUMETRA_RETHROW("chk_Lumetra_CheckBox.UserControl_WriteProperties")

void chk_Lumetra_CheckBox::ToggleValue() {
    // The remainder keeps the sign: -2 steps to -1. Worked in 64 bits so that no stored value
    // can overflow the step.
    const std::int64_t n = std::int64_t{m_Value} + 1;
    // With Inactive the value cycles 0, 1, 2, 0; without it 0, 1, 0.
    const std::int64_t next = m_Inactive ? n % 3 : n % 2;
    letValue(static_cast<m_Pressed>(static_cast<std::int32_t>(next)));
    raise(DispidChange);
}

void chk_Lumetra_CheckBox::ShowBoxPicture(Hover hover) {
    // Only 0 to 2 index the three pictures of a look; other values leave the current picture
    // showing.
    if (m_Value < 0 || m_Value > 2) return;
    // Precedence: disabled, then pressed by mouse or Space, then hovered, then normal.
    const Look* look = &m_normal;
    if (!m_Enabled)
        look = &m_disabled;
    else if (m_MouseButton != 0 || m_SpaceDown)
        look = &m_pressed;
    else if (hover == Hover::Inside)
        look = &m_hovered;
    CopyPicture((*look)[std::size_t(m_Value)], v1);
}

void chk_Lumetra_CheckBox::ApplyCaptionColor() {
    // Disabled wins over focus, focus over the plain fore colour.
    const std::uint32_t wanted = !m_Enabled ? m_DisabledColor : m_HasFocus ? m_FocusColor : m_ForeColor;
    if (lbl_Caption.foreColor() != wanted) lbl_Caption.setForeColor(wanted);
}

void chk_Lumetra_CheckBox::ApplyBackColor() {
    if (Picture1.backColor() != m_BackColor) Picture1.setBackColor(m_BackColor);
}

void chk_Lumetra_CheckBox::SyncCaption() {
    if (lbl_Caption.text() == m_Caption) return;
    lbl_Caption.setText(m_Caption);
    cmd_HotKey.setAccessKeyFrom(m_Caption);
    ApplyAutoSize();
}

void chk_Lumetra_CheckBox::ApplyAutoSize() {
    lbl_Caption.setAutoSize(m_AutoSize);
    if (lbl_Caption.autoSize()) {
        // The control shrinks or grows to the caption: a label at left 16 and 80 wide gives a
        // control 96 wide, as tall as the label.
        root().resize({lbl_Caption.left() + lbl_Caption.width(), lbl_Caption.height()});
    } else {
        // Without AutoSize the caption fills the rest of the width and the full height: a control
        // 120 wide gives a label 104 wide.
        lbl_Caption.resize({root().width() - lbl_Caption.left(), root().height()});
    }
}

void chk_Lumetra_CheckBox::LayoutPanel() {
    // The panel is docked to the top edge: it spans the control's width.
    Picture1.setGeometry({0, 0, root().width(), root().height()});
    cmd_move.setGeometry({0, 0, Picture1.width(), Picture1.height()});
    // Bottom of the box, 0 + 13 = 13 in the default layout; cmd_none spans the box's column from
    // there to the panel's bottom, with zero height while the control is one box high.
    const int deadTop = v1.top() + v1.height();
    cmd_none.setGeometry({0, deadTop, v1.width(), Picture1.height() - deadTop});
}

void chk_Lumetra_CheckBox::resized() {
    // A control shorter than the box snaps to the caption's height, not the box's.
    if (root().height() < v1.height()) root().setHeight(lbl_Caption.height());
    ApplyAutoSize();
    LayoutPanel();
}

void chk_Lumetra_CheckBox::hoverTick() {
    bool inArea = false, inDead = false;
    IsMouseOver(cmd_move, hwnd(), m_HoverRect, inArea);
    IsMouseOver(cmd_none, hwnd(), m_DeadRect, inDead);
    // A cursor in the area under the box, within the box's width, counts as outside, so it gets no
    // hover look.
    const bool hovered = inArea && !inDead;
    tmr_hover.keep(hovered);
    // The picture changes only while the host window is active; otherwise the last picture stays.
    skipOnError([&] {
        std::int32_t host = parentHwnd();
        if (IsHostActive(host)) ShowBoxPicture(hovered ? Hover::Inside : Hover::Outside);
    });
}

void chk_Lumetra_CheckBox::spaceKey(win::Panel::ButtonKey key) {
    using K = win::Panel::ButtonKey;
    switch (key) {
        // Shows the pressed look without toggling; the toggle waits for the release.
        case K::SpaceDown:
            m_SpaceDown = true;
            ShowBoxPicture(Hover::Outside);
            break;
        case K::SpaceUp:
            // As a mouse release: the toggle shows the pressed picture of the new value first.
            if (m_Enabled) {
                ToggleValue();
                raise(DispidClick);
            }
            // A release then ends like an abandoned press: the pressed flag clears and the picture
            // of the current value is shown again.
            [[fallthrough]];
        case K::SpaceAbandoned:
            m_SpaceDown = false;
            ShowBoxPicture(Hover::Outside);
            tmr_hover.arm();
            break;
        case K::Enter:
            // Enter belongs to the window's buttons, not to a check box.
            break;
    }
}

// Registers the property interface from the same table used at run time, the event interface with
// Change as its default member, and the class that implements the first and raises the second.
void chk_Lumetra_CheckBox::describe(com::Library& library) {
    using C = chk_Lumetra_CheckBox;
    using namespace control::describe;
    library.add(control::propertyInterface("_chk_Lumetra_CheckBox", com::guid("{4BA09BC8-5B6B-4F02-ACC1-EF200A6C19B3}"),
                                           properties()));
    library.add(
        com::Interface("__chk_Lumetra_CheckBox", com::guid("{1658613B-4C38-4DB0-9EF7-31056345EFDB}"), kEventInterface)
            .event(DispidClick, "Click")
            .event(DispidChange, "Change", {}, com::MemberUiDefault)
            .event(DispidMouseDown, "MouseDown", mouseParams())
            .event(DispidMouseMove, "MouseMove", mouseParams())
            .event(DispidMouseUp, "MouseUp", mouseParams())
            .event(DispidKeyDown, "KeyDown", keyParams())
            .event(DispidKeyPress, "KeyPress", keyPressParams())
            .event(DispidKeyUp, "KeyUp", keyParams())
            .event(DispidResize, "Resize"));
    library.add(com::Class<C>("chk_Lumetra_CheckBox", com::guid("{300E4CA1-DA93-402E-8BF4-3E99B80CE24E}"),
                              "Lumetra.chk_Lumetra_CheckBox")
                    .implements("_chk_Lumetra_CheckBox")
                    .events("__chk_Lumetra_CheckBox")
                    .flags(kControlClass)
                    .toolboxBitmap(30000)
                    .miscStatus(kControlStatus));
}

}  // namespace lumetra
