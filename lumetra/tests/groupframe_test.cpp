// SPDX-License-Identifier: MIT
// The group frame hosted on a form by its program id: its outline of nine lines with the caption
// in the gap of the top edge, its colours, disabling and persistence quirks.

#include "lumetra/tests/LumetraTest.h"

#include <QFontMetricsF>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace lumetratest;
using wintest::rgbAt;

// kLine is the outline colour and kBack the fixture's BackColor 14215660. That value is 0xD8E9EC,
// and with the low byte as red it gives 236,233,216. Both are compared as rgbAt's text form.
constexpr const char* kLine = "192,192,192";
constexpr const char* kBack = "236,233,216";

// Builds a frame of 3000 by 1500 twips, which is 200 by 100 pixels, with a button placed inside it
// through Container.
std::string frame(const std::string& properties) {
    return "[control fraTest]\nClass = \"Lumetra.fam_Lumetra_Framebordder\"\nLeft = 300\nTop = 300\nWidth = "
           "3000\nHeight = 1500\n\n"
           "[properties fraTest]\n" +
           properties +
           "\n[control cmdInside]\nClass = \"Lumetra.cmd_Lumetra_Button\"\nContainer = \"fraTest\"\nLeft = 300\nTop = "
           "450\n"
           "Width = 1200\nHeight = 315\n";
}

struct GroupFrameTest : ::testing::Test {
    std::unique_ptr<win::Form> form =
        showForm(frame("Enabled = True\nCaption = \" Options \"\nBackColor = uint32 14215660\n"));
    EventLog log{*form};
    com::Dispatch fra = form->control("fraTest");
    QWidget* window = windowOf(*form, "fraTest");

    // Grabs the frame's window as it is drawn now.
    QImage image() { return grab(window); }
    // Where the top edge resumes right of the caption, from the printed width in the frame's font.
    int captionEnd(const std::string& caption) {
        const double width = QFontMetricsF(window->font()).horizontalAdvance(QString::fromStdString(caption));
        return int(std::nearbyint(15 + width + 2));
    }
    // Scans rows 0 to 13 from x = 15 up to six pixels short of the right side, the caption band
    // without the side edges.
    bool hasColour(QRgb colour) {
        const QImage shot = image();
        for (int y = 0; y < 14; ++y)
            for (int x = 15; x < shot.width() - 6; ++x)
                if (shot.pixel(x, y) == colour) return true;
        return false;
    }
};

TEST_F(GroupFrameTest, OutlineOfNineLinesWithTheCaptionGap) {
    ASSERT_EQ(window->size(), QSize(200, 100));
    const QImage shot = image();
    const int end = captionEnd(" Options ");
    struct Case {
        QPoint at;
        bool line;
    };
    // The top edge runs at y = 7 from x = 5 to 13, breaks from x = 14 to end - 1, and resumes from
    // end to x = 194. The left and right edges are at x = 2 and x = 197 for y 10 to 94, and the
    // bottom edge is at y = 97. Corner pixels such as (4, 8) and (3, 9) are steps of the rounded
    // corners. Points just outside and just inside must stay clear.
    const Case cases[] = {
        {{5, 7}, true},     {{13, 7}, true},    {{14, 7}, false},   {{end - 1, 7}, false}, {{end, 7}, true},
        {{194, 7}, true},   {{195, 7}, false},  {{2, 10}, true},    {{2, 94}, true},       {{2, 95}, false},
        {{5, 97}, true},    {{194, 97}, true},  {{197, 10}, true},  {{197, 94}, true},     {{4, 8}, true},
        {{3, 9}, true},     {{3, 95}, true},    {{195, 96}, true},  {{196, 9}, true},      {{1, 50}, false},
        {{198, 50}, false}, {{100, 98}, false}, {{100, 96}, false}, {{100, 6}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rgbAt(shot, c.at.x(), c.at.y()) == kLine, c.line)
            << c.at.x() << "," << c.at.y() << " " << rgbAt(shot, c.at.x(), c.at.y());
    // The gap is 4 pixels wider than the printed caption with its blanks.
    EXPECT_EQ(end - 13, int(std::nearbyint(QFontMetricsF(window->font()).horizontalAdvance(" Options "))) + 4);
}

TEST_F(GroupFrameTest, EmptyCaptionLeavesAFourPixelGap) {
    // An empty caption gives captionEnd = 15 + 0 + 2 = 17, so x = 14 to 16 show the back colour
    // and the line resumes at 17.
    fra.put("Caption", "");
    const QImage shot = image();
    EXPECT_EQ(rgbAt(shot, 13, 7), kLine);
    for (int x = 14; x < 17; ++x) EXPECT_EQ(rgbAt(shot, x, 7), kBack) << x;
    EXPECT_EQ(rgbAt(shot, 17, 7), kLine);
}

TEST_F(GroupFrameTest, CaptionColourFollowsEnabledAndInputIsBlocked) {
    // The enabled caption is printed in this blue. Disabled, it turns to the outline grey.
    const QRgb blue = qRgb(54, 107, 220);
    EXPECT_TRUE(hasColour(blue));
    QWidget* inside = windowOf(*form, "cmdInside");
    const QPoint button = inForm(*form, inside, QPoint(30, 10));

    // Disabling the frame must turn its caption grey and block the click on the button inside,
    // while the button's own Enabled stays true.
    fra.put("Enabled", false);
    EXPECT_FALSE(fra.get("Enabled").toBool());
    EXPECT_FALSE(hasColour(blue));
    EXPECT_TRUE(hasColour(qRgb(192, 192, 192)));
    log.clear();
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, button);
    EXPECT_EQ(log.count("cmdInside.Click"), 0);
    // The control inside keeps its own look and property.
    EXPECT_TRUE(form->control("cmdInside").get("Enabled").toBool());

    // Enabling again restores the blue caption, and the same click now reaches the button.
    fra.put("Enabled", true);
    EXPECT_TRUE(hasColour(blue));
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, button);
    EXPECT_EQ(log.count("cmdInside.Click"), 1);
}

