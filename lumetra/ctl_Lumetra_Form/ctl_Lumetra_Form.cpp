// SPDX-License-Identifier: MIT
#include "lumetra/ctl_Lumetra_Form/ctl_Lumetra_Form.h"

#include "lumetra/mod_ActiveWindow.h"
#include "lumetra/mod_MoveWindows.h"
#include "lumetra/shared/LumetraFailure.h"

#include "base/Convert.h"
#include "base/EventPump.h"
#include "platform/control/Properties.h"

namespace lumetra {
namespace {

// Owner name under which storedPicture looks up every bitmap below; the slot names built in the
// constructor are looked up under it.
constexpr const char* kOwner = "ctl_Lumetra_Form";

// Places in twips.
constexpr double kEdgeTop = 300;
// At 15 twips per pixel this is 200 / 15 = 13.33, rounded to a 13-pixel square for the close-box
// hit area.
constexpr double kCloseSize = 200;
constexpr double kCloseRightGap = 75;
constexpr double kCloseTop = 60;
constexpr double kCaptionLeft = 75;
constexpr double kCaptionTop = 60;
// One pixel at 15 twips per pixel: the amount the bottom middle piece and r3 are pushed right in
// layout.
constexpr double kBottomShift = 15;

constexpr bool kDefaultAutoRedraw = false;
constexpr bool kDefaultEnabled = true;
constexpr const char* kDefaultCaption = "Form1";
constexpr std::int16_t kDefaultMoveForm = 1;
constexpr bool kDefaultDoMove = true;
// Decimal for 0xD8E9EC, the same colour img_background starts with, so a stored form without
// "BackColor" keeps the initial fill.
constexpr std::uint32_t kDefaultBackColor = 14215660;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Event id raised by a close-box click and registered under the name CloseWindow in describe.
constexpr com::Dispid DispidCloseWindow = 1;

}  // namespace

// The pictures are fetched before any slot is sized, because fit takes each slot's size from its
// picture.
ctl_Lumetra_Form::ctl_Lumetra_Form() {
    const auto set = [](char prefix) {
        const auto pic = [prefix](const char* slot) { return storedPicture(kOwner, std::string(1, prefix) + slot); };
        return Set{pic("l1"), pic("m1"), pic("r1"), pic("l2"), pic("r2"), pic("l3"), pic("m3"), pic("r3")};
    };
    // set('a') builds names by prefixing the slot name, e.g. 'a' + "l1" gives "al1"; set('d')
    // gives "dl1" and so on.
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
    // r3 starts with its own "r3" picture rather than m_active.r3; the first showSet, from onShow
    // or the watch, puts the set's r3 there.
    fit(r3, storedPicture(kOwner, "r3"));

    cmd_label.setForeColor(kWhite);
    cmd_label.setFont({"MS Sans Serif", 8.25, win::FontWeight::Bold});
    cmd_label.setAutoSize(true);
    cmd_label.setText(kDefaultCaption);
    cmd_label.move({toPixelsX(kCaptionLeft), toPixelsY(kCaptionTop)});
    // Only the top, width and height are fixed here; layout sets the left edge once the control's
    // width is known.
    cmd_click.setGeometry({0, toPixelsY(kCloseTop), toPixelsX(kCloseSize), toPixelsY(kCloseSize)});
    root().resize({320, 240});

    root().onResize = [this] { layout(); };
    // Arms the poll and ticks at once, so the active or inactive look is shown without waiting for
    // a timer interval.
    root().onShow = [this] {
        Timer1.arm();
        tick();
    };

    // m_MouseButton is 1 on a press or double click, follows e.button while the cursor moves, and
    // is 0 after release; tick reads it to choose the pressed picture and to keep polling.
    cmd_click.onMouseDown = [this](const win::MouseEvent&) { m_MouseButton = 1; };
    cmd_click.onMouseMove = [this](const win::MouseEvent& e) { m_MouseButton = e.button; };
    cmd_click.onMouseUp = [this](const win::MouseEvent&) { m_MouseButton = 0; };
    cmd_click.onDblClick = [this](const win::MouseEvent&) { m_MouseButton = 1; };
    cmd_click.onClick = [this] { raise(DispidCloseWindow); };
    // Any press on the caption overlay starts a drag; startDrag decides whether anything moves and
    // which window.
    cmd_move.onMouseDown = [this](const win::MouseEvent&) { startDrag(); };
    Timer1.onTick() = [this] { tick(); };
    // Events on the close box or the control re-arm Timer1 and tick at once, through the lambda
    // m_watch was built with.
    m_watch.watch(cmd_click);
    m_watch.watch(root());
}

ctl_Lumetra_Form::~ctl_Lumetra_Form() = default;

// Rounds half to even. Example at 15 twips per pixel: kCaptionLeft 75 gives 5, kCloseSize 200
// gives 13.
int ctl_Lumetra_Form::toPixelsX(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelX()));
}

