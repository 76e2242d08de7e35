// SPDX-License-Identifier: MIT
// `gallery --screenshot` end to end: the PNG it writes shows the looks where the gallery puts
// the controls.

#include "tools/gallery/Gallery.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Reads the pixel at (x, y) relative to a place and returns it as "r,g,b", so a failed comparison
// prints a readable colour; the place {0, 0, 0, 0} turns the offsets into window pixels.
std::string rgbAt(const QImage& image, const gallery::Place& place, int x, int y) {
    const QRgb p = image.pixel(place.x + x, place.y + y);
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p));
}

class Screenshot : public ::testing::Test {
protected:
    // Runs the gallery binary once per test process and loads its PNG; every test in the suite
    // reads this one shared image.
    static void SetUpTestSuite() {
        // CTest runs each case in a process of its own, several at once: each takes its own file.
        const std::string path = std::string(SCREENSHOT_PATH) + "." + std::to_string(::getpid()) + ".png";
        // Any leftover file from an earlier run is removed first, so a gallery that writes nothing
        // cannot leave an old image behind to be read.
        std::remove(path.c_str());
        const std::string command = std::string(GALLERY_PATH) + " --screenshot " + path;
        // The gallery must exit with status 0; on failure the command is printed.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The image is loaded into memory here, which is why the file can be deleted right after.
        image = new QImage(QString::fromStdString(path));
        std::remove(path.c_str());
    }
    static void TearDownTestSuite() {
        // Frees the image that SetUpTestSuite allocated.
        delete image;
        image = nullptr;
    }
    static QImage* image;
};
QImage* Screenshot::image = nullptr;

TEST_F(Screenshot, IsTheWholeWindow) {
    ASSERT_FALSE(image->isNull());
    EXPECT_EQ(image->width(), gallery::kWidth);
    EXPECT_EQ(image->height(), gallery::kHeight);
    // Offset (5, 5) of the window lies outside every control, on the form's background.
    EXPECT_EQ(rgbAt(*image, {0, 0, 0, 0}, 5, 5), "236,233,216");
}

// The hovered and pressed looks come from the live captures that screenshot pastes in. Rows 0 and
// 20 are the top and bottom edges of the 21-pixel-high buttons, and columns 0 and width - 1 at row
// 10 are their sides.
TEST_F(Screenshot, ButtonLooks) {
    using namespace gallery;
    struct Case {
        const char* look;
        Place place;
        const char* outline;
        const char* row1;
        const char* sideColumn;  // x 1, y 3: where the rims run down the sides
    };
    const Case cases[] = {
        {"normal", kButtonNormal, "0,60,116", "255,255,255", "253,253,252"},
        {"hovered", kButtonHovered, "0,60,116", "255,240,207", "254,223,154"},
        {"pressed", kButtonPressed, "0,60,116", "209,204,193", "229,228,221"},
        {"focused", kButtonFocused, "0,60,116", "206,231,255", "186,211,245"},
        {"disabled", kButtonDisabled, "201,199,186", "245,244,234", "245,244,234"},
    };
    ASSERT_FALSE(image->isNull());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.look);
        EXPECT_EQ(rgbAt(*image, c.place, c.place.width / 2, 0), c.outline);
        EXPECT_EQ(rgbAt(*image, c.place, c.place.width / 2, 20), c.outline);
        EXPECT_EQ(rgbAt(*image, c.place, 0, 10), c.outline);
        EXPECT_EQ(rgbAt(*image, c.place, c.place.width - 1, 10), c.outline);
        EXPECT_EQ(rgbAt(*image, c.place, c.place.width / 2, 1), c.row1);
        EXPECT_EQ(rgbAt(*image, c.place, 1, 3), c.sideColumn);
    }
}

