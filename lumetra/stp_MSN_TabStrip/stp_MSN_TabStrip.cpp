// SPDX-License-Identifier: MIT
#include "lumetra/stp_MSN_TabStrip/stp_MSN_TabStrip.h"

#include "base/Convert.h"

namespace lumetra {
namespace {

// Owner name under which the tab pictures are looked up in the stored bitmaps.
constexpr const char* kOwner = "stp_MSN_TabStrip";
// Same value as the fill of Shape1 and Shape3, so the description label and the first caption
// blend into their band.
constexpr std::uint32_t kBand = 0xD1C8AB;
constexpr std::uint32_t kBackground = 0xD8E9EC;

// Places in twips.
constexpr double kWidth = 6735;
// The bottom band ends at 4320 + 375 = 4695 twips, the height layout() enforces.
constexpr double kBottomBandTop = 4320;
constexpr double kBottomBandHeight = 375;
// At 15 twips per pixel this is the one pixel by which the tab not selected sits lower.
constexpr double kSelectedShift = 15;

}  // namespace

stp_MSN_TabStrip::stp_MSN_TabStrip() {
    // Both pictures come from the shared cache and must be present before the CopyPicture calls
    // below.
    img_off = storedPicture(kOwner, "img_off");
    img_on = storedPicture(kOwner, "img_on");

    // Each part gets its name here; the test helpers find parts by these names.
    root().setName("stp_MSN_TabStrip");
    img_caption1.setName("img_caption1");
    img_caption2.setName("img_caption2");
    lbl_caption1.setName("lbl_caption1");
    lbl_caption2.setName("lbl_caption2");
    Label3.setName("Label3");
    Shape1.setName("Shape1");
    Shape2.setName("Shape2");
    Shape3.setName("Shape3");

    root().setBackColor(kBackground);
    const auto place = [this](win::Part& part, double left, double top, double width, double height) {
        // All four values are converted separately; example at 15 twips per pixel: the width 6735
        // becomes 449 pixels.
        part.setGeometry({toPixelsX(left), toPixelsY(top), toPixelsX(width), toPixelsY(height)});
    };
    place(Shape1, 0, 480, kWidth, 615);
    place(Shape2, 0, 1080, kWidth, 3255);
    place(Shape3, 0, kBottomBandTop, kWidth, kBottomBandHeight);
    place(Label3, 120, 600, 6495, 375);
    Label3.setBackground(win::Label::Background::Opaque, kBand);
    Label3.setText("Beschreibung des Threads");

    // Both captions are bold and size themselves to their text.
    for (win::Label* caption : {&lbl_caption1, &lbl_caption2}) {
        caption->setFont({"MS Sans Serif", 8.25, win::FontWeight::Bold});
        caption->setAutoSize(true);
    }
    // Only the first caption gets the opaque band background; the second keeps its default.
    lbl_caption1.setBackground(win::Label::Background::Opaque, kBand);
    lbl_caption1.setText("Caption1");
    lbl_caption1.move({toPixelsX(1080), toPixelsY(165)});
    lbl_caption2.setText("Caption2");
    lbl_caption2.move({toPixelsX(3600), toPixelsY(165)});

    // At 15 twips per pixel the first picture sits at x 16 and the second at x 176.
    img_caption1.move({toPixelsX(240), 0});
    img_caption2.move({toPixelsX(2640), 0});
    // The initial looks match m_front starting at the first tab.
    CopyPicture(img_on, img_caption1);
    CopyPicture(img_off, img_caption2);

    // A caption's click is its picture's click.
    img_caption1.onClick = [this] { select(Tab::First); };
    // The label sits above its picture, so it needs its own handler to select the same tab.
    lbl_caption1.onClick = [this] { select(Tab::First); };
    img_caption2.onClick = [this] { select(Tab::Second); };
    lbl_caption2.onClick = [this] { select(Tab::Second); };

    // Any resize by the host is undone by layout(), which restores the fixed size.
    root().onResize = [this] { layout(); };
    layout();
}

stp_MSN_TabStrip::~stp_MSN_TabStrip() = default;

int stp_MSN_TabStrip::toPixelsX(double twips) const {
    // Rounds half to even: 337.5 twips at 15 per pixel gives 22.5, which becomes 22.
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelX()));
}

int stp_MSN_TabStrip::toPixelsY(double twips) const {
    return static_cast<int>(kv::roundHalfEven(twips / twipsPerPixelY()));
}

void stp_MSN_TabStrip::select(Tab tab) {
    const bool first = tab == Tab::First;
    // Pictures and tops are set again even when the tab is already in front; CopyPicture skips a
    // picture that is already shown.
    copyPictureYielding(first ? img_on : img_off, img_caption1);
    copyPictureYielding(first ? img_off : img_on, img_caption2);
    // The selected tab goes to top 0 and the other moves down by the shift.
    const int shift = toPixelsY(kSelectedShift);
    img_caption1.setTop(first ? 0 : shift);
    img_caption2.setTop(first ? shift : 0);
    // Already in front: raising again would only repaint the same picture.
    if (m_front == tab) return;
    // Raising the picture first and then its label keeps the label above the picture.
    m_front = tab;
    (first ? img_caption1 : img_caption2).raise();
    (first ? lbl_caption1 : lbl_caption2).raise();
}

void stp_MSN_TabStrip::layout() {
    // Always 6735 x 4695 twips, whatever size the host gives.
    root().setHeight(toPixelsY(kBottomBandTop + kBottomBandHeight));
    // Width and height come only from the constants, so any size given by the host is ignored.
    root().setWidth(toPixelsX(kWidth));
}

void stp_MSN_TabStrip::describe(com::Library& library) {
    using namespace control::describe;
    // Registers the default and event interfaces before the class that names them.
    library.add(
        com::Interface("_stp_MSN_TabStrip", com::guid("{98BD1D36-65B4-4EA9-837B-99F74A34E4FC}"), kDefaultInterface));
    library.add(
        com::Interface("__stp_MSN_TabStrip", com::guid("{1B4F2869-B7BB-4FC0-9330-59428F4E5E77}"), kEventInterface));
    library.add(com::Class<stp_MSN_TabStrip>("stp_MSN_TabStrip", com::guid("{0E624BB6-D643-4BDA-A65D-6843A1945164}"),
                                             "Lumetra.stp_MSN_TabStrip")
                    .implements("_stp_MSN_TabStrip")
                    .events("__stp_MSN_TabStrip")
                    .flags(kControlClass)
                    .toolboxBitmap(30004)
                    .miscStatus(kControlStatus));
}

}  // namespace lumetra
