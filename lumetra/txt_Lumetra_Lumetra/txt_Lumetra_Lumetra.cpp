// SPDX-License-Identifier: MIT
#include "lumetra/txt_Lumetra_Lumetra/txt_Lumetra_Lumetra.h"

#include "lumetra/shared/FieldHooks.h"
#include "lumetra/shared/LumetraFailure.h"
#include "lumetra/shared/Plumbing.h"

#include "base/Convert.h"
#include "platform/control/Properties.h"

namespace lumetra {
namespace {

// Owner name under which the stored border bitmaps are looked up.
constexpr const char* kOwner = "txt_Lumetra_Lumetra";

// Places in twips.
constexpr double kFieldLeft = 40;
// At 15 twips per pixel, these give a field at (3, 3) that is 15 pixels high, a box at least 9
// pixels wide, and a field 80 twips narrower than the box.
constexpr double kFieldTop = 38;
constexpr double kFieldHeight = 225;
constexpr double kMinimumWidth = 135;
constexpr double kFieldMargins = 80;
// Same height as the border bitmaps; the ends are the 5-column and 2-column pictures.
constexpr int kBorderHeight = 21;  // pixels
constexpr int kLeftWidth = 5;
constexpr int kRightWidth = 2;

constexpr std::uint32_t kWhite = 0xFFFFFF;
// Field background while disabled, against kWhite while enabled.
constexpr std::uint32_t kDisabledBackground = 15398133;  // EAF4F5 hex

constexpr std::int16_t kDefaultAppearance = 1;
constexpr std::uint32_t kDefaultForeColor = win::oleColor(win::SystemColour::WindowText);
// Text's stored default: a text equal to it is left out when saving.
constexpr const char* kDefaultText = "Kleiner murrik (Standart)";

// Error number raised for every refused property value.
constexpr std::int32_t kErrInvalidPropertyValue = 380;

// Member ids of the events, used both when raising them and when describing the event interface,
// so changing one also changes the library description.
enum Dispid : com::Dispid {
    DispidChange = 1,
    DispidClick = -600,
    DispidDblClick = 2,
    DispidKeyDown = 3,
    DispidKeyPress = 4,
    DispidKeyUp = 5,
    DispidMouseDown = 6,
    DispidMouseMove = 7,
    DispidMouseUp = 8,
};

// Raises failure 380 and does not return, so callers need no value after it.
[[noreturn]] void invalidPropertyValue() { lumetra::raise(kErrInvalidPropertyValue, "Invalid property value"); }

// An appearance: flat (0) or 3-D (1).
std::int16_t appearance(std::int16_t value) {
    // Anything but 0 or 1, such as 2, is refused with 380.
    if (value != 0 && value != 1) invalidPropertyValue();
    return value;
}

// A selection start or length: never negative.
std::int32_t selection(std::int32_t value) {
    // Zero passes; no upper limit is checked here.
    if (value < 0) invalidPropertyValue();
    return value;
}

}  // namespace

// Loads the 'd' and 'a' border trios drawn by drawTextBoxBitmaps for the enabled and disabled
// looks. Both are kept so ApplyTextBoxLook can switch between them without reloading.
txt_Lumetra_Lumetra::txt_Lumetra_Lumetra() {
    m_enabled = storedTrio(kOwner, 'd');
    m_disabled = storedTrio(kOwner, 'a');

    root().setName("txt_Lumetra_Lumetra");
    v1.setName("v1");
    v2.setName("v2");
    v3.setName("v3");
    txt_text.setName("txt_text");

    // The box starts 100 pixels wide, with the ends in place and the middle filling the rest. The
    // field is 95 wide, the same as layout gives for 100 pixels.
    root().resize({100, kBorderHeight});
    v1.setGeometry({0, 0, kLeftWidth, kBorderHeight});
    v2.setGeometry({kLeftWidth, 0, 100 - kLeftWidth - kRightWidth, kBorderHeight});
    v3.setGeometry({100 - kRightWidth, 0, kRightWidth, kBorderHeight});
    txt_text.setGeometry({toPixelsX(kFieldLeft), toPixelsY(kFieldTop), 100 - 5, toPixelsY(kFieldHeight)});
    txt_text.setBackColor(kWhite);
    txt_text.raise();
    showBorder(m_enabled);

    // Every resize goes through layout, which clamps the width and height; showing applies the
    // enabled or disabled look.
    root().onResize = [this] { layout(); };
    root().onShow = [this] { ApplyTextBoxLook(); };

    // The field's plain events are passed on as the control's own events, with no arguments.
    txt_text.onChange = [this] { raise(DispidChange); };
    txt_text.onClick = [this] { raise(DispidClick); };
    txt_text.onDblClick = [this] { raise(DispidDblClick); };
    // The field's arguments go out by reference and come back changed into the field.
    txt_text.onKeyDown = [this](std::int16_t& code, std::int16_t& shift) {
        raise(DispidKeyDown, {com::Variant::ref(code), com::Variant::ref(shift)});
    };
    // KeyPress goes out the same way, so a host can rewrite or zero the character before the field
    // uses it.
    txt_text.onKeyPress = [this](std::int16_t& ascii) { raise(DispidKeyPress, {com::Variant::ref(ascii)}); };
    txt_text.onKeyUp = [this](std::int16_t& code, std::int16_t& shift) {
        raise(DispidKeyUp, {com::Variant::ref(code), com::Variant::ref(shift)});
    };
    // The mouse events share raiseMouse, which converts the position to twips.
    txt_text.onMouseDown = [this](const win::MouseEvent& e) { raiseMouse(DispidMouseDown, e); };
    txt_text.onMouseMove = [this](const win::MouseEvent& e) { raiseMouse(DispidMouseMove, e); };
    txt_text.onMouseUp = [this](const win::MouseEvent& e) { raiseMouse(DispidMouseUp, e); };
    // The field's selection stays in place when the focus moves elsewhere, so SelStart and
    // SelLength still read back.
    keepSelectionOnFocusLoss(txt_text);
}

txt_Lumetra_Lumetra::~txt_Lumetra_Lumetra() = default;

void txt_Lumetra_Lumetra::raiseMouse(com::Dispid id, const win::MouseEvent& e) {
    // The event's values are copied into locals, so a host that changes them by reference changes
    // only the copies.
    std::int16_t button = e.button, shift = e.shift;
    // Converts pixels to twips: (4, 2) at 15 twips per pixel becomes (60, 30).
    float x = toTwipsX(e.x), y = toTwipsY(e.y);
    raise(id, {com::Variant::ref(button), com::Variant::ref(shift), com::Variant::ref(x), com::Variant::ref(y)});
}

int txt_Lumetra_Lumetra::toPixelsX(double twips) const {
    // Rounds half to even: 40 / 15 = 2.67 gives 3, while an exact 7.5 gives 8 and 22.5 gives 22.
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelX()));
}

