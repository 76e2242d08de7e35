// SPDX-License-Identifier: MIT
// The form description without a display: reading, writing back, and failures that name the line.

#include "platform/window/FormDescription.h"

#include "base/Failure.h"
#include "platform/com/Result.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// This text is already in the form toText writes, so the round trip below can compare it byte for
// byte. It holds a timer with a properties section, a frame, and a check box inside the frame that
// sets every standard key and all three font keys.
const char* kForm =
    "[form frmMain]\nCaption = \"Korvid\"\nLeft = 0\nTop = 0\nWidth = 5205\nHeight = 4770\nBorderStyle = 0\n"
    "FontName = \"Verdana\"\nFontSize = 9.75\nStartUpPosition = 2\nIcon = \"korvid.png\"\n\n"
    "[control timerMain]\nClass = \"Timer\"\n\n[properties timerMain]\nInterval = 100\nEnabled = False\n\n"
    "[control frmOptions]\nClass = \"Lumetra.fam_Lumetra_Framebordder\"\nLeft = 240\nTop = 2880\nWidth = 4695\nHeight "
    "= 1095\n\n"
    "[properties frmOptions]\nCaption = \" Options \"\n\n"
    "[control chkReset]\nClass = \"Lumetra.chk_Lumetra_CheckBox\"\nContainer = \"frmOptions\"\nLeft = 2940\nTop = 675\n"
    "Width = 1500\nHeight = 195\nToolTipText = \"Check to reset afterwards\"\nVisible = False\nEnabled = "
    "False\nTabIndex = 12\nFontName = \"DejaVu Sans Condensed\"\nFontSize = 7.5\nFontBold = True\n";

TEST(Description, ReadsWhatItWrites) {
    const win::FormDescription d = win::FormDescription::fromText(kForm, "frmMain.form");
    EXPECT_EQ(d.name, "frmMain");
    EXPECT_EQ(d.place, (win::TwipsRect{0, 0, 5205, 4770}));
    // StartUpPosition = 2 reads as CentreScreen.
    EXPECT_EQ(d.startUpPosition, win::StartUpPosition::CentreScreen);
    EXPECT_EQ(d.fontSize, 9.75);
    ASSERT_EQ(d.controls.size(), 3u);
    // Lookup by name ignores case: "CHKRESET" finds chkReset.
    const win::ControlDescription* reset = d.find("CHKRESET");
    ASSERT_NE(reset, nullptr);
    // A class named as library.class reads as a Component, while "Timer" reads as the built-in
    // Timer kind.
    EXPECT_EQ(reset->kind, win::ControlKind::Component);
    EXPECT_EQ(reset->container, "frmOptions");
    EXPECT_EQ(reset->place, (win::TwipsRect{2940, 675, 1500, 195}));
    EXPECT_FALSE(reset->visible);
    EXPECT_FALSE(reset->enabled);
    EXPECT_EQ(reset->tabIndex, 12);
    EXPECT_EQ(reset->fontName, "DejaVu Sans Condensed");
    EXPECT_EQ(reset->fontSize, 7.5);
    EXPECT_EQ(reset->fontBold, true);
    // The font size is optional and stays empty when the section has no font key.
    EXPECT_FALSE(d.find("frmOptions")->fontSize) << "a control without font keys takes its container's";
    // chkReset has no properties section, so its properties are empty, while timerMain's section
    // gives Interval.
    EXPECT_FALSE(reset->properties);
    EXPECT_EQ(d.find("timerMain")->kind, win::ControlKind::Timer);
    EXPECT_EQ(d.find("timerMain")->properties->get("Interval")->toInt32(), 100);

    // Reading and then writing gives back the same text, and it does so again after a second pass.
    EXPECT_EQ(d.toText(), kForm);
    EXPECT_EQ(win::FormDescription::fromText(d.toText(), "again").toText(), kForm);
}

// keptTwips keeps the twips that were read while their pixel value is unchanged, and otherwise
// gives pixels times 15. toPixels rounds to the nearest pixel: 100 twips is 6.67, so 7 pixels,
// which keeps 100; 8 pixels gives 120; 22 is 1.47, so 1; 23 is 1.53, so 2; -7 is -0.47, so 0,
// which keeps -7.
TEST(Description, TwipsAndPixels) {
    struct Case {
        std::int32_t read;
        int pixels;
        std::int32_t kept;
    };
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {100, 7, 100},  // off the grid and unchanged: as read
        {100, 8, 120},  // moved: the pixels' twips
        {0, 0, 0},
        {-7, 0, -7},
        {kMin, win::toPixels(kMin), kMin},
        {kMax, win::toPixels(kMax), kMax},
        {0, win::toPixels(kMin), kMin},  // saturates instead of wrapping
        {0, win::toPixels(kMax) + 1, kMax},
    };
    for (const Case& c : cases) EXPECT_EQ(win::keptTwips(c.read, c.pixels), c.kept) << c.read << " " << c.pixels;
    EXPECT_EQ(win::toPixels(7), 0);
    EXPECT_EQ(win::toPixels(8), 1);
    EXPECT_EQ(win::toPixels(22), 1);
    EXPECT_EQ(win::toPixels(23), 2);
}

