#include "lumetra/txt_Lumetra_Lumetra/txt_Lumetra_Lumetra.h"

#include "lumetra/shared/FieldHooks.h"
#include "lumetra/shared/LumetraFailure.h"
#include "lumetra/shared/Plumbing.h"

#include "base/Convert.h"
#include "base/Failure.h"

namespace lumetra {
namespace {

constexpr const char* kOwner = "txt_Lumetra_Lumetra";

// Places in twips.
constexpr double kFieldLeft = 40;
constexpr double kFieldTop = 38;
constexpr double kFieldHeight = 225;
constexpr double kMinimumWidth = 135;
constexpr double kFieldMargins = 80;
constexpr int kBorderHeight = 21;  // pixels
constexpr int kLeftWidth = 5;
constexpr int kRightWidth = 2;

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kDisabledBackground = 15398133;  // EAF4F5 hex

constexpr std::int16_t kDefaultAppearance = 1;
constexpr std::uint32_t kDefaultForeColor = win::oleColor(win::SystemColour::WindowText);
constexpr const char* kDefaultText = "Kleiner murrik (Standart)";

constexpr std::int32_t kErrInvalidPropertyValue = 380;

enum Dispid : com::Dispid {
    DispidAppearance = 0x68030009,
    DispidEnabled = 0x68030008,
    DispidForeColor = 0x68030007,
    DispidHideSelection = 0x68030006,
    DispidLocked = 0x68030005,
    DispidPasswordChar = 0x68030004,
    DispidSelLength = 0x68030003,
    DispidSelStart = 0x68030002,
    DispidSelText = 0x68030001,
    DispidText = -518,
    Dispidhwnd = 0x68030000,
    DispidReturnText = 0,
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

[[noreturn]] void invalidPropertyValue() { lumetra::raise(kErrInvalidPropertyValue, "Invalid property value"); }

}  // namespace

txt_Lumetra_Lumetra::txt_Lumetra_Lumetra() {
    m_enabled = storedTrio(kOwner, 'd');
    m_disabled = storedTrio(kOwner, 'a');

    root().setName("txt_Lumetra_Lumetra");
    v1.setName("v1");
    v2.setName("v2");
    v3.setName("v3");
    txt_text.setName("txt_text");

    root().resize({100, kBorderHeight});
    v1.setGeometry({0, 0, kLeftWidth, kBorderHeight});
    v2.setGeometry({kLeftWidth, 0, 100 - kLeftWidth - kRightWidth, kBorderHeight});
    v3.setGeometry({100 - kRightWidth, 0, kRightWidth, kBorderHeight});
    txt_text.setGeometry({toPixelsX(kFieldLeft), toPixelsY(kFieldTop), 100 - 5, toPixelsY(kFieldHeight)});
    txt_text.setBackColor(kWhite);
    txt_text.raise();
    showBorder(m_enabled);

    root().onResize = [this] { layout(); };
    root().onShow = [this] { ApplyTextBoxLook(); };

    txt_text.onChange = [this] { raise(DispidChange); };
    txt_text.onClick = [this] { raise(DispidClick); };
    txt_text.onDblClick = [this] { raise(DispidDblClick); };
    // The field's arguments go out by reference and come back changed into the field.
    txt_text.onKeyDown = [this](std::int16_t& code, std::int16_t& shift) {
        raise(DispidKeyDown, {com::Variant::ref(code), com::Variant::ref(shift)});
    };
    txt_text.onKeyPress = [this](std::int16_t& ascii) { raise(DispidKeyPress, {com::Variant::ref(ascii)}); };
    txt_text.onKeyUp = [this](std::int16_t& code, std::int16_t& shift) {
        raise(DispidKeyUp, {com::Variant::ref(code), com::Variant::ref(shift)});
    };
    txt_text.onMouseDown = [this](const win::MouseEvent& e) { raiseMouse(DispidMouseDown, e); };
    txt_text.onMouseMove = [this](const win::MouseEvent& e) { raiseMouse(DispidMouseMove, e); };
    txt_text.onMouseUp = [this](const win::MouseEvent& e) { raiseMouse(DispidMouseUp, e); };
    keepSelectionOnFocusLoss(txt_text);
}

txt_Lumetra_Lumetra::~txt_Lumetra_Lumetra() = default;

void txt_Lumetra_Lumetra::raiseMouse(com::Dispid id, const win::MouseEvent& e) {
    std::int16_t button = e.button, shift = e.shift;
    float x = toTwipsX(e.x), y = toTwipsY(e.y);
    raise(id, {com::Variant::ref(button), com::Variant::ref(shift), com::Variant::ref(x), com::Variant::ref(y)});
}

int txt_Lumetra_Lumetra::toPixelsX(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelX()));
}