int txt_Lumetra_Lumetra::toPixelsY(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelY()));
}

// Stored values go straight onto the edit field, reporting nothing.
const auto& txt_Lumetra_Lumetra::properties() {
    using T = txt_Lumetra_Lumetra;
    using control::property;
    using V = const com::Variant&;
    // The order here is the load and save order. Each stored entry gives the key's default and a
    // loader that sets the field directly, bypassing the Let, so loading reports no change. The
    // Appearance and selection loaders still refuse out-of-range values.
    static const auto table = std::tuple{
        property<&T::getAppearance, &T::letAppearance>(0x68030009, "Appearance", {7, 8})
            .stored(kDefaultAppearance, [](T& t, V v) { t.txt_text.setAppearance(appearance(v.toInt16())); }),
        // "Enabled" and "Locked" have no default: a missing key reads as False.
        property<&T::getEnabled, &T::letEnabled>(0x68030008, "Enabled", {9, 10})
            .stored(false, [](T& t, V v) { t.txt_text.setEnabled(v.toBool()); }),
        property<&T::getForeColor, &T::letForeColor>(0x68030007, "ForeColor", {11, 12})
            .stored(kDefaultForeColor, [](T& t, V v) { t.txt_text.setForeColor(v.toUInt32()); }),
        property<&T::getHideSelection>(0x68030006, "HideSelection", {13}),
        property<&T::getLocked, &T::letLocked>(0x68030005, "Locked", {14, 15})
            .stored(false, [](T& t, V v) { t.txt_text.setLocked(v.toBool()); }),
        property<&T::getPasswordChar, &T::letPasswordChar>(0x68030004, "PasswordChar", {16, 17})
            .stored("", [](T& t, V v) { t.txt_text.setPasswordChar(v.toText()); }),
        property<&T::getSelLength, &T::letSelLength>(0x68030003, "SelLength", {18, 19})
            .flags(com::MemberNonBrowsable)
            .stored(std::int32_t{0}, [](T& t, V v) { t.txt_text.setSelLength(selection(v.toInt32())); }),
        property<&T::getSelStart, &T::letSelStart>(0x68030002, "SelStart", {20, 21})
            .flags(com::MemberNonBrowsable)
            .stored(std::int32_t{0}, [](T& t, V v) { t.txt_text.setSelStart(selection(v.toInt32())); }),
        property<&T::getSelText, &T::letSelText>(0x68030001, "SelText", {22, 23})
            .flags(com::MemberNonBrowsable)
            .stored("", [](T& t, V v) { t.txt_text.setSelText(v.toText()); }),
        property<&T::getText, &T::letText>(-518, "Text", {24, 25})
            .flags(com::MemberUiDefault)
            .stored(kDefaultText, [](T& t, V v) { t.txt_text.setText(v.toText()); }),
        property<&T::gethwnd>(0x68030000, "hwnd", {26}),
        // Loaded after "Text": the loaded text is always the stored "ReturnText".
        property<&T::getReturnText, &T::letReturnText>(0, "ReturnText", {27, 28})
            .flags(com::MemberHidden)
            .stored("", [](T& t, V v) { t.txt_text.setText(v.toText()); }),
    };
    return table;
}

