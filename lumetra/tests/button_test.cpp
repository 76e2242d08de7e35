// SPDX-License-Identifier: MIT
// The push button hosted on a form by its program id, driven with real mouse and key events.

#include "lumetra/tests/LumetraTest.h"

#include "lumetra/shared/LookWatch.h"

#include "base/Failure.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace lumetratest;
using wintest::PaintCounter;
using wintest::rgbAt;

// Two controls: the button first in the tab order and a text box second. The button's 1500 x 315
// size is expected to come out as a 100 x 21 button in FaceIs21HighWithTheOutlineAndCaption.
const std::string kButton =
    "[control cmdTest]\nClass = \"Lumetra.cmd_Lumetra_Button\"\nLeft = 300\nTop = 300\nWidth = 1500\nHeight = 315\n"
    "TabIndex = 0\n\n[control txtOther]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nLeft = 300\nTop = 1500\n"
    "Width = 1500\nHeight = 315\nTabIndex = 1\n\n[properties txtOther]\nEnabled = True\n";

// Row 1 of the face, in the middle piece: tells the five looks apart.
std::string faceRow1(const win::Form& form) { return rgbAt(grab(windowOf(form, "cmdTest")), 50, 1); }

// These five colours are the row-1 colours the bitmap tests expect of the d2, h2, c2 and f2
// pieces, plus the flat face of e2, so faceRow1 tells which piece is drawn.
constexpr const char* kNormal = "255,255,255";
constexpr const char* kHovered = "255,240,207";
constexpr const char* kPressed = "209,204,193";
constexpr const char* kFocused = "206,231,255";
constexpr const char* kDisabled = "245,244,234";

// Looks change on a timer tick or a focus notification, not during the call that causes them, so
// this polls for up to 3000 ms. It returns false if the look never appears.
bool showsLook(const win::Form& form, const char* look) {
    return QTest::qWaitFor([&] { return faceRow1(form) == look; }, 3000);
}

// Members are set up in declaration order: the form first, then the log and the widget lookups,
// each of which needs *form.
struct ButtonTest : ::testing::Test {
    std::unique_ptr<win::Form> form = showForm(kButton);
    // Collects the form's events as "control.Event" strings in entries, and property writes in
    // changes. A hook can see and alter event arguments.
    EventLog log{*form};
    QWidget* button = windowOf(*form, "cmdTest");
    // The overlay that takes the button's mouse input; the tests place presses and cursor moves
    // relative to it.
    QWidget* overlay = part(*form, "cmdTest", "cmd_move");
    QWidget* caption = part(*form, "cmdTest", "lbl_Caption");

    void SetUp() override {
        // The button is first in the tab order; start with the focus elsewhere.
        part(*form, "txtOther", "txt_text")->setFocus();
        // Delivers the focus change before the test body runs, so tests start with the button
        // unfocused.
        QApplication::processEvents();
    }
    // The cursor position is shared by all tests; parking it at the screen origin keeps the next
    // test's form from starting hovered.
    void TearDown() override { win::setCursorPos({0, 0}); }
    // The events other than moves, which a real click brings along, and the focus moves, which
    // the host reports of its own.
    std::vector<std::string> withoutMoves() const {
        // Each test's expected event sequences leave these out, since their number varies with the
        // real cursor and host.
        std::vector<std::string> out;
        for (const auto& e : log.entries)
            if (e.find("MouseMove") == std::string::npos && !isFocusMove(e)) out.push_back(e);
        return out;
    }
    // (50, 60) lies below the 21-high button, while moveOver's (50, 10) lies inside it.
    void moveAway() { moveCursorTo(*form, button, QPoint(50, 60)); }
    void moveOver() { moveCursorTo(*form, overlay, QPoint(50, 10)); }
};