int txt_Lumetra_Lumetra::toPixelsY(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelY()));
}

// ---- Properties

std::int16_t txt_Lumetra_Lumetra::getAppearance() { return txt_text.appearance(); }

void txt_Lumetra_Lumetra::letAppearance(std::int16_t value) try {
    KV_PROC;
    KV_STMT;
    if (value != 0 && value != 1) invalidPropertyValue();
    KV_STMT;
    txt_text.setAppearance(value);
    KV_STMT;
    notifyChanged("Appearance");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.Appearance(Let)")

bool txt_Lumetra_Lumetra::getEnabled() { return txt_text.isEnabled(); }

void txt_Lumetra_Lumetra::letEnabled(bool value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setEnabled(value);
    KV_STMT;
    notifyChanged("Enabled");
    KV_STMT;
    ApplyTextBoxLook();
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.Enabled(Let)")

std::uint32_t txt_Lumetra_Lumetra::getForeColor() { return txt_text.foreColor(); }

void txt_Lumetra_Lumetra::letForeColor(std::uint32_t value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setForeColor(value);
    KV_STMT;
    notifyChanged("ForeColor");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.ForeColor(Let)")

bool txt_Lumetra_Lumetra::getHideSelection() { return txt_text.hideSelection(); }

bool txt_Lumetra_Lumetra::getLocked() { return txt_text.locked(); }

void txt_Lumetra_Lumetra::letLocked(bool value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setLocked(value);
    KV_STMT;
    notifyChanged("Locked");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.Locked(Let)")

std::string txt_Lumetra_Lumetra::getPasswordChar() { return txt_text.passwordChar(); }

void txt_Lumetra_Lumetra::letPasswordChar(std::string value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setPasswordChar(value);
    KV_STMT;
    notifyChanged("PasswordChar");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.PasswordChar(Let)")

std::int32_t txt_Lumetra_Lumetra::getSelLength() { return txt_text.selLength(); }

void txt_Lumetra_Lumetra::letSelLength(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    if (value < 0) invalidPropertyValue();
    KV_STMT;
    txt_text.setSelLength(value);
    KV_STMT;
    notifyChanged("SelLength");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.SelLength(Let)")

std::int32_t txt_Lumetra_Lumetra::getSelStart() { return txt_text.selStart(); }

void txt_Lumetra_Lumetra::letSelStart(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    if (value < 0) invalidPropertyValue();
    KV_STMT;
    txt_text.setSelStart(value);
    KV_STMT;
    notifyChanged("SelStart");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.SelStart(Let)")

std::string txt_Lumetra_Lumetra::getSelText() { return txt_text.selText(); }

void txt_Lumetra_Lumetra::letSelText(std::string value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setSelText(value);
    KV_STMT;
    notifyChanged("SelText");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.SelText(Let)")

std::string txt_Lumetra_Lumetra::getText() { return txt_text.text(); }

void txt_Lumetra_Lumetra::letText(std::string value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setText(value);
    KV_STMT;
    notifyChanged("Text");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.Text(Let)")

std::int32_t txt_Lumetra_Lumetra::gethwnd() { return hwnd(); }

std::string txt_Lumetra_Lumetra::getReturnText() { return txt_text.text(); }

void txt_Lumetra_Lumetra::letReturnText(std::string value) try {
    KV_PROC;
    KV_STMT;
    txt_text.setText(value);
    KV_STMT;
    notifyChanged("ReturnText");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.ReturnText(Let)")

// ---- Persistence: straight onto the edit field, nothing reported.

void txt_Lumetra_Lumetra::loadProperties(const com::Bag& bag) try {
    KV_PROC;
    KV_STMT;
    const std::int16_t appearance = bag.read("Appearance", kDefaultAppearance).toInt16();
    KV_STMT;
    if (appearance != 0 && appearance != 1) invalidPropertyValue();
    KV_STMT;
    txt_text.setAppearance(appearance);
    // "Enabled" and "Locked" have no default: a missing key reads as False.
    KV_STMT;
    txt_text.setEnabled(bag.read("Enabled", false).toBool());
    KV_STMT;
    txt_text.setForeColor(bag.read("ForeColor", kDefaultForeColor).toUInt32());
    KV_STMT;
    txt_text.setLocked(bag.read("Locked", false).toBool());
    KV_STMT;
    txt_text.setPasswordChar(bag.read("PasswordChar", "").toText());
    KV_STMT;
    const std::int32_t selLength = bag.read("SelLength", std::int32_t{0}).toInt32();
    KV_STMT;
    const std::int32_t selStart = bag.read("SelStart", std::int32_t{0}).toInt32();
    KV_STMT;
    if (selLength < 0 || selStart < 0) invalidPropertyValue();
    KV_STMT;
    txt_text.setSelLength(selLength);
    KV_STMT;
    txt_text.setSelStart(selStart);
    KV_STMT;
    txt_text.setSelText(bag.read("SelText", "").toText());
    KV_STMT;
    txt_text.setText(bag.read("Text", kDefaultText).toText());
    // Applied after "Text": the loaded text is always the stored "ReturnText".
    KV_STMT;
    txt_text.setText(bag.read("ReturnText", "").toText());
    // The stored selection is put back over the loaded text, so that a load and a save give the
    // same "SelStart" and "SelLength" (setting the text moves the caret).
    KV_STMT;
    txt_text.setSelStart(selStart);
    KV_STMT;
    txt_text.setSelLength(selLength);
    KV_STMT;
    ApplyTextBoxLook();
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.UserControl_ReadProperties")

void txt_Lumetra_Lumetra::saveProperties(com::Bag& bag) const try {
    KV_PROC;
    KV_STMT;
    bag.write("Appearance", txt_text.appearance(), kDefaultAppearance);
    KV_STMT;
    bag.write("Enabled", txt_text.isEnabled(), false);
    KV_STMT;
    bag.write("ForeColor", txt_text.foreColor(), kDefaultForeColor);
    KV_STMT;
    bag.write("Locked", txt_text.locked(), false);
    KV_STMT;
    bag.write("PasswordChar", txt_text.passwordChar(), "");
    KV_STMT;
    bag.write("SelLength", std::int32_t(txt_text.selLength()), std::int32_t{0});
    KV_STMT;
    bag.write("SelStart", std::int32_t(txt_text.selStart()), std::int32_t{0});
    KV_STMT;
    bag.write("SelText", txt_text.selText(), "");
    KV_STMT;
    bag.write("Text", txt_text.text(), kDefaultText);
    KV_STMT;
    bag.write("ReturnText", txt_text.text(), "");
}
LUMETRA_RETHROW("txt_Lumetra_Lumetra.UserControl_WriteProperties")

// ---- Look and layout

void txt_Lumetra_Lumetra::showBorder(const PictureTrio& border) {
    // Left end, stretched middle, right end.
    CopyPicture(border[0], v1);
    CopyPicture(border[1], v2);
    CopyPicture(border[2], v3);
}

void txt_Lumetra_Lumetra::ApplyTextBoxLook() {
    bool enabled = true;
    skipOnError([&] { enabled = txt_text.isEnabled(); });
    const std::uint32_t background = enabled ? kWhite : kDisabledBackground;
    skipOnError([&] { showBorder(enabled ? m_enabled : m_disabled); });
    skipOnError([&] {
        if (txt_text.backColor() != background) txt_text.setBackColor(background);
    });
}

void txt_Lumetra_Lumetra::layout() {
    const double twipsX = twipsPerPixelX();
    double width = root().width() * twipsX;
    if (width < kMinimumWidth) {
        root().setWidth(toPixelsX(kMinimumWidth));
        width = root().width() * twipsX;
    }
    txt_text.setGeometry(
        {toPixelsX(kFieldLeft), toPixelsY(kFieldTop), toPixelsX(width - kFieldMargins), toPixelsY(kFieldHeight)});
    if (root().height() != v1.height()) root().setHeight(v1.height());
    v1.move({0, 0});
    v2.move({v1.left() + v1.width(), 0});
    v2.setWidth(root().width() - v1.width() - v3.width());
    v3.move({v2.left() + v2.width(), 0});
}

// ---- Type description

void txt_Lumetra_Lumetra::describe(com::Library& library) {
    using T = txt_Lumetra_Lumetra;
    using namespace describe;
    library.add(
        com::Interface("_txt_Lumetra_Lumetra", com::guid("{4C9EB579-7D67-4323-BA39-80D639310CF6}"), kDefaultInterface)
            .get<&T::getAppearance>(DispidAppearance, "Appearance")
            .put<&T::letAppearance>(DispidAppearance, "Appearance", newValue("Appearance"))
            .get<&T::getEnabled>(DispidEnabled, "Enabled")
            .put<&T::letEnabled>(DispidEnabled, "Enabled", newValue("Enabled"))
            .get<&T::getForeColor>(DispidForeColor, "ForeColor")
            .put<&T::letForeColor>(DispidForeColor, "ForeColor", newValue("ForeColor"))
            .get<&T::getHideSelection>(DispidHideSelection, "HideSelection")
            .get<&T::getLocked>(DispidLocked, "Locked")
            .put<&T::letLocked>(DispidLocked, "Locked", newValue("Locked"))
            .get<&T::getPasswordChar>(DispidPasswordChar, "PasswordChar")
            .put<&T::letPasswordChar>(DispidPasswordChar, "PasswordChar", newValue("PasswordChar"))
            .get<&T::getSelLength>(DispidSelLength, "SelLength", {}, com::MemberNonBrowsable)
            .put<&T::letSelLength>(DispidSelLength, "SelLength", newValue("SelLength"), com::MemberNonBrowsable)
            .get<&T::getSelStart>(DispidSelStart, "SelStart", {}, com::MemberNonBrowsable)
            .put<&T::letSelStart>(DispidSelStart, "SelStart", newValue("SelStart"), com::MemberNonBrowsable)
            .get<&T::getSelText>(DispidSelText, "SelText", {}, com::MemberNonBrowsable)
            .put<&T::letSelText>(DispidSelText, "SelText", newValue("SelText"), com::MemberNonBrowsable)
            .get<&T::getText>(DispidText, "Text", {}, com::MemberUiDefault)
            .put<&T::letText>(DispidText, "Text", newValue("Text"), com::MemberUiDefault)
            .get<&T::gethwnd>(Dispidhwnd, "hwnd")
            .get<&T::getReturnText>(DispidReturnText, "ReturnText", {}, com::MemberHidden)
            .put<&T::letReturnText>(DispidReturnText, "ReturnText", newValue("ReturnText"), com::MemberHidden));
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