std::int16_t txt_Lumetra_Lumetra::getAppearance() const { return txt_text.appearance(); }

// A try-function-block: a failure from the range check is rethrown tagged
// "txt_Lumetra_Lumetra.Appearance(Let)". The check comes before the set and the notice, so a
// refused value changes nothing and logs nothing.
void txt_Lumetra_Lumetra::letAppearance(std::int16_t value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setAppearance(appearance(value));
    notifyChanged("Appearance");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.Appearance(Let)")

bool txt_Lumetra_Lumetra::getEnabled() const { return txt_text.isEnabled(); }

// Re-applies the look so the border pictures and the field background follow the new state.
void txt_Lumetra_Lumetra::letEnabled(bool value) {
    txt_text.setEnabled(value);
    notifyChanged("Enabled");
    ApplyTextBoxLook();
}

std::uint32_t txt_Lumetra_Lumetra::getForeColor() const { return txt_text.foreColor(); }

void txt_Lumetra_Lumetra::letForeColor(std::uint32_t value) {
    txt_text.setForeColor(value);
    notifyChanged("ForeColor");
}

bool txt_Lumetra_Lumetra::getHideSelection() const { return txt_text.hideSelection(); }

bool txt_Lumetra_Lumetra::getLocked() const { return txt_text.locked(); }

void txt_Lumetra_Lumetra::letLocked(bool value) {
    txt_text.setLocked(value);
    notifyChanged("Locked");
}

std::string txt_Lumetra_Lumetra::getPasswordChar() const { return txt_text.passwordChar(); }

// An empty string turns the masking off.
void txt_Lumetra_Lumetra::letPasswordChar(std::string value) {
    txt_text.setPasswordChar(value);
    notifyChanged("PasswordChar");
}

std::int32_t txt_Lumetra_Lumetra::getSelLength() const { return txt_text.selLength(); }

void txt_Lumetra_Lumetra::letSelLength(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    // Same check and tagging as letAppearance: a negative length changes nothing.
    txt_text.setSelLength(selection(value));
    notifyChanged("SelLength");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.SelLength(Let)")

std::int32_t txt_Lumetra_Lumetra::getSelStart() const { return txt_text.selStart(); }

void txt_Lumetra_Lumetra::letSelStart(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    // Same check and tagging as letAppearance: a negative start changes nothing.
    txt_text.setSelStart(selection(value));
    notifyChanged("SelStart");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.SelStart(Let)")

std::string txt_Lumetra_Lumetra::getSelText() const { return txt_text.selText(); }

// Replaces the current selection; only SelText is reported, not Text.
void txt_Lumetra_Lumetra::letSelText(std::string value) {
    txt_text.setSelText(value);
    notifyChanged("SelText");
}

std::string txt_Lumetra_Lumetra::getText() const { return txt_text.text(); }

// letText and letReturnText set the same field text and differ only in the name they report.
void txt_Lumetra_Lumetra::letText(std::string value) {
    txt_text.setText(value);
    notifyChanged("Text");
}

// The control's own window handle, not the edit field's.
std::int32_t txt_Lumetra_Lumetra::gethwnd() const { return hwnd(); }

std::string txt_Lumetra_Lumetra::getReturnText() const { return txt_text.text(); }

void txt_Lumetra_Lumetra::letReturnText(std::string value) {
    txt_text.setText(value);
    notifyChanged("ReturnText");
}

void txt_Lumetra_Lumetra::loadProperties(const com::Bag& bag) try {
    // loadStored applies every key, or its default when absent. A control loaded with no "Enabled"
    // is disabled, and with no ReturnText its text ends empty.
    const auto& table = properties();
    control::loadStored(*this, bag, table);
    // The stored selection is put back over the loaded text, so that a load and a save give the
    // same "SelStart" and "SelLength" (setting the text moves the caret).
    txt_text.setSelStart(control::readStored<txt_Lumetra_Lumetra>(bag, table, "SelStart").toInt32());
    txt_text.setSelLength(control::readStored<txt_Lumetra_Lumetra>(bag, table, "SelLength").toInt32());
    // The look is applied after all keys are in, so a form stored disabled shows the disabled
    // border at once.
    ApplyTextBoxLook();
}
// Load failures are tagged with the read-properties name.
LUMETRA_RETHROW("txt_Lumetra_Lumetra.UserControl_ReadProperties")

void txt_Lumetra_Lumetra::saveProperties(com::Bag& bag) const try { control::saveStored(*this, bag, properties()); }
// saveStored writes, in table order, each key whose value differs from its default, such as
// Enabled True, SelStart 25 and a non-empty ReturnText.
LUMETRA_RETHROW("txt_Lumetra_Lumetra.UserControl_WriteProperties")

void txt_Lumetra_Lumetra::showBorder(const PictureTrio& border) {
    // Left end, stretched middle, right end.
    CopyPicture(border[0], v1);
    CopyPicture(border[1], v2);
    CopyPicture(border[2], v3);
}

// Each step runs under skipOnError, so a failure skips only that step. If the enabled state cannot
// be read, the enabled look is used.
void txt_Lumetra_Lumetra::ApplyTextBoxLook() {
    bool enabled = true;
    skipOnError([&] { enabled = txt_text.isEnabled(); });
    const std::uint32_t background = enabled ? kWhite : kDisabledBackground;
    skipOnError([&] { showBorder(enabled ? m_enabled : m_disabled); });
    skipOnError([&] {
        // The background is set only when it differs, so repeated calls, which every show and
        // Enabled change makes, leave a field already in the right colour untouched.
        if (txt_text.backColor() != background) txt_text.setBackColor(background);
    });
}

void txt_Lumetra_Lumetra::layout() {
    const double twipsX = twipsPerPixelX();
    // The width is worked in twips: 40 pixels is 600 twips.
    double width = root().width() * twipsX;
    // Below 135 twips the box is widened to 9 pixels and the width read again, so a 4-pixel
    // request ends at 9.
    if (width < kMinimumWidth) {
        root().setWidth(toPixelsX(kMinimumWidth));
        width = root().width() * twipsX;
    }
    txt_text.setGeometry(
        {toPixelsX(kFieldLeft), toPixelsY(kFieldTop), toPixelsX(width - kFieldMargins), toPixelsY(kFieldHeight)});
    // The height follows the left end picture, 21 pixels, whatever the host asked for.
    if (root().height() != v1.height()) root().setHeight(v1.height());
    v1.move({0, 0});
    // The pieces are chained left to right, with the middle taking what the two ends leave: 100 -
    // 5 - 2 = 93.
    v2.move({v1.left() + v1.width(), 0});
    v2.setWidth(root().width() - v1.width() - v3.width());
    v3.move({v2.left() + v2.width(), 0});
}

// Describes three things: the property interface from the same table used for loading and saving,
// the event interface with the event ids above, and the class under the program id that forms name
// in their Class keys. All of it is what the type library test compares.
void txt_Lumetra_Lumetra::describe(com::Library& library) {
    using T = txt_Lumetra_Lumetra;
    using namespace describe;
    library.add(control::propertyInterface("_txt_Lumetra_Lumetra", com::guid("{4C9EB579-7D67-4323-BA39-80D639310CF6}"),
                                           properties()));
    library.add(
        com::Interface("__txt_Lumetra_Lumetra", com::guid("{8F6DAA92-AB62-45BE-B394-8737C8B4043B}"), kEventInterface)
            .event(DispidChange, "Change", {}, com::MemberUiDefault)
            .event(DispidClick, "Click")
            .event(DispidDblClick, "DblClick")
            .event(DispidKeyDown, "KeyDown", keyParams())
            .event(DispidKeyPress, "KeyPress", keyPressParams())
            .event(DispidKeyUp, "KeyUp", keyParams())
            .event(DispidMouseDown, "MouseDown", mouseParams())
            .event(DispidMouseMove, "MouseMove", mouseParams())
            .event(DispidMouseUp, "MouseUp", mouseParams()));
    library.add(com::Class<T>("txt_Lumetra_Lumetra", com::guid("{BBA6064D-3AC4-41B5-AC90-77371F9E2871}"),
                              "Lumetra.txt_Lumetra_Lumetra")
                    .implements("_txt_Lumetra_Lumetra")
                    .events("__txt_Lumetra_Lumetra")
                    .flags(kControlClass)
                    .toolboxBitmap(30002)
                    .miscStatus(kControlStatus));
}

}  // namespace lumetra
