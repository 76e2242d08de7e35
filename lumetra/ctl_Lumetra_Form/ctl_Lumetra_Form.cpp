#include "lumetra/ctl_Lumetra_Form/ctl_Lumetra_Form.h"

#include "lumetra/mod_ActiveWindow.h"
#include "lumetra/mod_MoveWindows.h"
#include "lumetra/shared/LumetraFailure.h"

#include "base/Convert.h"
#include "base/EventPump.h"
#include "base/Failure.h"

namespace lumetra {
namespace {

constexpr const char* kOwner = "ctl_Lumetra_Form";

// Places in twips.
constexpr double kEdgeTop = 300;
constexpr double kCloseSize = 200;
constexpr double kCloseRightGap = 75;
constexpr double kCloseTop = 60;
constexpr double kCaptionLeft = 75;
constexpr double kCaptionTop = 60;
constexpr double kBottomShift = 15;

constexpr bool kDefaultAutoRedraw = false;
constexpr bool kDefaultEnabled = true;
constexpr const char* kDefaultCaption = "Form1";
constexpr std::int16_t kDefaultMoveForm = 1;
constexpr bool kDefaultDoMove = true;
constexpr std::uint32_t kDefaultBackColor = 14215660;
constexpr std::uint32_t kWhite = 0xFFFFFF;

enum Dispid : com::Dispid {
    DispidAutoRedraw = 0x68030003,
    DispidEnabled = -514,
    Dispidhwnd = -515,
    DispidCaption = -518,
    DispidMoveForm = 0x68030002,
    DispidDoMove = 0x68030001,
    DispidBackColor = 0x68030000,
    DispidReturnCaption = 0,
    DispidCloseWindow = 1,
};

}  // namespace

ctl_Lumetra_Form::ctl_Lumetra_Form() {
    const auto set = [](char prefix) {
        const auto pic = [prefix](const char* slot) { return storedPicture(kOwner, std::string(1, prefix) + slot); };
        return Set{pic("l1"), pic("m1"), pic("r1"), pic("l2"), pic("r2"), pic("l3"), pic("m3"), pic("r3")};
    };
    m_active = set('a');
    m_inactive = set('d');
    m_hover = storedPicture(kOwner, "h1");
    m_pressed = storedPicture(kOwner, "c1");

    root().setName("ctl_Lumetra_Form");
    img_background.setName("img_background");
    l1.setName("l1");
    m1.setName("m1");
    r1.setName("r1");
    l2.setName("l2");
    r2.setName("r2");
    l3.setName("l3");
    m3.setName("m3");
    r3.setName("r3");
    cmd_label.setName("cmd_label");
    cmd_move.setName("cmd_move");
    cmd_click.setName("cmd_click");

    // Each slot has the size of its active picture; the layout stretches the middle pieces.
    const auto fit = [](win::PictureSlot& slot, const win::PictureRef& picture) {
        slot.resize(picture->size());
        CopyPicture(picture, slot);
    };
    fit(l1, m_active.l1);
    fit(m1, m_active.m1);
    fit(r1, m_active.r1);
    fit(l2, m_active.l2);
    fit(r2, m_active.r2);
    fit(l3, m_active.l3);
    fit(m3, m_active.m3);
    fit(r3, storedPicture(kOwner, "r3"));

    cmd_label.setForeColor(kWhite);
    cmd_label.setFont({"MS Sans Serif", 8.25, win::FontWeight::Bold});
    cmd_label.setAutoSize(true);
    cmd_label.setText(kDefaultCaption);
    cmd_label.move({toPixelsX(kCaptionLeft), toPixelsY(kCaptionTop)});
    cmd_click.setGeometry({0, toPixelsY(kCloseTop), toPixelsX(kCloseSize), toPixelsY(kCloseSize)});
    root().resize({320, 240});

    root().onResize = [this] { layout(); };
    root().onShow = [this] {
        Timer1.arm();
        tick();
    };

    cmd_click.onMouseDown = [this](const win::MouseEvent&) { m_MouseButton = 1; };
    cmd_click.onMouseMove = [this](const win::MouseEvent& e) { m_MouseButton = e.button; };
    cmd_click.onMouseUp = [this](const win::MouseEvent&) { m_MouseButton = 0; };
    cmd_click.onDblClick = [this] { m_MouseButton = 1; };
    cmd_click.onClick = [this] { raise(DispidCloseWindow); };
    cmd_move.onMouseDown = [this](const win::MouseEvent&) { startDrag(); };
    Timer1.onTick() = [this] { tick(); };
    m_watch.watch(cmd_click);
    m_watch.watch(root());
}

ctl_Lumetra_Form::~ctl_Lumetra_Form() = default;

int ctl_Lumetra_Form::toPixelsX(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelX()));
}

