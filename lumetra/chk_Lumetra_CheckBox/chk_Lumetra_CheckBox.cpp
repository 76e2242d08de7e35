#include "lumetra/chk_Lumetra_CheckBox/chk_Lumetra_CheckBox.h"

#include "lumetra/mod_ActiveWindow.h"
#include "lumetra/shared/LumetraFailure.h"

#include "base/Failure.h"

namespace lumetra {
namespace {

constexpr const char* kOwner = "chk_Lumetra_CheckBox";
constexpr int kBox = 13;          // pixels
constexpr int kCaptionLeft = 16;  // pixels

enum Dispid : com::Dispid {
    DispidCaption = -518,
    DispidForeColor = 0x68030004,
    DispidBackColor = -501,
    DispidFocusColor = 0x68030003,
    DispidDisabledColor = 0x68030002,
    DispidAutoSize = -500,
    DispidEnabled = -514,
    DispidInactive = 0x68030001,
    DispidValue = 0x68030000,
    DispidReturnValue = 0,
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
    cmd_none.setGeometry({0, kBox, kBox, 0});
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

    auto press = [this](const win::MouseEvent& e) {
        m_MouseButton = 1;
        raiseMouse(DispidMouseDown, e);
    };
    cmd_move.onMouseDown = press;
    // The second press of a double click is a press like any other: a double click toggles twice.
    cmd_move.onDblClick = [press] { press(win::MouseEvent{win::LeftButton, 0, 0, 0}); };
    cmd_move.onMouseMove = [this](const win::MouseEvent& e) {
        tmr_hover.arm();
        m_MouseButton = e.button;
        raiseMouse(DispidMouseMove, e);
    };
    cmd_move.onMouseUp = [this](const win::MouseEvent& e) {
        ToggleValue();
        raise(DispidClick);
        m_MouseButton = 0;
        raiseMouse(DispidMouseUp, e);
    };
    cmd_HotKey.onClick = [this] { ToggleValue(); };
    tmr_hover.onTick() = [this] { hoverTick(); };
    m_watch.watch(cmd_move);
    m_watch.watch(root());
}

chk_Lumetra_CheckBox::~chk_Lumetra_CheckBox() = default;

void chk_Lumetra_CheckBox::raiseMouse(com::Dispid id, const win::MouseEvent& e) {
    // Arguments go out by reference, in twips of the panel; what the host writes back is ignored.
    std::int16_t button = e.button, shift = e.shift;
    float x = e.x * twipsPerPixelX(), y = e.y * twipsPerPixelY();
    raise(id, {com::Variant::ref(button), com::Variant::ref(shift), com::Variant::ref(x), com::Variant::ref(y)});
}

// ---- Properties

std::string chk_Lumetra_CheckBox::getCaption() { return m_Caption; }

void chk_Lumetra_CheckBox::letCaption(std::string value) try {
    KV_PROC;
    m_Caption = std::move(value);
    KV_STMT;
    notifyChanged("Caption");
    KV_STMT;
    SyncCaption();
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.Caption(Let)")

std::uint32_t chk_Lumetra_CheckBox::getForeColor() { return m_ForeColor; }

void chk_Lumetra_CheckBox::letForeColor(std::uint32_t value) try {
    KV_PROC;
    m_ForeColor = value;
    KV_STMT;
    notifyChanged("ForeColor");
    KV_STMT;
    ApplyCaptionColor();
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.ForeColor(Let)")

std::uint32_t chk_Lumetra_CheckBox::getBackColor() { return m_BackColor; }

void chk_Lumetra_CheckBox::letBackColor(std::uint32_t value) try {
    KV_PROC;
    m_BackColor = value;
    KV_STMT;
    notifyChanged("BackColor");
    KV_STMT;
    ApplyBackColor();
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.BackColor(Let)")

std::uint32_t chk_Lumetra_CheckBox::getFocusColor() { return m_FocusColor; }

void chk_Lumetra_CheckBox::letFocusColor(std::uint32_t value) try {
    KV_PROC;
    m_FocusColor = value;
    KV_STMT;
    notifyChanged("FocusColor");
    KV_STMT;
    ApplyCaptionColor();
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.FocusColor(Let)")

std::uint32_t chk_Lumetra_CheckBox::getDisabledColor() { return m_DisabledColor; }

void chk_Lumetra_CheckBox::letDisabledColor(std::uint32_t value) try {
    KV_PROC;
    m_DisabledColor = value;
    KV_STMT;
    notifyChanged("DisabledColor");
    KV_STMT;
    ApplyCaptionColor();
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.DisabledColor(Let)")

bool chk_Lumetra_CheckBox::getAutoSize() { return m_AutoSize; }

void chk_Lumetra_CheckBox::letAutoSize(bool value) try {
    KV_PROC;
    m_AutoSize = value;
    KV_STMT;
    notifyChanged("AutoSize");
    KV_STMT;
    ApplyAutoSize();
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.AutoSize(Let)")

bool chk_Lumetra_CheckBox::getEnabled() { return m_Enabled; }

void chk_Lumetra_CheckBox::letEnabled(bool value) try {
    KV_PROC;
    m_Enabled = value;
    KV_STMT;
    notifyChanged("Enabled");
    // A disabled check box takes no input and cannot take the focus.
    KV_STMT;
    root().setEnabled(value);
    KV_STMT;
    ApplyCaptionColor();
    KV_STMT;
    ShowBoxPicture(Hover::Outside);
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.Enabled(Let)")

bool chk_Lumetra_CheckBox::getInactive() { return m_Inactive; }

void chk_Lumetra_CheckBox::letInactive(bool value) try {
    KV_PROC;
    m_Inactive = value;
    KV_STMT;
    notifyChanged("Inactive");
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.Inactive(Let)")

m_Pressed chk_Lumetra_CheckBox::getValue() { return static_cast<m_Pressed>(m_Value); }

void chk_Lumetra_CheckBox::letValue(m_Pressed value) try {
    KV_PROC;
    // Stored as it comes: a value outside the enumeration keeps the box picture as it is.
    m_Value = static_cast<std::int32_t>(value);
    KV_STMT;
    notifyChanged("Value");
    KV_STMT;
    ShowBoxPicture(Hover::Outside);
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.Value(Let)")

m_Pressed chk_Lumetra_CheckBox::getReturnValue() { return static_cast<m_Pressed>(m_Value); }

void chk_Lumetra_CheckBox::letReturnValue(m_Pressed value) try {
    KV_PROC;
    KV_STMT;
    letValue(value);
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.ReturnValue(Let)")

// ---- Persistence: every value goes through its write path.

void chk_Lumetra_CheckBox::initProperties() try {
    KV_PROC;
    KV_STMT;
    letAutoSize(kDefaultAutoSize);
    KV_STMT;
    letBackColor(kDefaultBackColor);
    KV_STMT;
    letCaption(kDefaultCaption);
    KV_STMT;
    letDisabledColor(kDefaultDisabledColor);
    KV_STMT;
    letEnabled(kDefaultEnabled);
    KV_STMT;
    letFocusColor(kDefaultFocusColor);
    KV_STMT;
    letForeColor(kDefaultForeColor);
    KV_STMT;
    letInactive(kDefaultInactive);
    KV_STMT;
    letValue(static_cast<m_Pressed>(kDefaultValue));
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.UserControl_InitProperties")

void chk_Lumetra_CheckBox::loadProperties(const com::Bag& bag) try {
    KV_PROC;
    KV_STMT;
    letAutoSize(bag.read("AutoSize", kDefaultAutoSize).toBool());
    KV_STMT;
    letBackColor(bag.read("BackColor", kDefaultBackColor).toUInt32());
    KV_STMT;
    letCaption(bag.read("Caption", kDefaultCaption).toText());
    KV_STMT;
    letDisabledColor(bag.read("DisabledColor", kDefaultDisabledColor).toUInt32());
    KV_STMT;
    letEnabled(bag.read("Enabled", kDefaultEnabled).toBool());
    KV_STMT;
    letFocusColor(bag.read("FocusColor", kDefaultFocusColor).toUInt32());
    KV_STMT;
    letForeColor(bag.read("ForeColor", kDefaultForeColor).toUInt32());
    KV_STMT;
    letInactive(bag.read("Inactive", kDefaultInactive).toBool());
    KV_STMT;
    letValue(static_cast<m_Pressed>(bag.read("Value", kDefaultValue).toInt32()));
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.UserControl_ReadProperties")

void chk_Lumetra_CheckBox::saveProperties(com::Bag& bag) const try {
    KV_PROC;
    KV_STMT;
    bag.write("AutoSize", m_AutoSize, kDefaultAutoSize);
    KV_STMT;
    bag.write("BackColor", m_BackColor, kDefaultBackColor);
    KV_STMT;
    bag.write("Caption", m_Caption, kDefaultCaption);
    KV_STMT;
    bag.write("Enabled", m_Enabled, kDefaultEnabled);
    KV_STMT;
    bag.write("DisabledColor", m_DisabledColor, kDefaultDisabledColor);
    KV_STMT;
    bag.write("FocusColor", m_FocusColor, kDefaultFocusColor);
    KV_STMT;
    bag.write("ForeColor", m_ForeColor, kDefaultForeColor);
    KV_STMT;
    bag.write("Inactive", m_Inactive, kDefaultInactive);
    KV_STMT;
    bag.write("Value", m_Value, kDefaultValue);
}
LUMETRA_RETHROW("chk_Lumetra_CheckBox.UserControl_WriteProperties")

// ---- Behaviour

void chk_Lumetra_CheckBox::ToggleValue() {
    // The remainder keeps the sign: -2 steps to -1. Worked in 64 bits so that no stored value
    // can overflow the step.
    const std::int64_t n = std::int64_t{m_Value} + 1;
    const std::int64_t next = m_Inactive ? n % 3 : n % 2;
    letValue(static_cast<m_Pressed>(static_cast<std::int32_t>(next)));
    raise(DispidChange);
}

void chk_Lumetra_CheckBox::ShowBoxPicture(Hover hover) {
    if (m_Value < 0 || m_Value > 2) return;
    const Look* look = &m_normal;
    if (!m_Enabled)
        look = &m_disabled;
    else if (m_MouseButton != 0)
        look = &m_pressed;
    else if (hover == Hover::Inside)
        look = &m_hovered;
    CopyPicture((*look)[std::size_t(m_Value)], v1);
}

void chk_Lumetra_CheckBox::ApplyCaptionColor() {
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
        root().resize({lbl_Caption.left() + lbl_Caption.width(), lbl_Caption.height()});
    } else {
        lbl_Caption.resize({root().width() - lbl_Caption.left(), root().height()});
    }
}

void chk_Lumetra_CheckBox::LayoutPanel() {
    // The panel is docked to the top edge: it spans the control's width.
    Picture1.setGeometry({0, 0, root().width(), root().height()});
    cmd_move.setGeometry({0, 0, Picture1.width(), Picture1.height()});
    const int deadTop = v1.top() + v1.height();
    cmd_none.setGeometry({0, deadTop, v1.width(), Picture1.height() - deadTop});
}

void chk_Lumetra_CheckBox::resized() {
    if (root().height() < v1.height()) root().setHeight(lbl_Caption.height());
    ApplyAutoSize();
    LayoutPanel();
}

void chk_Lumetra_CheckBox::hoverTick() {
    bool inArea = false, inDead = false;
    IsMouseOver(cmd_move, hwnd(), m_HoverRect, inArea);
    IsMouseOver(cmd_none, hwnd(), m_DeadRect, inDead);
    const bool hovered = inArea && !inDead;
    tmr_hover.keep(hovered);
    skipOnError([&] {
        std::int32_t host = parentHwnd();
        if (IsHostActive(host)) ShowBoxPicture(hovered ? Hover::Inside : Hover::Outside);
    });
}

// ---- Type description

void chk_Lumetra_CheckBox::describe(com::Library& library) {
    using C = chk_Lumetra_CheckBox;
    using namespace control::describe;
    auto pressedValue = [](const char* name) { return std::vector<com::Param>{com::Param(name).named("m_Pressed")}; };
    library.add(
        com::Interface("_chk_Lumetra_CheckBox", com::guid("{4BA09BC8-5B6B-4F02-ACC1-EF200A6C19B3}"), kDefaultInterface)
            .get<&C::getCaption>(DispidCaption, "Caption", {}, com::MemberUiDefault)
            .get<&C::getForeColor>(DispidForeColor, "ForeColor")
            .get<&C::getBackColor>(DispidBackColor, "BackColor")
            .get<&C::getFocusColor>(DispidFocusColor, "FocusColor")
            .get<&C::getDisabledColor>(DispidDisabledColor, "DisabledColor")
            .get<&C::getAutoSize>(DispidAutoSize, "AutoSize")
            .get<&C::getEnabled>(DispidEnabled, "Enabled")
            .get<&C::getInactive>(DispidInactive, "Inactive")
            .get<&C::getValue>(DispidValue, "Value")
            .resultNamed("m_Pressed")
            .get<&C::getReturnValue>(DispidReturnValue, "ReturnValue", {}, com::MemberHidden)
            .resultNamed("m_Pressed")
            .put<&C::letCaption>(DispidCaption, "Caption", newValue("Caption"), com::MemberUiDefault)
            .put<&C::letBackColor>(DispidBackColor, "BackColor", newValue("BackColor"))
            .put<&C::letForeColor>(DispidForeColor, "ForeColor", newValue("ForeColor"))
            .put<&C::letFocusColor>(DispidFocusColor, "FocusColor", newValue("FocusColor"))
            .put<&C::letDisabledColor>(DispidDisabledColor, "DisabledColor", newValue("DisabledColor"))
            .put<&C::letEnabled>(DispidEnabled, "Enabled", newValue("Enabled"))
            .put<&C::letAutoSize>(DispidAutoSize, "AutoSize", newValue("AutoSize"))
            .put<&C::letInactive>(DispidInactive, "Inactive", newValue("Inactive"))
            .put<&C::letValue>(DispidValue, "Value", pressedValue("New_Value"))
            .put<&C::letReturnValue>(DispidReturnValue, "ReturnValue", pressedValue("New_ReturnValue"),
                                     com::MemberHidden));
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
