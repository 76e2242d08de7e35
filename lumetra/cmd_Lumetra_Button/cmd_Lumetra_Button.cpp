// SPDX-License-Identifier: MIT
#include "lumetra/cmd_Lumetra_Button/cmd_Lumetra_Button.h"

#include "lumetra/shared/Plumbing.h"
#include "lumetra/mod_ActiveWindow.h"
#include "lumetra/shared/LumetraFailure.h"

#include "base/Convert.h"
#include "base/EventPump.h"
#include "platform/control/Properties.h"

namespace lumetra {
namespace {

// Owner name passed with a look letter to storedTrio for each of the five looks.
constexpr const char* kOwner = "cmd_Lumetra_Button";
// Height of every face picture; layout keeps the control at v1's height.
constexpr int kFaceHeight = 21;
// The end pieces keep these widths and v2 takes whatever lies between them.
constexpr int kLeftWidth = 7;
constexpr int kRightWidth = 8;
constexpr int kCaptionHeight = 13;

// Ids the events are raised with; describe registers the event interface from these same values.
enum Dispid : com::Dispid {
    DispidClick = -600,
    DispidKeyDown = -602,
    DispidKeyPress = -603,
    DispidKeyUp = -604,
    DispidMouseDown = -605,
    DispidMouseMove = -606,
    DispidMouseUp = -607,
    DispidResize = 1,
};

}  // namespace

// The five looks are loaded before showLook below shows the normal face.
cmd_Lumetra_Button::cmd_Lumetra_Button() : Control(win::Panel::Focus::Takes) {
    m_normal = storedTrio(kOwner, 'd');
    m_hovered = storedTrio(kOwner, 'h');
    m_pressed = storedTrio(kOwner, 'c');
    m_focused = storedTrio(kOwner, 'f');
    m_disabled = storedTrio(kOwner, 'e');

    root().setName("cmd_Lumetra_Button");
    pic_ButtonBar.setName("pic_ButtonBar");
    v1.setName("v1");
    v2.setName("v2");
    v3.setName("v3");
    lbl_Caption.setName("lbl_Caption");
    cmd_move.setName("cmd_move");
    cmd_HotKey.setName("cmd_HotKey");

    // At the default 75 pixels the right end sits at 67 and the middle is 60 wide (75 - 7 - 8).
    root().resize({75, kFaceHeight});
    pic_ButtonBar.setGeometry({0, 0, 75, kFaceHeight});
    v1.setGeometry({0, 0, kLeftWidth, kFaceHeight});
    v3.setGeometry({75 - kRightWidth, 0, kRightWidth, kFaceHeight});
    v2.setGeometry({kLeftWidth, 0, 75 - kLeftWidth - kRightWidth, kFaceHeight});
    lbl_Caption.setAlignment(win::Align::Center);
    // captionTop reads the bar's and label's heights, so the bar needs its geometry first: with
    // heights 21 and 13 the caption sits at 10.5 - 6.5 = 4.
    lbl_Caption.setGeometry({0, captionTop(false), 75, kCaptionHeight});
    // cmd_move lies above the face and caption so it receives the mouse.
    cmd_move.raise();
    cmd_HotKey.setGeometry({0, kFaceHeight + 10, 1, 1});  // below the face: never seen
    showLook(m_normal);

    root().onResize = [this] { layout(); };
    // hoverTick also copies the caption into the label, so showing the control puts text on it.
    root().onShow = [this] { hoverTick(); };
    // Focus changes run hoverTick, which picks the focused look while the cursor is elsewhere.
    root().onFocusIn = [this] {
        m_HasFocus = true;
        hoverTick();
    };
    root().onFocusOut = [this] {
        m_HasFocus = false;
        hoverTick();
    };
    // Key arguments go out by reference; what the host writes back is ignored.
    root().onKeyDown = [this](std::int16_t code, std::int16_t shift) {
        raise(DispidKeyDown, {com::Variant::ref(code), com::Variant::ref(shift)});
    };
    root().onKeyPress = [this](std::int16_t ascii) { raise(DispidKeyPress, {com::Variant::ref(ascii)}); };
    root().onKeyUp = [this](std::int16_t code, std::int16_t shift) {
        raise(DispidKeyUp, {com::Variant::ref(code), com::Variant::ref(shift)});
    };
    root().onButtonKey = [this](win::Panel::ButtonKey key) { buttonKey(key); };

    // The event is taken by value, so the host's by-reference writes reach only this copy; x and y
    // go out as the event carries them.
    auto raiseMouse = [this](com::Dispid id, win::MouseEvent e) {
        raise(id, {com::Variant::ref(e.button), com::Variant::ref(e.shift), com::Variant::ref(e.x),
                   com::Variant::ref(e.y)});
    };
    // Only records the press; the pressed face appears at the next hoverTick, from the poll or a
    // move.
    cmd_move.onMouseDown = [this, raiseMouse](const win::MouseEvent& e) {
        m_MouseButton = 1;
        raiseMouse(DispidMouseDown, e);
    };
    cmd_move.onMouseMove = [this, raiseMouse](const win::MouseEvent& e) {
        m_MouseButton = e.button;
        raiseMouse(DispidMouseMove, e);
        tmr_hover.arm();
    };
    // Clearing the button lets the next hoverTick show the hovered or plain face; Click comes from
    // onClick, not from here.
    cmd_move.onMouseUp = [this, raiseMouse](const win::MouseEvent& e) {
        m_MouseButton = 0;
        raiseMouse(DispidMouseUp, e);
    };
    cmd_move.onClick = [this] { raise(DispidClick); };
    // The second press of a double click raises Click as well.
    cmd_move.onDblClick = [this](const win::MouseEvent&) { raise(DispidClick); };
    cmd_HotKey.onClick = [this] {
        // Ignored while disabled.
        if (!m_Enabled) return;
        root().setFocus();
        raise(DispidClick);
    };
    tmr_hover.onTick() = [this] { hoverTick(); };
    m_watch.watch(cmd_move);
    m_watch.watch(root());
}

cmd_Lumetra_Button::~cmd_Lumetra_Button() = default;

const auto& cmd_Lumetra_Button::properties() {
    using B = cmd_Lumetra_Button;
    using control::property;
    static const auto table = std::tuple{
        property<&B::getEnabled, &B::letEnabled>(-514, "Enabled", {7, 8}).stored(kDefaultEnabled),
        property<&B::getCaption, &B::letCaption>(-518, "Caption", {9, 10})
            .flags(com::MemberUiDefault)
            .stored(kDefaultCaption),
        property<&B::getForeColor, &B::letForeColor>(0x68030001, "ForeColor", {11, 12}).stored(kDefaultForeColor),
        property<&B::getDeactivatedForeColor, &B::letDeactivatedForeColor>(0x68030000, "DeactivatedForeColor", {13, 14})
            .stored(kDefaultDeactivatedForeColor),
    };
    return table;
}

bool cmd_Lumetra_Button::getEnabled() const { return m_Enabled; }

// ApplyEnabledLook shows the normal or disabled face and colour at once, whatever the cursor or
// focus.
void cmd_Lumetra_Button::letEnabled(bool value) {
    m_Enabled = value;
    notifyChanged("Enabled");
    ApplyEnabledLook();
    // A disabled button takes no mouse or keyboard input at all.
    root().setEnabled(value);
    // The look just set ignores the cursor; one resting on the button brings the hover look back.
    tmr_hover.arm();
}

std::string cmd_Lumetra_Button::getCaption() const { return m_Caption; }

void cmd_Lumetra_Button::letCaption(std::string value) {
    m_Caption = std::move(value);
    notifyChanged("Caption");
    // The text reaches the label only through hoverTick, which also takes the access key from it.
    hoverTick();
}

std::uint32_t cmd_Lumetra_Button::getForeColor() const { return m_ForeColor; }

void cmd_Lumetra_Button::letForeColor(std::uint32_t value) {
    m_ForeColor = value;
    notifyChanged("ForeColor");
    // Repaints the normal face too, so a hovered or focused look is dropped until the next
    // hoverTick.
    ApplyEnabledLook();
}

std::uint32_t cmd_Lumetra_Button::getDeactivatedForeColor() const { return m_DeactivatedForeColor; }

void cmd_Lumetra_Button::letDeactivatedForeColor(std::uint32_t value) {
    m_DeactivatedForeColor = value;
    notifyChanged("DeactivatedForeColor");
    ApplyEnabledLook();
}

void cmd_Lumetra_Button::initProperties() { control::initStored(*this, properties()); }

void cmd_Lumetra_Button::loadProperties(const com::Bag& bag) try { control::loadStored(*this, bag, properties()); }
LUMETRA_RETHROW("cmd_Lumetra_Button.UserControl_ReadProperties")

void cmd_Lumetra_Button::saveProperties(com::Bag& bag) const try { control::saveStored(*this, bag, properties()); }
LUMETRA_RETHROW("cmd_Lumetra_Button.UserControl_WriteProperties")

int cmd_Lumetra_Button::captionTop(bool pressed) const {
    // Centres the label in the bar and drops it 1 pixel when pressed: bar 21 and label 13 give 4,
    // or 5 pressed.
    const double top = pic_ButtonBar.height() / 2.0 - lbl_Caption.height() / 2.0 + (pressed ? 1 : 0);
    return static_cast<int>(kv::roundHalfEven(top));
}

void cmd_Lumetra_Button::layout() {
    // The bar is docked to the top edge: it always spans the control's width.
    pic_ButtonBar.setGeometry({0, 0, root().width(), v1.height()});
    // The height is pinned to v1's: any other height is set back at once.
    if (root().height() != v1.height()) {
        root().setHeight(v1.height());
        kv::processEvents();
    }
    const int barWidth = pic_ButtonBar.width();
    cmd_move.setGeometry({0, 0, barWidth, v1.height()});
    kv::processEvents();
    v1.setTop(0);
    v2.setTop(0);
    v3.setTop(0);
    kv::processEvents();
    v1.setLeft(0);
    v2.setLeft(v1.left() + v1.width());
    v3.setLeft(barWidth - v3.width());
    kv::processEvents();
    v1.setWidth(kLeftWidth);
    v3.setWidth(kRightWidth);
    // Widths come after lefts, so v2 fills up to v3's new left: a bar 100 wide puts v3 at 92 and
    // makes v2 92 - 0 - 7 = 85 wide.
    v2.setWidth(v3.left() - v1.left() - v1.width());
    kv::processEvents();
    // The caption keeps its left and spans the bar; its top is the unpressed one, even while
    // pressed.
    lbl_Caption.setGeometry({lbl_Caption.left(), captionTop(false), barWidth, lbl_Caption.height()});
    kv::processEvents();
}

// Pressed moves the caption 1 pixel right and 1 down; each coordinate is written only when it
// differs.
void cmd_Lumetra_Button::SetCaptionPressed(bool pressed) {
    const int top = captionTop(pressed);
    const int left = pressed ? 1 : 0;
    if (lbl_Caption.left() != left) {
        lbl_Caption.setLeft(left);
        kv::processEvents();
    }
    if (lbl_Caption.top() == top) return;
    lbl_Caption.setTop(top);
    kv::processEvents();
}

void cmd_Lumetra_Button::showLook(const PictureTrio& face) {
    // Left end, stretched middle, right end.
    CopyPicture(face[0], v1);
    CopyPicture(face[1], v2);
    CopyPicture(face[2], v3);
}

// Drops any pressed offset and any hover or focus look; only the next hoverTick brings them back.
void cmd_Lumetra_Button::ApplyEnabledLook() {
    SetCaptionPressed(false);
    showLook(m_Enabled ? m_normal : m_disabled);
    lbl_Caption.setForeColor(m_Enabled ? m_ForeColor : m_DeactivatedForeColor);
}

void cmd_Lumetra_Button::buttonKey(win::Panel::ButtonKey key) {
    using K = win::Panel::ButtonKey;
    switch (key) {
        case K::SpaceDown:
            m_SpaceDown = true;
            hoverTick();
            break;
        case K::SpaceUp:
            // The flag clears before hoverTick, so the face is released before Click is raised.
            m_SpaceDown = false;
            hoverTick();
            if (m_Enabled) raise(DispidClick);
            break;
        case K::SpaceAbandoned:
            m_SpaceDown = false;
            hoverTick();
            break;
        case K::Enter:
            // Enter clicks at once with no pressed face in between.
            if (m_Enabled) raise(DispidClick);
            break;
    }
}

// Polls the cursor, syncs the caption text, and only then, if enabled and the host window is
// active, picks the face.
void cmd_Lumetra_Button::hoverTick() {
    bool inside = false;
    IsMouseOver(cmd_move, hwnd(), m_HoverRect, inside);
    tmr_hover.keep(inside);
    // Caption text is synced even while disabled, so a new caption shows on a disabled button.
    if (lbl_Caption.text() != m_Caption) {
        lbl_Caption.setText(m_Caption);
        cmd_HotKey.setAccessKeyFrom(m_Caption);
    }

    // A disabled button keeps the face ApplyEnabledLook set.
    if (!m_Enabled) return;
    // hostActive starts false, so if the host lookup does not complete the face is left alone.
    bool hostActive = false;
    skipOnError([&] {
        std::int32_t host = parentHwnd();
        hostActive = IsHostActive(host);
    });
    // While another window is active the face keeps its last look.
    if (!hostActive) return;
    skipOnError([&] {
        // Space held wins over the mouse; a held mouse button shows pressed only while the cursor
        // is inside, and leaving shows the focused or normal face.
        if (m_SpaceDown) {
            SetCaptionPressed(true);
            showLook(m_pressed);
        } else if (inside && m_MouseButton == 0) {
            SetCaptionPressed(false);
            showLook(m_hovered);
        } else if (inside && m_MouseButton > 0) {
            SetCaptionPressed(true);
            showLook(m_pressed);
        } else if (inside) {
            // A negative button state leaves the face as it is.
        } else if (m_HasFocus) {
            SetCaptionPressed(false);
            showLook(m_focused);
        } else {
            SetCaptionPressed(false);
            showLook(m_normal);
        }
    });
}

// Click is the default event here; the class implements the property interface built from the same
// table used at run time.
void cmd_Lumetra_Button::describe(com::Library& library) {
    using B = cmd_Lumetra_Button;
    using namespace describe;
    library.add(control::propertyInterface("_cmd_Lumetra_Button", com::guid("{E9E226EF-D5EE-44F9-A809-0AA363765D60}"),
                                           properties()));
    library.add(
        com::Interface("__cmd_Lumetra_Button", com::guid("{52F64113-102E-4885-8A6C-C08F6B912AD1}"), kEventInterface)
            .event(DispidClick, "Click", {}, com::MemberUiDefault)
            .event(DispidMouseDown, "MouseDown", mouseParams())
            .event(DispidMouseMove, "MouseMove", mouseParams())
            .event(DispidMouseUp, "MouseUp", mouseParams())
            .event(DispidKeyDown, "KeyDown", keyParams())
            .event(DispidKeyPress, "KeyPress", keyPressParams())
            .event(DispidKeyUp, "KeyUp", keyParams())
            .event(DispidResize, "Resize"));
    library.add(com::Class<B>("cmd_Lumetra_Button", com::guid("{21F1EF5F-125F-4DD3-8155-BD42FE878FBF}"),
                              "Lumetra.cmd_Lumetra_Button")
                    .implements("_cmd_Lumetra_Button")
                    .events("__cmd_Lumetra_Button")
                    .flags(kControlClass)
                    .toolboxBitmap(30005)
                    .miscStatus(kControlStatus));
}

}  // namespace lumetra