TEST_F(ButtonTest, FaceIs21HighWithTheOutlineAndCaption) {
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->height(), 21);
    EXPECT_EQ(button->width(), 100);
    const QImage image = grab(button);
    // Rows 0 and 20 and columns 0 and 99 are the outline, drawn in the colour the bitmaps test
    // expects of the pieces' edges.
    EXPECT_EQ(rgbAt(image, 50, 0), "0,60,116");
    EXPECT_EQ(rgbAt(image, 50, 20), "0,60,116");
    EXPECT_EQ(rgbAt(image, 0, 10), "0,60,116");
    EXPECT_EQ(rgbAt(image, 99, 10), "0,60,116");
    // The corner pixel keeps the rounded-corner colour of d1 at (0, 0).
    EXPECT_EQ(rgbAt(image, 0, 0), "227,220,203");
    EXPECT_EQ(form->control("cmdTest").get("Caption").toText(), "&Lumetra Button");
    // The caption label spans the whole width, 13 high and 4 down from the top.
    EXPECT_EQ(caption->geometry(), QRect(0, 4, 100, 13));
    // The right cap is 8 wide at 100 - 8 = 92. The middle starts after the 7-wide left cap and
    // fills 100 - 7 - 8 = 85 columns.
    EXPECT_EQ(part(*form, "cmdTest", "v3")->geometry(), QRect(92, 0, 8, 21));
    EXPECT_EQ(part(*form, "cmdTest", "v2")->geometry(), QRect(7, 0, 85, 21));
}

TEST_F(ButtonTest, HoverTickChoosesEachLook) {
    moveAway();
    EXPECT_TRUE(showsLook(*form, kNormal));

    moveOver();
    EXPECT_TRUE(showsLook(*form, kHovered));
    EXPECT_EQ(caption->pos(), QPoint(0, 4));

    // inForm turns overlay pixels into the top window's coordinates, where QTest delivers the
    // press.
    QTest::mousePress(topWindow(*form), Qt::LeftButton, {}, inForm(*form, overlay, QPoint(50, 10)));
    EXPECT_TRUE(showsLook(*form, kPressed));
    // While pressed, the caption moves one pixel right and one down.
    EXPECT_EQ(caption->pos(), QPoint(1, 5));
    QTest::mouseRelease(topWindow(*form), Qt::LeftButton, {}, inForm(*form, overlay, QPoint(50, 10)));
    EXPECT_TRUE(showsLook(*form, kHovered));
    EXPECT_EQ(caption->pos(), QPoint(0, 4));

    // The press gave the button the focus: away from it, it shows the focused look.
    ASSERT_TRUE(button->hasFocus());
    moveAway();
    EXPECT_TRUE(showsLook(*form, kFocused));

    // Focus moves to the text box by a direct setFocus, without any key or mouse event.
    windowOf(*form, "txtOther")->findChild<QWidget*>("txt_text")->setFocus();
    // Focus changes run one tick; the cursor is away, so the normal look.
    EXPECT_TRUE(showsLook(*form, kNormal));

    // A write to Enabled shows the disabled look at once, without waiting for a tick, so faceRow1
    // is read directly.
    form->control("cmdTest").put("Enabled", false);
    EXPECT_EQ(faceRow1(*form), kDisabled);
    // The outline turns to the grey of the e pieces.
    EXPECT_EQ(rgbAt(grab(button), 50, 0), "201,199,186");
    moveOver();
    // Gives any running ticks time to act; the disabled look must still hold with the cursor over
    // the button.
    QTest::qWait(30);
    EXPECT_EQ(faceRow1(*form), kDisabled);
}

TEST_F(ButtonTest, TimerRunsOnlyWhileTheCursorIsOver) {
    moveOver();
    EXPECT_TRUE(showsLook(*form, kHovered));
    // Moving away without a move event over the button: the next tick notices and stops.
    const QPoint away = button->mapToGlobal(QPoint(50, 80));
    // Unlike moveCursorTo, this produces no Qt move event, so only the timer's next tick can
    // notice that the cursor left.
    win::setCursorPos({away.x(), away.y()});
    EXPECT_TRUE(showsLook(*form, kNormal));
    // The middle piece must stay visible for the whole 20 ms wait, so qWaitFor is expected to time
    // out.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !part(*form, "cmdTest", "v2")->isVisible(); }, 20));
    // After the normal look returns the timer must have stopped: no paint of the middle piece for
    // 50 ms.
    PaintCounter paints(part(*form, "cmdTest", "v2"));
    QTest::qWait(50);
    EXPECT_EQ(paints.count, 0);
}