TEST_F(Screenshot, TextBoxLooks) {
    using namespace gallery;
    ASSERT_FALSE(image->isNull());
    // The three enabled boxes share one outline colour, checked on the left side, at (100, 0) on
    // the top edge and on the right side; (1, 10) and (width - 10, 10) fall inside the white
    // field.
    for (const Place& enabled : {kTextEnabled, kTextPassword, kTextLocked}) {
        EXPECT_EQ(rgbAt(*image, enabled, 0, 10), "127,157,185");
        EXPECT_EQ(rgbAt(*image, enabled, 100, 0), "127,157,185");
        EXPECT_EQ(rgbAt(*image, enabled, enabled.width - 1, 10), "127,157,185");
        EXPECT_EQ(rgbAt(*image, enabled, 1, 10), "255,255,255");
        EXPECT_EQ(rgbAt(*image, enabled, enabled.width - 10, 10), "255,255,255");
    }
    // The disabled box is checked only at its left outline and inside its field, both in its own
    // greyer colours.
    EXPECT_EQ(rgbAt(*image, kTextDisabled, 0, 10), "201,199,186");
    EXPECT_EQ(rgbAt(*image, kTextDisabled, kTextDisabled.width - 10, 10), "245,244,234");
}

TEST_F(Screenshot, EachControlInItsOwnColours) {
    using namespace gallery;
    ASSERT_FALSE(image->isNull());
    struct Case {
        const char* what;
        Place place;
        int x, y;
        const char* rgb;
    };
    // Offsets are relative to each place; the two check-mark points at (9, 3) and (3, 5) lie on
    // both arms of the mark.
    const Case cases[] = {
        {"check box outline", kCheckNone, 0, 0, "28,81,128"},
        {"check mark", kCheckChecked, 9, 3, "33,161,33"},
        {"check mark, lower arm", kCheckChecked, 3, 5, "33,161,33"},
        {"field, bottom right", kCheckChecked, 11, 11, "255,255,255"},
        {"disabled check box outline", kCheckDisabled, 0, 0, "202,200,187"},
        {"disabled check mark", kCheckDisabled, 9, 3, "202,200,187"},
        {"caption bar, top row", kWindowFrame, 150, 0, "93,179,255"},
        {"caption bar, last row", kWindowFrame, 150, 19, "1,74,223"},
        {"window frame, left edge", kWindowFrame, 0, 60, "7,52,218"},
        {"window frame, client area", kWindowFrame, 150, 60, "236,233,216"},
        {"group frame, left edge", kFrameEnabled, 2, 40, "192,192,192"},
        {"group frame, top edge", kFrameEnabled, 150, 7, "192,192,192"},
        {"group frame, gap", kFrameEnabled, 14, 7, "236,233,216"},
        {"disabled group frame, bottom edge", kFrameDisabled, 100, 87, "192,192,192"},
        {"tab strip, description band", kTabStrip, 3, 35, "171,200,209"},
        {"tab strip, content area", kTabStrip, 200, 150, "239,255,255"},
        {"tab strip, bottom band", kTabStrip, 200, 300, "171,200,209"},
    };
    for (const Case& c : cases) EXPECT_EQ(rgbAt(*image, c.place, c.x, c.y), c.rgb) << c.what;

    // The inactive value's mark is shaded, lighter than the check mark's green.
    const QRgb mark = image->pixel(kCheckInactive.x + 6, kCheckInactive.y + 6);
    EXPECT_GT(qGreen(mark), 180);
    EXPECT_LT(qRed(mark), 130);
    // Caption colours: the enabled frame's blue, the disabled frame's grey.
    auto hasColour = [&](const Place& p, QRgb colour) {
        for (int y = p.y; y < p.y + 14; ++y)
            for (int x = p.x + 15; x < p.x + 80; ++x)
                if ((image->pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
        return false;
    };
    EXPECT_TRUE(hasColour(kFrameEnabled, qRgb(54, 107, 220)));
    // The disabled frame's caption must contain no pixel of the enabled blue at all.
    EXPECT_FALSE(hasColour(kFrameDisabled, qRgb(54, 107, 220)));
}

}  // namespace