int ctl_Lumetra_Form::toPixelsY(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelY()));
}

// ---- Properties

bool ctl_Lumetra_Form::getAutoRedraw() { return m_AutoRedraw; }

void ctl_Lumetra_Form::letAutoRedraw(bool value) try {
    KV_PROC;
    m_AutoRedraw = value;
    KV_STMT;
    notifyChanged("AutoRedraw");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.AutoRedraw(Let)")

bool ctl_Lumetra_Form::getEnabled() { return root().isEnabled(); }

void ctl_Lumetra_Form::letEnabled(bool value) try {
    KV_PROC;
    // The look stays: a disabled frame only takes no input.
    KV_STMT;
    root().setEnabled(value);
    KV_STMT;
    notifyChanged("Enabled");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.Enabled(Let)")

std::int32_t ctl_Lumetra_Form::gethwnd() { return hwnd(); }

// Caption and ReturnCaption are two names of one text, the caption label's.
std::string ctl_Lumetra_Form::getCaption() { return cmd_label.text(); }

void ctl_Lumetra_Form::letCaption(std::string value) try {
    KV_PROC;
    KV_STMT;
    cmd_label.setText(value);
    KV_STMT;
    notifyChanged("Caption");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.Caption(Let)")

com::Variant ctl_Lumetra_Form::getMoveForm() { return m_MoveForm; }

void ctl_Lumetra_Form::letMoveForm(com::Variant value) try {
    KV_PROC;
    KV_STMT;
    m_MoveForm = value.value();
    KV_STMT;
    notifyChanged("MoveForm");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.MoveForm(Let)")

bool ctl_Lumetra_Form::getDoMove() { return m_DoMove; }

void ctl_Lumetra_Form::letDoMove(bool value) try {
    KV_PROC;
    m_DoMove = value;
    KV_STMT;
    notifyChanged("DoMove");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.DoMove(Let)")

std::uint32_t ctl_Lumetra_Form::getBackColor() { return img_background.colour(); }

void ctl_Lumetra_Form::letBackColor(std::uint32_t value) try {
    KV_PROC;
    KV_STMT;
    img_background.setColour(value);
    KV_STMT;
    notifyChanged("BackColor");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.BackColor(Let)")

std::string ctl_Lumetra_Form::getReturnCaption() { return cmd_label.text(); }

void ctl_Lumetra_Form::letReturnCaption(std::string value) try {
    KV_PROC;
    KV_STMT;
    cmd_label.setText(value);
    KV_STMT;
    notifyChanged("ReturnCaption");
}
LUMETRA_RETHROW("ctl_Lumetra_Form.ReturnCaption(Let)")

// ---- Persistence: straight onto the parts, nothing reported.

void ctl_Lumetra_Form::initProperties() {
    // The caption and the background keep their design values.
    m_MoveForm = kDefaultMoveForm;
    m_DoMove = true;
}

void ctl_Lumetra_Form::loadProperties(const com::Bag& bag) try {
    KV_PROC;
    KV_STMT;
    m_AutoRedraw = bag.read("AutoRedraw", kDefaultAutoRedraw).toBool();
    KV_STMT;
    root().setEnabled(bag.read("Enabled", kDefaultEnabled).toBool());
    KV_STMT;
    cmd_label.setText(bag.read("Caption", kDefaultCaption).toText());
    KV_STMT;
    m_MoveForm = bag.read("MoveForm", kDefaultMoveForm).value();
    KV_STMT;
    m_DoMove = bag.read("DoMove", kDefaultMoveForm).toBool();
    KV_STMT;
    img_background.setColour(bag.read("BackColor", kDefaultBackColor).toUInt32());
    // Read after "Caption": a stored "ReturnCaption" wins. A description holding "Caption" alone
    // keeps it rather than falling back to the default text.
    KV_STMT;
    if (auto stored = bag.find("ReturnCaption")) cmd_label.setText(stored->toText());
}
LUMETRA_RETHROW("ctl_Lumetra_Form.UserControl_ReadProperties")

void ctl_Lumetra_Form::saveProperties(com::Bag& bag) const try {
    KV_PROC;
    KV_STMT;
    bag.write("AutoRedraw", m_AutoRedraw, kDefaultAutoRedraw);
    KV_STMT;
    bag.write("Enabled", root().isEnabled(), kDefaultEnabled);
    KV_STMT;
    bag.write("Caption", cmd_label.text(), kDefaultCaption);
    KV_STMT;
    bag.write("MoveForm", m_MoveForm, kDefaultMoveForm);
    KV_STMT;
    bag.write("DoMove", m_DoMove, kDefaultDoMove);
    KV_STMT;
    bag.write("BackColor", img_background.colour(), kDefaultBackColor);
    KV_STMT;
    bag.write("ReturnCaption", cmd_label.text(), kDefaultCaption);
}
LUMETRA_RETHROW("ctl_Lumetra_Form.UserControl_WriteProperties")

// ---- Layout, looks and dragging

void ctl_Lumetra_Form::layout() {
    const int W = root().width();
    const int H = root().height();
    const int edgeTop = toPixelsY(kEdgeTop);
    const int shift = toPixelsX(kBottomShift);

    img_background.move({l2.left() + l2.width(), m1.top() + m1.height()});
    if (H - img_background.top() >= 0) {
        img_background.setHeight(H - m1.height() - m3.height());
        kv::processEvents();
    }
    if (W - img_background.left() >= 0) {
        img_background.setWidth(W - l2.left() - l2.width() - r2.width());
        kv::processEvents();
    }
    l1.move({0, 0});
    kv::processEvents();
    m1.move({l1.width() + l1.left(), 0});
    if (W - r1.width() >= 0) {
        // Reaches under r1, which covers it.
        m1.setWidth(W - r1.width());
        kv::processEvents();
    }
    r1.move({W - r1.width(), 0});
    kv::processEvents();
    l2.move({0, edgeTop});
    if (H - l2.top() - l3.height() >= 0) {
        l2.setHeight(H - l2.top() - l3.height());
        kv::processEvents();
    }
    r2.move({W - r2.width(), edgeTop});
    if (H - l2.top() - l3.height() >= 0) {
        r2.setHeight(H - l2.top() - l3.height());
        kv::processEvents();
    }
    l3.move({0, H - l3.height()});
    m3.move({l3.width() + l3.left(), H - l3.height()});
    if (W - l3.width() - r3.width() >= 0) {
        // The bottom edge and its right corner sit one pixel further right than the other
        // right-hand parts.
        m3.setWidth(W - l3.width() - r3.width() + shift);
        kv::processEvents();
    }
    r3.move({W - r3.width() + shift, H - l3.height()});
    cmd_click.setLeft(W - cmd_click.width() - toPixelsX(kCloseRightGap));
    cmd_move.setGeometry({0, 0, cmd_move.width(), l1.height()});
    kv::processEvents();
    cmd_move.setWidth(W);
    kv::processEvents();
}

void ctl_Lumetra_Form::showSet(const Set& set, bool closeBoxToo) {
    CopyPicture(set.l1, l1);
    CopyPicture(set.m1, m1);
    if (closeBoxToo) CopyPicture(set.r1, r1);
    CopyPicture(set.l2, l2);
    CopyPicture(set.r2, r2);
    CopyPicture(set.l3, l3);
    CopyPicture(set.m3, m3);
    CopyPicture(set.r3, r3);
}

void ctl_Lumetra_Form::tick() {
    bool inside = false;
    skipOnError([&] { IsMouseOver(cmd_click, hwnd(), m_HoverRect, inside); });
    // Polls only while the close box can change without an event telling so.
    Timer1.keep(inside || m_MouseButton != 0);
    const auto hostActive = [this] {
        bool active = false;
        skipOnError([&] {
            std::int32_t host = parentHwnd();
            active = IsHostActive(host);
        });
        return active;
    };
    if (!hostActive())
        skipOnError([&] { showSet(m_inactive, true); });
    else
        skipOnError([&] { showSet(m_active, !inside); });
    if (!hostActive()) return;
    skipOnError([&] {
        if (inside && m_MouseButton != 0)
            CopyPicture(m_pressed, r1);
        else if (inside)
            CopyPicture(m_hover, r1);
        else
            CopyPicture(m_active.r1, r1);
    });
}

void ctl_Lumetra_Form::startDrag() {
    if (!m_DoMove) return;
    bool moveForm = false;
    // A null value, and one that reads as no truth value at all, moves nothing of the form.
    skipOnError([&] { moveForm = m_MoveForm.type() != com::VarType::Null && m_MoveForm.toBool(); });
    std::int32_t window = moveForm ? parentHwnd() : hwnd();
    DragHostWindow(window);
}

// ---- Type description

void ctl_Lumetra_Form::describe(com::Library& library) {
    using F = ctl_Lumetra_Form;
    using namespace control::describe;
    library.add(
        com::Interface("_ctl_Lumetra_Form", com::guid("{C04DE2DA-DE22-4668-B795-39B5220AB991}"), kDefaultInterface)
            .get<&F::getAutoRedraw>(DispidAutoRedraw, "AutoRedraw")
            .put<&F::letAutoRedraw>(DispidAutoRedraw, "AutoRedraw", newValue("AutoRedraw"))
            .get<&F::getEnabled>(DispidEnabled, "Enabled")
            .put<&F::letEnabled>(DispidEnabled, "Enabled", newValue("Enabled"))
            .get<&F::gethwnd>(Dispidhwnd, "hwnd")
            .get<&F::getCaption>(DispidCaption, "Caption", {}, com::MemberUiDefault)
            .put<&F::letCaption>(DispidCaption, "Caption", newValue("Caption"), com::MemberUiDefault)
            .get<&F::getMoveForm>(DispidMoveForm, "MoveForm")
            .put<&F::letMoveForm>(DispidMoveForm, "MoveForm", newValue("MoveForm"))
            .get<&F::getDoMove>(DispidDoMove, "DoMove")
            .put<&F::letDoMove>(DispidDoMove, "DoMove", newValue("DoMove"))
            .get<&F::getBackColor>(DispidBackColor, "BackColor")
            .put<&F::letBackColor>(DispidBackColor, "BackColor", newValue("BackColor"))
            .get<&F::getReturnCaption>(DispidReturnCaption, "ReturnCaption", {}, com::MemberHidden)
            .put<&F::letReturnCaption>(DispidReturnCaption, "ReturnCaption", newValue("ReturnCaption"),
                                       com::MemberHidden));
    library.add(
        com::Interface("__ctl_Lumetra_Form", com::guid("{BBAC7593-327E-4ED4-B01E-970C1C8CCCD6}"), kEventInterface)
            .event(DispidCloseWindow, "CloseWindow"));
    library.add(com::Class<F>("ctl_Lumetra_Form", com::guid("{228C55D5-2B48-4857-B1A0-D32BA97A1AE0}"),
                              "Lumetra.ctl_Lumetra_Form")
                    .implements("_ctl_Lumetra_Form")
                    .events("__ctl_Lumetra_Form")
                    .flags(kControlClass)
                    .toolboxBitmap(30003)
                    .miscStatus(kContainerStatus));
}

}  // namespace lumetra