TEST_F(ButtonTest, NoRepaintAtRestWhileTheTimerTicks) {
    moveOver();
    EXPECT_TRUE(showsLook(*form, kHovered));
    // Lets the paints that go with the change to hover finish before counting starts.
    QTest::qWait(20);

    std::vector<std::unique_ptr<PaintCounter>> counters;
    counters.push_back(std::make_unique<PaintCounter>(button));
    // Counts paints of the button and of every child widget, so a repaint of any piece counts.
    for (QWidget* child : button->findChildren<QWidget*>()) counters.push_back(std::make_unique<PaintCounter>(child));
    // 300 ms spans many ticks, none of which may cause a paint while the look stays the same.
    QTest::qWait(300);
    int paints = 0;
    for (const auto& c : counters) paints += c->count;
    EXPECT_EQ(paints, 0);
    // The tick was running all the while: the look still follows the cursor.
    const QPoint away = button->mapToGlobal(QPoint(50, 80));
    win::setCursorPos({away.x(), away.y()});
    EXPECT_TRUE(showsLook(*form, kNormal));
}

TEST_F(ButtonTest, LeftAndTopEdgesAreInsideRightAndBottomOutside) {
    struct Case {
        QPoint at;  // in the button's own pixels
        const char* look;
    };
    // The button is 100 x 21. Pixels 0 and 99 across and 0 and 20 down count as over it; 100, 21
    // and -1 do not.
    const Case cases[] = {{{0, 0}, kHovered},  {{99, 20}, kHovered}, {{100, 10}, kNormal},
                          {{50, 21}, kNormal}, {{-1, 10}, kNormal},  {{50, -1}, kNormal}};
    for (const Case& c : cases) {
        // Each case starts from the normal look so that a stale hover cannot pass it.
        moveAway();
        ASSERT_TRUE(showsLook(*form, kNormal));
        // setCursorPos gives no move event, so a real move over the button is needed first to
        // start ticking.
        moveOver();  // starts the hover timer
        const QPoint global = button->mapToGlobal(c.at);
        win::setCursorPos({global.x(), global.y()});
        EXPECT_TRUE(showsLook(*form, c.look)) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(ButtonTest, WritingTheSameCaptionLeavesTheLabelAlone) {
    form->control("cmdTest").put("Caption", "Same");
    // Lets the first write's repaint finish before counting starts.
    QTest::qWait(20);
    PaintCounter paints(caption);
    form->control("cmdTest").put("Caption", "Same");
    QTest::qWait(20);
    // Writing the caption the label already shows must cause no paint; a different caption causes
    // exactly one.
    EXPECT_EQ(paints.count, 0);
    form->control("cmdTest").put("Caption", "Other");
    QTest::qWait(20);
    EXPECT_EQ(paints.count, 1);
}

TEST_F(ButtonTest, ClickOnlyForACompletedClick) {
    QWindow* window = topWindow(*form);
    const QPoint inside = inForm(*form, overlay, QPoint(50, 10));
    const QPoint outside = inForm(*form, overlay, QPoint(50, 60));

    QTest::mouseClick(window, Qt::LeftButton, {}, inside);
    // A press and release inside give MouseDown, MouseUp and Click in that order, with moves and
    // focus changes filtered out.
    EXPECT_EQ(withoutMoves(), (std::vector<std::string>{"cmdTest.MouseDown", "cmdTest.MouseUp", "cmdTest.Click"}));

    log.clear();
    QTest::mousePress(window, Qt::LeftButton, {}, inside);
    QTest::mouseMove(window, outside);
    // A release outside still reaches the button as MouseUp, and a move is logged, but no Click
    // follows.
    QTest::mouseRelease(window, Qt::LeftButton, {}, outside);
    EXPECT_EQ(log.count("cmdTest.Click"), 0);
    EXPECT_EQ(log.count("cmdTest.MouseUp"), 1);
    EXPECT_GE(log.count("cmdTest.MouseMove"), 1);

    log.clear();
    QTest::mouseDClick(window, Qt::LeftButton, {}, inside);
    // A double click counts as two Clicks.
    EXPECT_EQ(log.count("cmdTest.Click"), 2);
}

TEST_F(ButtonTest, DraggingOutAndBackWithTheButtonHeld) {
    QWindow* window = topWindow(*form);
    moveOver();
    QTest::mousePress(window, Qt::LeftButton, {}, inForm(*form, overlay, QPoint(50, 10)));
    EXPECT_TRUE(showsLook(*form, kPressed));
    // Leaving with the button held shows the focused look, since the press focused it.
    moveCursorTo(*form, overlay, QPoint(50, 60));
    // Outside, the button has the focus from the press.
    EXPECT_TRUE(showsLook(*form, kFocused));
    // Coming back inside with the button still held brings back the pressed look and the shifted
    // caption.
    moveCursorTo(*form, overlay, QPoint(60, 12));
    EXPECT_TRUE(showsLook(*form, kPressed));
    EXPECT_EQ(caption->pos(), QPoint(1, 5));
    QTest::mouseRelease(window, Qt::LeftButton, {}, inForm(*form, overlay, QPoint(60, 12)));
    // The release inside after the trip out still completes one Click.
    EXPECT_EQ(log.count("cmdTest.Click"), 1);
    EXPECT_TRUE(showsLook(*form, kHovered));
}

TEST_F(ButtonTest, ColourWritesShowTheNormalFaceUntilTheNextTick) {
    button->setFocus();
    moveAway();
    ASSERT_TRUE(showsLook(*form, kFocused));
    // A colour write redraws the face in the normal look, dropping the focused one, until
    // something makes the look be chosen again.
    form->control("cmdTest").put("ForeColor", std::uint32_t{0x000080});
    // Read without waiting, since the change happens during the write.
    EXPECT_EQ(faceRow1(*form), kNormal);
    // The next tick (on the next focus notification or move over the button) restores it.
    moveOver();
    EXPECT_TRUE(showsLook(*form, kHovered));
}

TEST_F(ButtonTest, MouseEventArgumentsAreThePartsPixels) {
    std::vector<com::Variant> seen;
    // The hook sees each event with its argument list and may change it. The first four MouseDown
    // arguments are saved, then the first is overwritten to show that the button does not read it
    // back.
    log.hook = [&](const std::string& event, std::vector<com::Variant>& args) {
        if (event == "cmdTest.MouseDown") {
            seen = {args[0].value(), args[1].value(), args[2].value(), args[3].value()};
            args[0].assign(std::int16_t{99});  // ignored by the button
        }
    };
    QTest::mousePress(topWindow(*form), Qt::RightButton, Qt::ShiftModifier, inForm(*form, overlay, QPoint(12, 7)));
    ASSERT_EQ(seen.size(), 4u);
    // The right button is reported as 2 and Shift as 1. X and Y are the overlay pixels 12 and 7 as
    // Single values, unscaled.
    EXPECT_EQ(seen[0].toInt16(), 2);
    EXPECT_EQ(seen[1].toInt16(), 1);
    EXPECT_EQ(seen[2].toSingle(), 12.0f);
    EXPECT_EQ(seen[3].toSingle(), 7.0f);
    // Releases the button so the control is not left in a pressed state.
    QTest::mouseRelease(topWindow(*form), Qt::RightButton, {}, inForm(*form, overlay, QPoint(12, 7)));
}

TEST_F(ButtonTest, AccessKeyRaisesClickAndTakesTheFocus) {
    form->control("cmdTest").put("Caption", "&Start");
    ASSERT_FALSE(button->hasFocus());
    // Alt with the marked letter raises Click and also moves the focus to the button.
    QTest::keyClick(topWindow(*form), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(log.count("cmdTest.Click"), 1);
    EXPECT_TRUE(button->hasFocus());
    // L was the marked letter of the default caption; after the rewrite it no longer raises Click.
    QTest::keyClick(topWindow(*form), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(log.count("cmdTest.Click"), 1);
    // "&&" is a literal ampersand, not a marker.
    form->control("cmdTest").put("Caption", "Save && &Go");
    // In "Save && &Go" the doubled ampersand is text, so S raises nothing and only G, which
    // follows the single marker, raises Click.
    QTest::keyClick(topWindow(*form), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(log.count("cmdTest.Click"), 1);
    QTest::keyClick(topWindow(*form), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(log.count("cmdTest.Click"), 2);
}

// The marked letter is underlined and the marker takes no room: the caption differs from the
// unmarked one only below the letters' baseline, also in a font as tall as the caption's label.
TEST(ButtonAccessKey, MarkedLetterIsUnderlined) {
    // The empty string adds no form properties and so keeps the default font; the second adds a
    // named font and size.
    for (const char* font : {"", "FontName = \"Verdana\"\nFontSize = 9.75\n"}) {
        SCOPED_TRACE(*font ? "the main window's font" : "the default font");
        // A larger form, with the font lines appended to the form's own properties.
        auto form = showForm(kButton, std::string("Width = 4500\nHeight = 3000\n") + font);
        QWidget* caption = part(*form, "cmdTest", "lbl_Caption");
        // Writes the caption and grabs the label as drawn with it.
        auto drawn = [&](const char* text) {
            form->control("cmdTest").put("Caption", text);
            return grab(caption);
        };
        const QImage plain = drawn("Start");
        const QImage marked = drawn("&Start");
        // Equal sizes show that the marker adds no width or height to the caption.
        ASSERT_EQ(plain.size(), marked.size());
        // -1 means the two images do not differ, as the failure message reads.
        const int row = firstDifferingRow(plain, marked);
        EXPECT_NE(row, -1) << "no underline drawn";
        // The first differing row must lie at or below the font's ascent, that is below the
        // baseline. It is capped at the last row for a font taller than the label: with a 13-high
        // label and an ascent of 15, row 12 or lower is accepted.
        EXPECT_GE(row, std::min(caption->fontMetrics().ascent(), caption->height() - 1));
    }
}

TEST_F(ButtonTest, SpaceAndEnterClickTheFocusedButton) {
    QWindow* top = topWindow(*form);
    struct Case {
        const char* name;
        std::function<void()> keys;
        std::vector<std::string> events;
    };
    // Space clicks on its release, but Enter and keypad Enter click on KeyPress, before KeyUp. A
    // space whose release lands after the focus has moved away gives no Click and no KeyUp to the
    // button. Other keys give only the three key events.
    const Case cases[] = {
        {"space",
         [&] {
             QTest::keyPress(top, Qt::Key_Space);
             // The pressed look while the key is down, and no Click before its release.
             EXPECT_TRUE(showsLook(*form, kPressed));
             EXPECT_EQ(caption->pos(), QPoint(1, 5));
             EXPECT_EQ(log.count("cmdTest.Click"), 0);
             QTest::keyRelease(top, Qt::Key_Space);
             EXPECT_TRUE(showsLook(*form, kFocused));
         },
         {"cmdTest.KeyDown", "cmdTest.KeyPress", "cmdTest.KeyUp", "cmdTest.Click"}},
        {"enter",
         [&] { QTest::keyClick(top, Qt::Key_Return); },
         {"cmdTest.KeyDown", "cmdTest.KeyPress", "cmdTest.Click", "cmdTest.KeyUp"}},
        {"keypad enter",
         [&] { QTest::keyClick(top, Qt::Key_Enter, Qt::KeypadModifier); },
         {"cmdTest.KeyDown", "cmdTest.KeyPress", "cmdTest.Click", "cmdTest.KeyUp"}},
        {"space abandoned by moving the focus",
         [&] {
             // Once the focus is on the text box, the space release is not reported as the
             // button's KeyUp.
             QTest::keyPress(top, Qt::Key_Space);
             part(*form, "txtOther", "txt_text")->setFocus();
             EXPECT_TRUE(showsLook(*form, kNormal));
             QTest::keyRelease(top, Qt::Key_Space);
         },
         {"cmdTest.KeyDown", "cmdTest.KeyPress"}},
        {"other keys",
         [&] { QTest::keyClick(top, Qt::Key_A); },
         {"cmdTest.KeyDown", "cmdTest.KeyPress", "cmdTest.KeyUp"}},
    };
    // With the cursor away, hover cannot override the looks the cases expect.
    moveAway();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reached from the text box with Tab, as a keyboard user does.
        part(*form, "txtOther", "txt_text")->setFocus();
        QTest::keyClick(top, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus());
        // Clearing after the Tab keeps the Tab's own key events out of the comparison.
        log.clear();
        c.keys();
        std::vector<std::string> seen = withoutMoves();
        // Keeps only the button's events; the text box may log its own.
        std::erase_if(seen, [](const std::string& e) { return !e.starts_with("cmdTest."); });
        EXPECT_EQ(seen, c.events);
    }
}

TEST_F(ButtonTest, DisabledButtonIgnoresSpaceAndEnter) {
    button->setFocus();
    // Disabling the focused button takes the focus away from it, as the assert checks.
    form->control("cmdTest").put("Enabled", false);
    ASSERT_FALSE(button->hasFocus());
    log.clear();
    // The keys are sent straight to the button widget, bypassing focus; even so, no Click occurs
    // and the disabled look stays.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) QTest::keyClick(button, key);
    EXPECT_EQ(log.count("cmdTest.Click"), 0);
    EXPECT_EQ(faceRow1(*form), kDisabled);

    // A host that disables the button in its KeyDown gets no Click from that key.
    log.hook = [&](const std::string& event, std::vector<com::Variant>&) {
        if (event == "cmdTest.KeyDown") form->control("cmdTest").put("Enabled", false);
    };
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // The hook disabled it on the previous pass, so each key starts from an enabled, focused
        // button.
        form->control("cmdTest").put("Enabled", true);
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        log.clear();
        QTest::keyClick(topWindow(*form), key);
        // The KeyDown still arrives once, but the Click that Space or Enter would give is dropped.
        EXPECT_EQ(log.count("cmdTest.KeyDown"), 1) << key;
        EXPECT_EQ(log.count("cmdTest.Click"), 0) << key;
    }
}

TEST_F(ButtonTest, HoverLookReturnsAfterEnabledIsWrittenUnderTheCursor) {
    // This handle to the control hides the fixture's button widget for the rest of the test.
    auto button = form->control("cmdTest");
    for (bool disabledFirst : {true, false}) {
        SCOPED_TRACE(disabledFirst ? "False then True" : "True again");
        moveAway();
        moveOver();
        ASSERT_TRUE(showsLook(*form, kHovered));
        // The cursor rests: the hover poll settles and stops (its 1 ms ticks come late on a
        // busy machine, hence the margin).
        QTest::qWait(lumetra::HoverPoll::kSettleTicks * 25);
        if (disabledFirst) {
            button.put("Enabled", false);
            // The disabled look appears at once on the write.
            EXPECT_EQ(faceRow1(*form), kDisabled);
        }
        button.put("Enabled", true);
        // Re-enabling first shows the normal look, then the hover look returns with no cursor
        // move, so the write must start polling again.
        EXPECT_EQ(faceRow1(*form), kNormal);
        EXPECT_TRUE(showsLook(*form, kHovered));
    }
}

TEST_F(ButtonTest, DisabledButtonIgnoresInput) {
    form->control("cmdTest").put("Enabled", false);
    log.clear();
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, inForm(*form, overlay, QPoint(50, 10)));
    // Alt+L matches the default caption's marker, so it would click an enabled button.
    QTest::keyClick(topWindow(*form), Qt::Key_L, Qt::AltModifier);
    // The focused text box sees the keys; the button sees nothing.
    EXPECT_EQ(std::count_if(log.entries.begin(), log.entries.end(),
                            [](const std::string& e) { return e.rfind("cmdTest.", 0) == 0; }),
              0)
        << ::testing::PrintToString(log.entries);
    // The key did not type into the text box either: its text stays empty.
    EXPECT_EQ(part(*form, "txtOther", "txt_text")->property("text").toString(), "");
    form->control("cmdTest").put("Enabled", true);
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, inForm(*form, overlay, QPoint(50, 10)));
    // Re-enabled, the same click gives exactly one Click.
    EXPECT_EQ(log.count("cmdTest.Click"), 1);
}

TEST_F(ButtonTest, LooksFreezeWhileTheHostIsInactive) {
    moveAway();
    EXPECT_TRUE(showsLook(*form, kNormal));
    // A separate top-level window to take activation from the form.
    QWidget other;
    other.resize(50, 50);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_NE(win::activeWindow(), form->handle());
    moveOver();
    // With the host inactive, 50 ms over the button must leave the normal look in place.
    QTest::qWait(50);
    EXPECT_EQ(faceRow1(*form), kNormal);
    // The timer keeps running while the cursor is over it; activation brings the hover look.
    QApplication::setActiveWindow(win::qt::widgetOf(form->handle()));
    EXPECT_TRUE(showsLook(*form, kHovered));
}

TEST_F(ButtonTest, CaptionColourFollowsTheEnabledLook) {
    auto button = form->control("cmdTest");
    button.put("ForeColor", std::uint32_t{0x0000FF});
    button.put("DeactivatedForeColor", std::uint32_t{0x00FF00});
    // True when any caption pixel has exactly this red and green and zero blue.
    auto hasColour = [&](int r, int g) {
        const QImage image = grab(caption);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) == r && qGreen(image.pixel(x, y)) == g && qBlue(image.pixel(x, y)) == 0)
                    return true;
        return false;
    };
    // Enabled, the caption is drawn in the ForeColor; disabled, in the DeactivatedForeColor and no
    // longer in the first colour.
    EXPECT_TRUE(hasColour(255, 0));
    button.put("Enabled", false);
    EXPECT_TRUE(hasColour(0, 255));
    EXPECT_FALSE(hasColour(255, 0));
}