TEST(Description, BadValuesNameTheFileLineAndControl) {
    struct Case {
        const char* text;
        const char* description;
    };
    // 2147483648 is one past the int32 maximum, so it fails while being read. 251658225 twips is
    // 16777215 pixels at 15 twips each, and one twip more is refused.
    const Case cases[] = {
        {"[form f]\n[control tmr]\nClass = \"Timer\"\n[properties tmr]\nInterval = single 3.4e38\n",
         "f.form:5: control 'tmr': Interval: Overflow"},
        {"[form f]\n[control tmr]\nClass = \"Timer\"\n[properties tmr]\nInterval = \"abc\"\n",
         "f.form:5: control 'tmr': Interval: Type mismatch"},
        {"[form f]\n[control tmr]\nClass = \"Timer\"\n[properties tmr]\nEnabled = \"maybe\"\n",
         "f.form:5: control 'tmr': Enabled: Type mismatch"},
        {"[form f]\n[control lbl]\nClass = \"Label\"\n[properties lbl]\nFontSize = \"big\"\n",
         "f.form:5: control 'lbl': FontSize: Type mismatch"},
        {"[form f]\nLeft = 2147483648\n", "f.form:2: '2147483648' is out of range"},
        // Values the window layer cannot take: they would change on saving or make no sense.
        {"[form f]\n[control lst]\nClass = \"ListBox\"\nWidth = 2147483647\n",
         "f.form:4: control 'lst': Width: 2147483647 is beyond the largest size a window can take, 251658225 twips"},
        {"[form f]\n[control lst]\nClass = \"ListBox\"\nHeight = -1\n",
         "f.form:4: control 'lst': Height: -1 is a negative size"},
        {"[form f]\nWidth = 251658226\n",
         "f.form:2: Width: 251658226 is beyond the largest size a window can take, 251658225 twips"},
        {"[form f]\nFontSize = 0\n", "f.form:2: FontSize: 0 is not a size above 0 and up to 2048 points"},
        {"[form f]\n[control txt]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nFontSize = -7.5\n",
         "f.form:4: control 'txt': FontSize: -7.5 is not a size above 0 and up to 2048 points"},
        {"[form f]\n[control tmr]\nClass = \"Timer\"\n[properties tmr]\nInterval = -5\n",
         "f.form:5: control 'tmr': Interval: -5 is not a number of milliseconds from 0"},
        {"[form f]\n[control lbl]\nClass = \"Label\"\n[properties lbl]\nFontSize = -1\n",
         "f.form:5: control 'lbl': FontSize: -1 is not a size above 0 and up to 2048 points"},
        {"[form f]\n[control lbl]\nClass = \"Label\"\n[properties lbl]\nFontSize = 0\n",
         "f.form:5: control 'lbl': FontSize: 0 is not a size above 0 and up to 2048 points"},
        {"[form f]\n[control lbl]\nClass = \"Label\"\n[properties lbl]\nFontSize = 1e308\n",
         "f.form:5: control 'lbl': FontSize: 1e+308 is not a size above 0 and up to 2048 points"},
    };
    // Every case must throw. ADD_FAILURE records a case that was accepted, and the catch checks
    // the error number and the full message.
    for (const Case& c : cases) {
        try {
            win::FormDescription::fromText(c.text, "f.form");
            ADD_FAILURE() << c.text;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), com::kErrBadFile) << c.text;
            EXPECT_EQ(failure.description(), c.description);
        }
    }
    // Keys a kind does not read are carried as they are.
    const char* kept =
        "[form f]\nLeft = 0\nTop = 0\nWidth = 4800\nHeight = 3600\nBorderStyle = 1\n\n"
        "[control tmr]\nClass = \"Timer\"\n\n[properties tmr]\nTag = single 3.4e+38\n";
    // Tag is not read by a timer, so its value is not checked and comes back unchanged, even
    // though the same value given as Interval fails with Overflow.
    EXPECT_EQ(win::FormDescription::fromText(kept, "f.form").toText(), kept);
}

// Positions at both int32 extremes and zero sizes pass reading and saving unchanged.
TEST(Description, ExtremePositionsSurviveSaving) {
    const std::string text =
        "[form f]\nLeft = -2147483648\nTop = 2147483647\nWidth = 4800\nHeight = 3600\nBorderStyle = 1\n\n"
        "[control lst]\nClass = \"ListBox\"\nLeft = -2147483648\nTop = -2147483648\nWidth = 0\nHeight = 0\n";
    const win::FormDescription d = win::FormDescription::fromText(text, "f.form");
    EXPECT_EQ(d.toText(), text);
}

}  // namespace