// Writing either property changes both, yet log.changes records only the name written, in the
// order ReturnCaption then Caption.
TEST_F(GroupFrameTest, CaptionAndReturnCaptionAreOneText) {
    fra.put("ReturnCaption", " Program ");
    EXPECT_EQ(fra.get("Caption").toText(), " Program ");
    fra.put("Caption", " Connect ");
    EXPECT_EQ(fra.get("ReturnCaption").toText(), " Connect ");
    EXPECT_EQ(log.changes, (std::vector<std::string>{"fraTest.ReturnCaption", "fraTest.Caption"}));
    // The gap follows the new caption.
    EXPECT_EQ(rgbAt(image(), captionEnd(" Connect "), 7), kLine);
}

TEST_F(GroupFrameTest, OutlineFollowsAResize) {
    // At 120 by 60 the edges move with the size: right at 120 - 3 = 117, bottom at 60 - 3 = 57,
    // and the left edge ends at 60 - 6 = 54, as at 200 by 100.
    window->resize(120, 60);
    QApplication::processEvents();
    const QImage shot = image();
    EXPECT_EQ(rgbAt(shot, 117, 30), kLine);
    EXPECT_EQ(rgbAt(shot, 60, 57), kLine);
    EXPECT_EQ(rgbAt(shot, 2, 54), kLine);
    EXPECT_EQ(rgbAt(shot, 2, 55), kBack);
    // Printed again at (15, 0).
    EXPECT_TRUE(hasColour(qRgb(54, 107, 220)));
}

TEST_F(GroupFrameTest, NoRepaintAtRest) {
    QTest::qWait(100);
    // Counts paints over the frame's widget tree after a 100 ms settle. None may come during a
    // whole second at rest.
    TreePaints paints(window);
    QTest::qWait(1000);
    EXPECT_EQ(paints.count(), 0);
}

TEST(GroupFramePersistence, StoredQuirks) {
    // No "Enabled": disabled. No "BackColor": the button face. "ReturnCaption" is carried, not shown.
    auto form = showForm(frame("Caption = \" Progress \"\nReturnCaption = \"kept\"\n"));
    com::Dispatch fra = form->control("fraTest");
    EXPECT_FALSE(fra.get("Enabled").toBool());
    EXPECT_EQ(fra.get("BackColor").toUInt32(), win::oleColor(win::SystemColour::ButtonFace));
    EXPECT_EQ(fra.get("Caption").toText(), " Progress ");
    EXPECT_EQ(fra.get("ReturnCaption").toText(), " Progress ");
    EXPECT_FALSE(form->dirty());
    const std::string saved = form->toText();
    EXPECT_NE(saved.find("[properties fraTest]\nCaption = \" Progress \"\nReturnCaption = \"kept\"\n"),
              std::string::npos)
        << saved;

    // A frame that was never redrawn while enabled has a grey caption.
    auto fresh =
        showForm("[control fraNew]\nClass = \"Lumetra.fam_Lumetra_Framebordder\"\nWidth = 3000\nHeight = 1500\n");
    com::Dispatch neu = fresh->control("fraNew");
    EXPECT_TRUE(neu.get("Enabled").toBool());
    EXPECT_EQ(neu.get("Caption").toText(), "Eigenschaften");
    EXPECT_EQ(neu.get("BackColor").toUInt32(), 0xD8E9ECu);
}

}  // namespace