TEST_F(ButtonTest, HeightSnapsTo21AndLayoutFollowsWidth) {
    for (int width : {40, 75, 200}) {
        // A requested height of 40 snaps to 21. The right cap sits at width - 8 and the middle
        // fills width - 15, between the 7 and 8 wide caps. For width 40 that puts the cap at 32
        // and makes the middle 25 wide. The overlay and the caption follow the full width.
        button->setGeometry(20, 20, width, 40);
        QApplication::processEvents();
        EXPECT_EQ(button->height(), 21) << width;
        EXPECT_EQ(part(*form, "cmdTest", "v3")->x(), width - 8) << width;
        EXPECT_EQ(part(*form, "cmdTest", "v2")->width(), width - 15) << width;
        EXPECT_EQ(part(*form, "cmdTest", "cmd_move")->size(), QSize(width, 21)) << width;
        EXPECT_EQ(caption->width(), width) << width;
    }
}

TEST_F(ButtonTest, WritesReportTheirKeys) {
    auto button = form->control("cmdTest");
    button.put("Caption", "Go");
    button.put("Enabled", true);
    button.put("ForeColor", std::uint32_t{5});
    button.put("DeactivatedForeColor", std::uint32_t{6});
    // One change per write, in write order, even for Enabled written with true.
    EXPECT_EQ(log.changes, (std::vector<std::string>{"cmdTest.Caption", "cmdTest.Enabled", "cmdTest.ForeColor",
                                                     "cmdTest.DeactivatedForeColor"}));
    // Any of these writes leaves the form marked as changed.
    EXPECT_TRUE(form->dirty());
    EXPECT_EQ(button.get("Caption").toText(), "Go");
    EXPECT_EQ(button.get("ForeColor").toUInt32(), 5u);
    // The default member is Caption.
    EXPECT_EQ(button.idOf("Caption"), -518);
}

