// SPDX-License-Identifier: MIT
#include "lumetra/fam_Lumetra_Framebordder/fam_Lumetra_Framebordder.h"

#include "lumetra/shared/LumetraFailure.h"

#include "base/Convert.h"
#include "platform/control/Properties.h"

namespace lumetra {
namespace {

// The same colour as the form control's background fill, given to a newly created frame.
constexpr std::uint32_t kNewBackColor = 0xD8E9EC;
// A stored frame without "BackColor" has the button face, not the new instance's colour.
constexpr std::uint32_t kStoredDefaultBackColor = win::oleColor(win::SystemColour::ButtonFace);
constexpr std::uint32_t kEnabledCaptionColor = 14445366;  // DC6B36 hex
constexpr std::uint32_t kDisabledCaptionColor = 0xC0C0C0;
// Left x of the caption text, and the start from which m_CaptionEnd is measured.
constexpr int kCaptionX = 15;

}  // namespace

// The nine lines are only named here; RedrawFrame sets all their points.
fam_Lumetra_Framebordder::fam_Lumetra_Framebordder() {
    root().setName("fam_Lumetra_Framebordder");
    m_surface.setName("surface");
    const char* names[] = {"Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Line7", "Line8", "Line9"};
    win::LinePart* lines[] = {&Line1, &Line2, &Line3, &Line4, &Line5, &Line6, &Line7, &Line8, &Line9};
    for (int i = 0; i < 9; ++i) lines[i]->setName(names[i]);

    root().resize({200, 100});
    root().setBackColor(kNewBackColor);
    m_surface.setBackColor(kNewBackColor);
    m_surface.setGeometry({0, 0, 200, 100});

    // Both handlers redraw the whole frame, since the lines and caption depend on the current
    // width and height.
    root().onShow = [this] { RedrawFrame(); };
    root().onResize = [this] { RedrawFrame(); };
}

fam_Lumetra_Framebordder::~fam_Lumetra_Framebordder() = default;

// Stored values go straight onto the window and members, reporting nothing.
const auto& fam_Lumetra_Framebordder::properties() {
    using F = fam_Lumetra_Framebordder;
    using control::property;
    using V = const com::Variant&;
    // Loading applies values to the window and fields without a redraw; loadProperties redraws
    // once after all of them.
    static const auto table = std::tuple{
        // No default: a stored frame without "Enabled" is disabled.
        property<&F::getEnabled, &F::letEnabled>(0x68030002, "Enabled", {7, 8})
            .stored(false, [](F& f, V v) { f.root().setEnabled(v.toBool()); }),
        property<&F::gethwnd>(0x68030001, "hwnd", {9}),
        property<&F::getCaption, &F::letCaption>(-518, "Caption", {10, 11})
            .flags(com::MemberUiDefault)
            .stored(kDefaultCaption, [](F& f, V v) { f.m_Caption = v.toText(); }),
        property<&F::getBackColor, &F::letBackColor>(0x68030000, "BackColor", {12, 13})
            .stored(kStoredDefaultBackColor,
                    [](F& f, V v) {
                        const std::uint32_t back = v.toUInt32();
                        f.root().setBackColor(back);
                        f.m_surface.setBackColor(back);
                    }),
        // Carried through a load and a save unchanged; the caption does not come from it.
        property<&F::getReturnCaption, &F::letReturnCaption>(0, "ReturnCaption", {14, 15})
            .flags(com::MemberHidden | com::MemberNonBrowsable)
            .stored("", [](F& f, V v) { f.m_SavedReturnCaption = v.toText(); })
            .savedAs([](const F& f) { return com::Variant(f.m_SavedReturnCaption); }),
    };
    return table;
}

bool fam_Lumetra_Framebordder::getEnabled() const { return root().isEnabled(); }

// Redraws so RedrawFrame can switch the caption colour.
void fam_Lumetra_Framebordder::letEnabled(bool value) {
    // Every control inside is a child of the frame's window, so none of them takes input either.
    root().setEnabled(value);
    notifyChanged("Enabled");
    RedrawFrame();
}

std::int32_t fam_Lumetra_Framebordder::gethwnd() const { return hwnd(); }

std::string fam_Lumetra_Framebordder::getCaption() const { return m_Caption; }

void fam_Lumetra_Framebordder::letCaption(std::string value) {
    m_Caption = std::move(value);
    notifyChanged("Caption");
    RedrawFrame();
}

std::uint32_t fam_Lumetra_Framebordder::getBackColor() const { return root().backColor(); }

void fam_Lumetra_Framebordder::letBackColor(std::uint32_t value) {
    root().setBackColor(value);
    m_surface.setBackColor(value);
    notifyChanged("BackColor");
    RedrawFrame();
}

std::string fam_Lumetra_Framebordder::getReturnCaption() const { return m_Caption; }

// Changes the shown caption only; m_SavedReturnCaption is untouched, so a later save writes the
// loaded ReturnCaption, not this value.
void fam_Lumetra_Framebordder::letReturnCaption(std::string value) {
    m_Caption = std::move(value);
    notifyChanged("ReturnCaption");
    RedrawFrame();
}

// Clears the carried value so a new frame saves an empty ReturnCaption.
void fam_Lumetra_Framebordder::initProperties() {
    m_Caption = kDefaultCaption;
    m_SavedReturnCaption.clear();
}

void fam_Lumetra_Framebordder::loadProperties(const com::Bag& bag) try {
    control::loadStored(*this, bag, properties());
    RedrawFrame();
}
LUMETRA_RETHROW("fam_Lumetra_Framebordder.UserControl_ReadProperties")

void fam_Lumetra_Framebordder::saveProperties(com::Bag& bag) const try {
    control::saveStored(*this, bag, properties());
}
LUMETRA_RETHROW("fam_Lumetra_Framebordder.UserControl_WriteProperties")

void fam_Lumetra_Framebordder::RedrawFrame() {
    // The caption colour is recomputed only when the enabled state differs from the one last seen.
    const bool enabled = root().isEnabled();
    if (enabled != m_LastEnabled) {
        m_LastEnabled = enabled;
        m_CaptionColor = enabled ? kEnabledCaptionColor : kDisabledCaptionColor;
    }
    const int W = root().width();
    const int H = root().height();
    m_surface.setGeometry({0, 0, W, H});
    m_surface.clear();
    // Example: a text 60 pixels wide gives 15 + 60 + 2 = 77, where Line5, the rest of the top
    // edge, begins.
    m_CaptionEnd = static_cast<std::int32_t>(kv::roundHalfEven(kCaptionX + m_surface.textWidth(m_Caption) + 2));
    // A frame without an area yet has nothing to print on.
    if (W > 0 && H > 0) m_surface.print(m_Caption, {kCaptionX, 0}, m_CaptionColor);

    // Each line from the ones placed before it: a rectangle inset 2 left, 7 top, 3 right and
    // bottom, corners cut by 3-pixel diagonals, the top edge broken for the caption.
    Line1.setPoints({5, 7}, {13, 7});
    // For 200 x 100: Line2 runs (2,10)-(2,94), Line3 (5,97)-(194,97), Line4 (197,10)-(197,94),
    // Line5 (77,7)-(194,7); Line6 to Line9 join their ends diagonally.
    Line2.setPoints({2, 10}, {2, H - 6});
    const int bottom = Line2.to().y + 3;
    Line3.setPoints({Line2.to().x + 3, bottom}, {W - 6, bottom});
    const int right = Line3.to().x + 3;
    Line4.setPoints({right, Line2.from().y}, {right, Line2.to().y});
    Line5.setPoints({m_CaptionEnd, Line1.from().y}, {Line4.from().x - 3, Line1.to().y});
    Line6.setPoints(Line1.from(), Line2.from());
    Line7.setPoints(Line2.to(), Line3.from());
    Line8.setPoints(Line3.to(), Line4.to());
    Line9.setPoints(Line4.from(), Line5.to());
}

// The event interface is registered without any events.
void fam_Lumetra_Framebordder::describe(com::Library& library) {
    using F = fam_Lumetra_Framebordder;
    using namespace control::describe;
    library.add(control::propertyInterface("_fam_Lumetra_Framebordder",
                                           com::guid("{C103C49D-D538-4607-AAB3-8CCB4B949195}"), properties()));
    library.add(com::Interface("__fam_Lumetra_Framebordder", com::guid("{E1164274-ED4D-42DC-97EC-66BB758E992A}"),
                               kEventInterface));
    library.add(com::Class<F>("fam_Lumetra_Framebordder", com::guid("{2280E1A7-83BE-4565-A782-0C02C0399618}"),
                              "Lumetra.fam_Lumetra_Framebordder")
                    .implements("_fam_Lumetra_Framebordder")
                    .events("__fam_Lumetra_Framebordder")
                    .flags(kControlClass)
                    .toolboxBitmap(30001)
                    .miscStatus(kContainerStatus));
}

}  // namespace lumetra
