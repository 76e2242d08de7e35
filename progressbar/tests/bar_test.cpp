// SPDX-License-Identifier: MIT
// The progress bar hosted on a form by its program id, as the main window holds its two bars:
// stored settings, captions and filling as drawn, Min/Max/Value in any order, persistence, and
// the rule that an unchanged look is never repainted.

#include "base/Failure.h"
#include "platform/com/Com.h"
#include "platform/window/Form.h"
#include "platform/window/QtBridge.h"
#include "platform/window/tests/GuiTest.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>

namespace {

using wintest::PaintCounter;
using wintest::rgbAt;

// The two bars as the main window stores them (keys in lower case, as a saved form holds them).
// 3000 twips: 200 pixels, 198 inside the border.
const std::string kBars =
    "[control pbStep]\nClass = \"CCRProgressBar.ccrpProgressBar\"\nLeft = 150\nTop = 150\nWidth = 3000\nHeight = "
    "255\n\n"
    "[properties pbStep]\nautocaption = 1\ncaption = \"0%\"\nbackcolor = 14215660\nfont = \"Verdana, 8.25, bold\"\n"
    "smooth = True\n\n"
    "[control pbOverall]\nClass = \"CCRProgressBar.ccrpProgressBar\"\nLeft = 150\nTop = 600\nWidth = 3000\nHeight = "
    "255\n\n"
    "[properties pbOverall]\nautocaption = 2\nautocaptionseparator = \"von\"\ncaption = \"0 von 100 \"\n"
    "backcolor = 14215660\nfont = \"Verdana, 8.25, bold\"\nsmooth = True\n";

// 200 pixels wide less the one-pixel border on each side, as BarView::innerWidth computes it.
constexpr int kInner = 198;
// kBack is the stored backcolor as rgbAt reads it; kFill is the default ForeColor as drawn, since
// neither bar stores a forecolor.
constexpr const char* kBack = "236,233,216";
constexpr const char* kFill = "49,106,197";

// Shows, activates and waits for exposure, then flushes events, so the first paint and any
// resize-driven refresh are done before a test reads pixels or captions.
std::unique_ptr<win::Form> showForm(const std::string& controls) {
    auto form =
        win::Form::fromText("[form frmTest]\nWidth = 4500\nHeight = 1500\nBorderStyle = 0\n\n" + controls, "test form");
    form->show();
    QWidget* top = win::qt::widgetOf(form->handle());
    QApplication::setActiveWindow(top);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
    QApplication::processEvents();
    return form;
}

// Each test gets a fresh form. Members initialise in declaration order, so form exists before step
// and overall are fetched from it.
struct BarTest : ::testing::Test {
    std::unique_ptr<win::Form> form = showForm(kBars);
    com::Dispatch step = form->control("pbStep");
    com::Dispatch overall = form->control("pbOverall");