int ctl_Lumetra_Form::toPixelsY(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelY()));
}

// Stored values go straight onto the parts, reporting nothing.
const auto& ctl_Lumetra_Form::properties() {
    using F = ctl_Lumetra_Form;
    using control::property;
    using V = const com::Variant&;
    // Built once, on the first call. Loading walks the entries in this order, which is why
    // ReturnCaption, placed last, overrides Caption.
    static const auto table = std::tuple{
        property<&F::getAutoRedraw, &F::letAutoRedraw>(0x68030003, "AutoRedraw", {7, 8})
            .stored(kDefaultAutoRedraw, [](F& f, V v) { f.m_AutoRedraw = v.toBool(); }),
        property<&F::getEnabled, &F::letEnabled>(-514, "Enabled", {9, 10})
            .stored(kDefaultEnabled, [](F& f, V v) { f.root().setEnabled(v.toBool()); }),
        property<&F::gethwnd>(-515, "hwnd", {11}),
        property<&F::getCaption, &F::letCaption>(-518, "Caption", {12, 13})
            .flags(com::MemberUiDefault)
            .stored(kDefaultCaption, [](F& f, V v) { f.cmd_label.setText(v.toText()); }),
        property<&F::getMoveForm, &F::letMoveForm>(0x68030002, "MoveForm", {14, 15})
            .stored(kDefaultMoveForm, [](F& f, V v) { f.m_MoveForm = v.value(); }),
        property<&F::getDoMove, &F::letDoMove>(0x68030001, "DoMove", {16, 17})
            .stored(kDefaultDoMove, [](F& f, V v) { f.m_DoMove = v.toBool(); }),
        property<&F::getBackColor, &F::letBackColor>(0x68030000, "BackColor", {18, 19})
            .stored(kDefaultBackColor, [](F& f, V v) { f.img_background.setColour(v.toUInt32()); }),
        // Loaded after "Caption": a stored "ReturnCaption" wins. A description holding "Caption"
        // alone keeps it rather than falling back to the default text.
        property<&F::getReturnCaption, &F::letReturnCaption>(0, "ReturnCaption", {20, 21})
            .flags(com::MemberHidden)
            .stored(kDefaultCaption, [](F& f, V v) { f.cmd_label.setText(v.toText()); })
            .onlyWhenPresent(),
    };
    return table;
}

bool ctl_Lumetra_Form::getAutoRedraw() const { return m_AutoRedraw; }

void ctl_Lumetra_Form::letAutoRedraw(bool value) {
    m_AutoRedraw = value;
    notifyChanged("AutoRedraw");
}

// Enabled has no field of its own: it reads and writes the root window's state directly.
bool ctl_Lumetra_Form::getEnabled() const { return root().isEnabled(); }

void ctl_Lumetra_Form::letEnabled(bool value) {
    // The look stays: a disabled frame only takes no input.
    root().setEnabled(value);
    notifyChanged("Enabled");
}

std::int32_t ctl_Lumetra_Form::gethwnd() const { return hwnd(); }

// Caption and ReturnCaption are two names of one text, the caption label's.
std::string ctl_Lumetra_Form::getCaption() const { return cmd_label.text(); }

void ctl_Lumetra_Form::letCaption(std::string value) {
    cmd_label.setText(value);
    notifyChanged("Caption");
}

com::Variant ctl_Lumetra_Form::getMoveForm() const { return m_MoveForm; }

// The variant is kept unconverted; startDrag only interprets it when a drag starts.
void ctl_Lumetra_Form::letMoveForm(com::Variant value) {
    m_MoveForm = value.value();
    notifyChanged("MoveForm");
}

bool ctl_Lumetra_Form::getDoMove() const { return m_DoMove; }