TEST(ButtonPersistence, DefaultsAreNotStoredAndKeysIgnoreCase) {
    // cmdB's keys use lower and upper case, and they must still be matched to the properties.
    auto form = showForm(
        "[control cmdA]\nClass = \"Lumetra.cmd_Lumetra_Button\"\nWidth = 1200\nHeight = 315\n\n"
        "[control cmdB]\nClass = \"Lumetra.cmd_Lumetra_Button\"\nTop = 600\nWidth = 1200\nHeight = 315\n\n"
        "[properties cmdB]\ncaption = \"&Close\"\nenabled = False\nFORECOLOR = uint32 255\n");
    EXPECT_EQ(form->control("cmdA").get("Caption").toText(), "&Lumetra Button");
    EXPECT_EQ(form->control("cmdB").get("Caption").toText(), "&Close");
    EXPECT_FALSE(form->control("cmdB").get("Enabled").toBool());
    EXPECT_EQ(form->control("cmdB").get("ForeColor").toUInt32(), 255u);
    // A property absent from the text takes its default, here the system GrayText colour.
    EXPECT_EQ(form->control("cmdB").get("DeactivatedForeColor").toUInt32(), win::oleColor(win::SystemColour::GrayText));
    // Loading ran the write paths: the disabled look is shown.
    EXPECT_EQ(rgbAt(grab(windowOf(*form, "cmdB")), 50, 0), "201,199,186");
    // Loading stored values does not count as a change.
    EXPECT_FALSE(form->dirty());

    const std::string saved = form->toText();
    // cmdA stores only defaults, so its properties section is written empty.
    EXPECT_NE(saved.find("[properties cmdA]\n\n"), std::string::npos) << saved;
    // Keys are written in the control's own order and spelling: Enabled, then Caption, then
    // ForeColor, not in the order they were read. The default DeactivatedForeColor is left out.
    EXPECT_NE(saved.find("[properties cmdB]\nEnabled = False\nCaption = \"&Close\"\nForeColor = uint32 255\n"),
              std::string::npos)
        << saved;

    auto again = win::Form::fromText(saved, "saved form");
    // A second save of the reloaded text must give the same text.
    EXPECT_EQ(again->toText(), saved);
    EXPECT_EQ(again->control("cmdB").get("Caption").toText(), "&Close");
}