    // Returns null when the control has no root window or no child named "bar".
    static QWidget* view(const win::Form& f, const char* name) {
        QWidget* root = win::qt::widgetOf(f.controlWindow(name));
        return root ? root->findChild<QWidget*>("bar") : nullptr;
    }
    QWidget* view(const char* name) const { return view(*form, name); }
    // Reads the caption through the accessible name that setLook sets, so no paint or grab is
    // needed.
    std::string shownCaption(const char* name) const { return view(name)->accessibleName().toStdString(); }
    // Filled pixels, read off the drawn bar along its top inner row (above the caption).
    int filledPixels(const char* name) const {
        // Reads row 1, the first inner row. A smooth filling covers it; a segmented filling starts
        // at row 2, so this reads 0 there. Counting stops at the first other pixel or at kInner.
        const QImage image = wintest::grab(view(name));
        int filled = 0;
        while (filled < kInner && rgbAt(image, 1 + filled, 1) == kFill) ++filled;
        return filled;
    }
    // Sets Min, Max and Value in that order, then flushes events so the coalesced repaint has
    // happened before a grab.
    void set(const com::Dispatch& bar, std::int32_t min, std::int32_t max, std::int32_t value) {
        bar.put("Min", min);
        bar.put("Max", max);
        bar.put("Value", value);
        QApplication::processEvents();
    }
};

// Both bars are in an automatic mode, yet their stored captions show, because neither range nor
// value has been set yet. 255 twips give the 17-pixel height checked here.
TEST_F(BarTest, StoredSettingsAndCaptionsBeforeTheFirstUpdate) {
    ASSERT_NE(view("pbStep"), nullptr);
    EXPECT_EQ(view("pbStep")->size(), QSize(200, 17));
    EXPECT_EQ(shownCaption("pbStep"), "0%");
    EXPECT_EQ(shownCaption("pbOverall"), "0 von 100 ");
    EXPECT_EQ(step.get("AutoCaption").toInt32(), 1);
    EXPECT_EQ(overall.get("AutoCaptionSeparator").toText(), "von");
    EXPECT_EQ(step.get("BackColor").toUInt32(), 14215660u);
    EXPECT_EQ(step.get("FontName").toText(), "Verdana");
    EXPECT_FLOAT_EQ(step.get("FontSize").toSingle(), 8.25f);
    EXPECT_TRUE(step.get("FontBold").toBool());
    EXPECT_TRUE(step.get("Smooth").toBool());
    EXPECT_EQ(view("pbStep")->font().bold(), true);
    // Value 0 fills nothing, so mid-bar on row 1 is background.
    EXPECT_EQ(rgbAt(wintest::grab(view("pbStep")), 100, 1), kBack);
    EXPECT_EQ(filledPixels("pbStep"), 0);
}

// Expected results for one range and value: the mode 1 caption, the mode 2 caption and the filled
// pixels, which are the same for both bars.
struct CaptionCase {
    const char* name;
    std::int32_t min, max, value;
    const char* percent;
    const char* valueOfMax;
    int filled;
};

// Lets gtest print a case by its name.
void PrintTo(const CaptionCase& c, std::ostream* out) { *out << c.name; }

class BarCaptionTest : public BarTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(BarCaptionTest, BothModesFollowTheValue) {
    const CaptionCase& c = GetParam();
    set(step, c.min, c.max, c.value);
    set(overall, c.min, c.max, c.value);
    EXPECT_EQ(shownCaption("pbStep"), c.percent);
    EXPECT_EQ(shownCaption("pbOverall"), c.valueOfMax);
    EXPECT_EQ(filledPixels("pbStep"), c.filled);
    EXPECT_EQ(filledPixels("pbOverall"), c.filled);
    // Values read back as set, outside the range too.
    EXPECT_EQ(step.get("Value").toInt32(), c.value);
    EXPECT_EQ(step.get("Min").toInt32(), c.min);
    EXPECT_EQ(step.get("Max").toInt32(), c.max);
}

// Traced through filledWidth with 198 inner pixels: 37 of 100 gives 73; 3 of 4 gives 148.5,
// rounded down to 148; -150 in -200..-100 is 50 of 100, so 50% and 99 pixels. Clamped cases show
// the drawn value: 1000 shows 100, and -7 below 50 shows 50. An empty range draws min and 0%.
// Unlike the stored "0 von 100 ", computed captions end without a space.
INSTANTIATE_TEST_SUITE_P(Ranges, BarCaptionTest,
                         ::testing::Values(CaptionCase{"Empty", 0, 100, 0, "0%", "0 von 100", 0},
                                           CaptionCase{"Percent37", 0, 100, 37, "37%", "37 von 100", 73},
                                           CaptionCase{"Full", 0, 100, 100, "100%", "100 von 100", kInner},
                                           CaptionCase{"Step3Of4", 0, 4, 3, "75%", "3 von 4", 148},
                                           CaptionCase{"MinEqualsMax", 0, 0, 0, "0%", "0 von 0", 0},
                                           CaptionCase{"StartOfJob", 0, 1, 0, "0%", "0 von 1", 0},
                                           CaptionCase{"NegativeRange", -200, -100, -150, "50%", "-150 von -100", 99},
                                           CaptionCase{"AboveMaxClamps", 0, 100, 1000, "100%", "100 von 100", kInner},
                                           CaptionCase{"BelowMinClamps", 50, 60, -7, "0%", "50 von 60", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine sets Min before Max for every image, so Min may pass the old Max for a moment; the
// job start sets Value before Max. Every order ends in the same look.
TEST_F(BarTest, MinMaxValueInAnyOrder) {
    // next_permutation starting from the sorted order visits all six orders of the three setters.
    std::array<int, 3> order{0, 1, 2};
    const char* names[] = {"Min", "Max", "Value"};
    const std::int32_t values[] = {1000, 2000, 1370};
    do {
        set(step, 0, 100, 50);
        std::string sequence;
        for (int i : order) {
            EXPECT_NO_THROW(step.put(names[i], values[i])) << names[i];
            sequence += std::string(names[i]) + " ";
        }
        QApplication::processEvents();
        // 370 of 1000 gives 37% and 370 * 198 / 1000 = 73.26, so 73 pixels.
        EXPECT_EQ(shownCaption("pbStep"), "37%") << sequence;
        EXPECT_EQ(filledPixels("pbStep"), 73) << sequence;
        EXPECT_EQ(step.get("Min").toInt32(), 1000);
        EXPECT_EQ(step.get("Max").toInt32(), 2000);
        EXPECT_EQ(step.get("Value").toInt32(), 1370);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(BarTest, UnchangedLookIsNeverRepainted) {
    // 100000 values over 198 pixels: a pixel every 506 values, a percent every 1000.
    set(step, 0, 100000, 0);
    QTest::qWait(20);
    // Counting starts after the wait, so the paint from the set above is not counted.
    PaintCounter paints(view("pbStep"));
    // Up to 499, 499 * 198 / 100000 = 0 pixels and 499 * 100 / 100000 = 0%, so the look never
    // changes.
    for (std::int32_t v = 0; v < 500; ++v) {
        step.put("Value", v);
        QApplication::processEvents();
    }
    EXPECT_EQ(paints.count, 0) << "no pixel and no caption changed";
    // Both values are already set; letMin still reports a change, but the look and the paint count
    // stay the same.
    step.put("Value", 499);
    step.put("Min", 0);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0) << "setting what is already there";

    // A burst of changes between two passes of the event loop paints once.
    for (std::int32_t v = 500; v < 60000; v += 7) step.put("Value", v);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(shownCaption("pbStep"), "59%");

    // One value per pass, as the engine sends bytes: a paint only where the look moved.
    paints.count = 0;
    // From 60000 to 69999 the percent moves from 60 to 69 (10 changes) and the pixels from 118 to
    // 138 (20 changes); changes that fall together lower the count, hence the range.
    for (std::int32_t v = 60000; v < 70000; ++v) {
        step.put("Value", v);
        QApplication::processEvents();
    }
    EXPECT_GE(paints.count, 10);       // 10 new percents
    EXPECT_LE(paints.count, 10 + 21);  // and about 20 new pixels
}

// pbStep in mode 0 keeps the caller's caption after Value moves; pbOverall in mode 2 shows its
// caption only until Value is set.
TEST_F(BarTest, CallerCaptionShowsUntilTheValueMoves) {
    step.put("AutoCaption", 0);
    step.put("Caption", "Bereit");
    QApplication::processEvents();
    EXPECT_EQ(shownCaption("pbStep"), "Bereit");
    // No event pass is needed before reading: setLook sets the accessible name at once.
    step.put("Value", 20);
    EXPECT_EQ(shownCaption("pbStep"), "Bereit") << "mode 0 keeps the caller's caption";
    overall.put("Caption", "Start");
    EXPECT_EQ(shownCaption("pbOverall"), "Start");
    overall.put("Value", 2);
    EXPECT_EQ(shownCaption("pbOverall"), "2 von 100");
}

// Value 1 of 198 fills 1 pixel, which rounds up to one 12-pixel step: a segment over x 1 to 10,
// then a gap. Row 5 lies within the segment's rows, which are inset by one.
TEST_F(BarTest, SegmentedFillingGrowsByWholeSegments) {
    step.put("Smooth", false);
    set(step, 0, 198, 1);
    const QImage image = wintest::grab(view("pbStep"));
    // A segment is 2/3 of the 15-pixel inner height wide (10 pixels), then a 2-pixel gap.
    EXPECT_EQ(rgbAt(image, 1, 5), kFill);
    EXPECT_EQ(rgbAt(image, 10, 5), kFill);
    EXPECT_EQ(rgbAt(image, 11, 5), kBack);
    EXPECT_EQ(rgbAt(image, 13, 5), kBack);
}

// A refused AutoCaption leaves the old mode readable; a size of 0 and a blank family are refused
// as well.
TEST_F(BarTest, InvalidValuesAreRefused) {
    EXPECT_THROW(step.put("AutoCaption", 3), kv::Failure);
    EXPECT_EQ(step.get("AutoCaption").toInt32(), 1);
    EXPECT_THROW(step.put("FontSize", 0.0f), kv::Failure);
    EXPECT_THROW(step.put("FontName", "  "), kv::Failure);
    try {
        step.put("AutoCaption", -1);
        FAIL() << "AutoCaption -1 accepted";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), 380);
        EXPECT_NE(failure.source().find("ccrpProgressBar.AutoCaption(Let)"), std::string::npos) << failure.source();
    }
}

// Lower-cased before searching because saved keys keep the control's spelling and matching ignores
// case.
TEST(BarPersistence, SavedFormKeepsStoredKeysAndNothingElse) {
    auto form = showForm(kBars);
    // Keys are matched without case; the saved form spells them as the control declares them.
    std::string saved = form->toText();
    std::transform(saved.begin(), saved.end(), saved.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_NE(saved.find("font = \"verdana, 8.25, bold\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("caption = \"0 von 100 \""), std::string::npos) << saved;
    EXPECT_NE(saved.find("autocaption = 2"), std::string::npos) << saved;
    // Values at their defaults are not stored.
    EXPECT_EQ(saved.find("min ="), std::string::npos) << saved;
    EXPECT_EQ(saved.find("forecolor"), std::string::npos) << saved;

    // A control with no stored keys saves an empty properties section, since each value is at its
    // default.
    auto fresh = showForm(
        "[control pbNew]\nClass = \"CCRProgressBar.ccrpProgressBar\"\nWidth = 1500\nHeight = 255\n\n"
        "[properties pbNew]\n");
    const std::string blank = fresh->toText();
    EXPECT_EQ(blank.substr(blank.find("[properties pbNew]")), "[properties pbNew]\n") << blank;
}

struct BadBagCase {
    const char* name;
    const char* key;
};

void PrintTo(const BadBagCase& c, std::ostream* out) { *out << c.name; }

class BarBadBagTest : public ::testing::TestWithParam<BadBagCase> {};

// Form::fromText must fail with 380, and either the description or the source must name the
// control.
TEST_P(BarBadBagTest, LoadFailsNamingTheControl) {
    const std::string text =
        "[form frmTest]\nWidth = 3000\nHeight = 1000\n\n[control pbBad]\n"
        "Class = \"CCRProgressBar.ccrpProgressBar\"\n\n[properties pbBad]\n" +
        std::string(GetParam().key) + "\n";
    try {
        win::Form::fromText(text, "bad form");
        FAIL() << "loaded";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), 380) << failure.description();
        EXPECT_NE((failure.description() + failure.source()).find("pbBad"), std::string::npos)
            << failure.description() << " / " << failure.source();
    }
}

// Each key reaches a different raise: mode 5 in toAutoCaption, an empty family, a size that is no
// number, and a style other than bold.
INSTANTIATE_TEST_SUITE_P(Keys, BarBadBagTest,
                         ::testing::Values(BadBagCase{"UnknownMode", "autocaption = 5"},
                                           BadBagCase{"FontWithoutFamily", "font = \", 8\""},
                                           BadBagCase{"FontSizeNotANumber", "font = \"Verdana, big\""},
                                           BadBagCase{"FontUnknownStyle", "font = \"Verdana, 8, wavy\""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A host may destroy its windows, the bar's with them, before it releases the bar.
TEST(BarLifetime, WindowsDestroyedBeforeTheLastRelease) {
    // Created outside any form; its hWnd maps back to the root widget.
    com::Dispatch bar(com::createObject("CCRProgressBar.ccrpProgressBar"));
    const std::int32_t handle = bar.get("hWnd").toInt32();
    auto* host = new QWidget;
    QWidget* window = win::qt::widgetOf(handle);
    ASSERT_NE(window, nullptr);
    // Deleting the new parent destroys the root and its BarView, so the QPointer in View turns
    // null and later calls take the paths with no widget.
    window->setParent(host);
    delete host;
    EXPECT_EQ(win::qt::widgetOf(handle), nullptr);
    // Both setters still store their values; refresh and restyle simply find no widget.
    EXPECT_NO_THROW(bar.put("Value", 42));
    EXPECT_NO_THROW(bar.put("Smooth", true));
    EXPECT_EQ(bar.get("Value").toInt32(), 42);
}

}  // namespace