void ctl_Lumetra_Form::letDoMove(bool value) {
    m_DoMove = value;
    notifyChanged("DoMove");
}

std::uint32_t ctl_Lumetra_Form::getBackColor() const { return img_background.colour(); }

void ctl_Lumetra_Form::letBackColor(std::uint32_t value) {
    img_background.setColour(value);
    notifyChanged("BackColor");
}

std::string ctl_Lumetra_Form::getReturnCaption() const { return cmd_label.text(); }

void ctl_Lumetra_Form::letReturnCaption(std::string value) {
    cmd_label.setText(value);
    notifyChanged("ReturnCaption");
}

// Only the move settings are reset; AutoRedraw is left as the member initialiser set it.
void ctl_Lumetra_Form::initProperties() {
    // The caption and the background keep their design values.
    m_MoveForm = kDefaultMoveForm;
    m_DoMove = kDefaultDoMove;
}

// Any failure during the stored load is rethrown tagged with this routine's name.
void ctl_Lumetra_Form::loadProperties(const com::Bag& bag) try { control::loadStored(*this, bag, properties()); }
LUMETRA_RETHROW("ctl_Lumetra_Form.UserControl_ReadProperties")

void ctl_Lumetra_Form::saveProperties(com::Bag& bag) const try { control::saveStored(*this, bag, properties()); }
LUMETRA_RETHROW("ctl_Lumetra_Form.UserControl_WriteProperties")

void ctl_Lumetra_Form::layout() {
    const int W = root().width();
    const int H = root().height();
    // 300 twips is 20 pixels at 15 per pixel, the caption bar's height, so the side edges start
    // just below it.
    const int edgeTop = toPixelsY(kEdgeTop);
    const int shift = toPixelsX(kBottomShift);

    // The fill starts right of the left edge and below the caption bar; each size is set only when
    // the result would not be negative.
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
    // With the numbers above, x 302 is r1's left edge 274 plus 28, where the close button is drawn
    // inside the right caption piece.
    cmd_click.setLeft(W - cmd_click.width() - toPixelsX(kCloseRightGap));
    // cmd_move covers the whole caption bar; cmd_click is stacked above it, so presses on the
    // close box reach cmd_click instead.
    cmd_move.setGeometry({0, 0, cmd_move.width(), l1.height()});
    kv::processEvents();
    cmd_move.setWidth(W);
    kv::processEvents();
}

// With closeBoxToo false r1 is left alone, so tick writes it just once, with the hover or pressed
// picture.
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
    // An error from the hover probe leaves inside false, so the close box shows its normal
    // picture.
    skipOnError([&] { IsMouseOver(cmd_click, hwnd(), m_HoverRect, inside); });
    // Polls only while the close box can change without an event telling so.
    Timer1.keep(inside || m_MouseButton != 0);
    // Each call asks the host again; an error counts as inactive.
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
    // An inactive frame keeps m_inactive's dimmed close box; hover and pressed apply only when
    // active.
    if (!hostActive()) return;
    skipOnError([&] {
        // Pressed needs both the cursor over the box and a button down; a button held off the box
        // shows the normal picture.
        if (inside && m_MouseButton != 0)
            CopyPicture(m_pressed, r1);
        else if (inside)
            CopyPicture(m_hover, r1);
        else
            CopyPicture(m_active.r1, r1);
    });
}

void ctl_Lumetra_Form::startDrag() {
    // DoMove false disables dragging entirely. With the default MoveForm of 1 the host form is
    // dragged; a false MoveForm drags only the control's own window.
    if (!m_DoMove) return;
    bool moveForm = false;
    // A null value, and one that reads as no truth value at all, moves nothing of the form.
    skipOnError([&] { moveForm = m_MoveForm.type() != com::VarType::Null && m_MoveForm.toBool(); });
    std::int32_t window = moveForm ? parentHwnd() : hwnd();
    DragHostWindow(window);
}

// Registers the property interface from the same table, an event interface with CloseWindow, and
// the class that ties them together.
void ctl_Lumetra_Form::describe(com::Library& library) {
    using F = ctl_Lumetra_Form;
    using namespace control::describe;
    library.add(control::propertyInterface("_ctl_Lumetra_Form", com::guid("{C04DE2DA-DE22-4668-B795-39B5220AB991}"),
                                           properties()));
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