TEST(Persistence, BadStoredValuesFailWithTheControlNamed) {
    struct Case {
        const char* progId;
        const char* properties;
        std::int32_t number;
        const char* procedure;
    };
    const Case cases[] = {
        {"Lumetra.cmd_Lumetra_Button", "Enabled = \"maybe\"\n", kv::ErrTypeMismatch,
         "cmd_Lumetra_Button.UserControl_ReadProperties"},
        {"Lumetra.cmd_Lumetra_Button", "ForeColor = \"red\"\n", kv::ErrTypeMismatch,
         "cmd_Lumetra_Button.UserControl_ReadProperties"},
        {"Lumetra.txt_Lumetra_Lumetra", "SelStart = -3\n", 380, "txt_Lumetra_Lumetra.UserControl_ReadProperties"},
        {"Lumetra.txt_Lumetra_Lumetra", "Appearance = 7\n", 380, "txt_Lumetra_Lumetra.UserControl_ReadProperties"},
        {"Lumetra.txt_Lumetra_Lumetra", "Appearance = 70000\n", kv::ErrOverflow,
         "txt_Lumetra_Lumetra.UserControl_ReadProperties"},
    };
    for (const Case& c : cases) {
        // A one-control form whose properties section holds the single bad value.
        const std::string text =
            std::string("[form f]\n[control ctlA]\nClass = \"") + c.progId + "\"\n[properties ctlA]\n" + c.properties;
        // fromText must throw a kv::Failure; loading without one is a failure of the test.
        try {
            win::Form::fromText(text);
            ADD_FAILURE() << "loaded: " << text;
        } catch (const kv::Failure& failure) {
            // The failure's number, a description naming the control, and a source naming the
            // control's read procedure are each checked.
            EXPECT_EQ(failure.number(), c.number) << text << failure.description();
            EXPECT_NE(failure.description().find("control 'ctlA'"), std::string::npos) << failure.description();
            EXPECT_NE(failure.source().find(c.procedure), std::string::npos) << failure.source();
        }
    }
}

}  // namespace
