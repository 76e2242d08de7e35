// SPDX-License-Identifier: MIT
// The check box hosted on a form by its program id, driven with real mouse and key events.

#include "lumetra/tests/LumetraTest.h"

#include "lumetra/shared/LookWatch.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace lumetratest;

// Builds a form description with the check box at tab index 0 and a text box at tab index 1, so
// Tab from the text box lands on the check box and focus can be moved off it. At the 15 twips per
// pixel used below, the box is 1500 by 195 twips, which is 100 by 13 pixels. The given properties
// are pasted verbatim into the check box's properties section, so each one must end with a
// newline.
std::string checkBox(const std::string& properties) {
    return "[control chkTest]\nClass = \"Lumetra.chk_Lumetra_CheckBox\"\nLeft = 300\nTop = 300\nWidth = 1500\nHeight = "
           "195\n"
           "TabIndex = 0\n\n[properties chkTest]\n" +
           properties +
           "\n[control txtOther]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nLeft = 300\nTop = 1500\nWidth = 1500\n"
           "Height = 315\nTabIndex = 1\n\n[properties txtOther]\nEnabled = True\n";
}

// Loads a stored reference picture of the box. As the tests below use the names, the letter is the
// look (d normal, a hovered, c pressed, e disabled) and the digit is Value plus one, so "a2" is
// the hovered picture of Value 1.
QImage box(const char* name) { return storedImage("chk_Lumetra_CheckBox", name); }

// Each test gets a fresh form whose caption "&Download" makes Alt+D the access key. The members
// are initialised in declaration order, and every one after form dereferences it, so form must
// stay first.
struct CheckBoxTest : ::testing::Test {
    std::unique_ptr<win::Form> form = showForm(checkBox("Caption = \"&Download\"\n"));
    EventLog log{*form};
    com::Dispatch check = form->control("chkTest");
    QWidget* window = windowOf(*form, "chkTest");
    // v1 is the part the box pictures are compared against, and caption is the label whose pixels
    // the colour tests grab.
    QWidget* v1 = part(*form, "chkTest", "v1");
    QWidget* caption = part(*form, "chkTest", "lbl_Caption");

    // Focus goes to the text box and the cursor off the box first, and pending events are
    // processed so the resulting focus and hover events reach the log before it is cleared. Each
    // test then counts only its own events.
    void SetUp() override {
        part(*form, "txtOther", "txt_text")->setFocus();
        moveAway();
        QApplication::processEvents();
        log.clear();
    }
    // Parks the cursor at the screen origin so a hover left over from one test cannot change the
    // first picture of the next.
    void TearDown() override { win::setCursorPos({0, 0}); }

    // Pixel (6, 6) of the control's window lies inside the 13-pixel box. inForm turns it into the
    // coordinates of the top window that QTest sends events to.
    QPoint overBox() const { return inForm(*form, window, QPoint(6, 6)); }
    void click(Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(topWindow(*form), button, {}, overBox()); }
    // 80 pixels down lies below the control, so the cursor leaves it and the hovered look ends.
    void moveAway() { moveCursorTo(*form, window, QPoint(6, 80)); }
    void moveOver() { moveCursorTo(*form, window, QPoint(6, 6)); }
    // Reads Value through the dispatch interface, not from the widget, so the tests see what a
    // program would see.
    std::int32_t value() { return check.get("Value").toInt32(); }
};

TEST_F(CheckBoxTest, ClicksStepThroughTheValues) {
    struct Case {
        bool inactive;
        std::int32_t start;
        std::vector<std::int32_t> after;
    };
    // Each case gives Inactive, the starting Value and the Value expected after each successive
    // click. With Inactive off a click gives (v + 1) mod 2, and with it on (v + 1) mod 3. For
    // example, start 2 with Inactive off gives 3 mod 2 = 1, then 0.
    const Case cases[] = {
        {false, 0, {1, 0, 1}},
        {false, 2, {1, 0}},
        {true, 0, {1, 2, 0}},
        // Outside the enumeration: 5 + 1 = 6, which is 0 modulo 2 and modulo 3.
        {false, 5, {0}},
        {true, 5, {0}},
        // The remainder keeps the sign.
        {false, -2, {-1, 0}},
        {true, -2, {-1, 0}},
    };
    // Inactive is written before Value, and the log is cleared after both writes, so only the
    // clicks' events are counted. Every click must fire exactly one Change and one Click.
    for (const Case& c : cases) {
        check.put("Inactive", c.inactive);
        check.put("Value", c.start);
        log.clear();
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            click();
            EXPECT_EQ(value(), c.after[i]) << c.inactive << " from " << c.start << " click " << i + 1;
        }
        EXPECT_EQ(log.count("chkTest.Change"), int(c.after.size()));
        EXPECT_EQ(log.count("chkTest.Click"), int(c.after.size()));
    }
}

// A plain click logs MouseDown, Change, Click and MouseUp in that order, so the toggle runs before
// MouseUp. Mouse moves and focus events are filtered out because they depend on the cursor's path.
TEST_F(CheckBoxTest, ReleaseOrderAndEventsOfAClick) {
    click();
    std::vector<std::string> seen;
    for (const auto& e : log.entries)
        if (e != "chkTest.MouseMove" && !isFocusMove(e)) seen.push_back(e);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"chkTest.MouseDown", "chkTest.Change", "chkTest.Click", "chkTest.MouseUp"}));
    // The only property change recorded is Value. Writing the same value through code would not
    // raise Change, as the picture test below shows.
    EXPECT_EQ(log.changes, (std::vector<std::string>{"chkTest.Value"}));
}

// The toggle follows any release that comes after a press on the box, even one dragged 200 pixels
// away, and with any button. Value goes 0, 1, 0, 1, which gives three Change and three Click
// events.
TEST_F(CheckBoxTest, EveryReleaseAfterAPressToggles) {
    // Dragged out and released elsewhere.
    QWindow* top = topWindow(*form);
    QTest::mousePress(top, Qt::LeftButton, {}, overBox());
    QTest::mouseMove(top, inForm(*form, window, QPoint(200, 100)));
    QTest::mouseRelease(top, Qt::LeftButton, {}, inForm(*form, window, QPoint(200, 100)));
    // The press was at (6, 6) and the release at (200, 100), yet the value still changed from 0 to
    // 1.
    EXPECT_EQ(value(), 1);
    // The right and the middle button too.
    click(Qt::RightButton);
    EXPECT_EQ(value(), 0);
    click(Qt::MiddleButton);
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(log.count("chkTest.Change"), 3);
    EXPECT_EQ(log.count("chkTest.Click"), 3);
}

TEST_F(CheckBoxTest, DoubleClickTogglesTwice) {
    // A double click arrives as two press and release pairs, and each pair toggles, so 0 becomes 1
    // and then 0 again.
    QTest::mouseDClick(topWindow(*form), Qt::LeftButton, {}, overBox());
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(log.count("chkTest.Change"), 2);
    EXPECT_EQ(log.count("chkTest.Click"), 2);
}

// Both presses of a double click report where they happened, in twips of the panel.
TEST_F(CheckBoxTest, DoubleClickPressesCarryTheirPlace) {
    // Records, from each MouseDown, argument 0 as the button code and arguments 2 and 3 as x and y
    // in twips.
    struct Press {
        std::int16_t button;
        float x, y;
        bool operator==(const Press&) const = default;
    };
    std::vector<Press> presses;
    // The hook sees every logged event together with its arguments, and keeps only the check box's
    // presses.
    log.hook = [&](const std::string& event, std::vector<com::Variant>& args) {
        if (event == "chkTest.MouseDown")
            presses.push_back({args[0].toInt16(), args[2].toSingle(), args[3].toSingle()});
    };
    struct Case {
        Qt::MouseButton button;
        QPoint at;
        std::int16_t code;
    };
    // Left is expected as button code 1 and right as 2. The second case, at pixel (30, 4), lies
    // right of the box over the caption.
    const Case cases[] = {{Qt::LeftButton, {6, 6}, 1}, {Qt::RightButton, {30, 4}, 2}};
    for (const Case& c : cases) {
        presses.clear();
        QTest::mouseDClick(topWindow(*form), c.button, {}, inForm(*form, window, c.at));
        // Pixels times 15 give twips, so (30, 4) must be reported as 450 and 60.
        const Press expected{c.code, float(c.at.x() * 15), float(c.at.y() * 15)};
        // Both presses of the double click must be recorded, and both must carry the same button
        // and place.
        EXPECT_EQ(presses.size(), 2u) << c.code;
        for (const Press& p : presses)
            EXPECT_TRUE(p == expected) << c.code << ": " << p.button << " at " << p.x << "," << p.y;
    }
}

// Space toggles only on its release, and raises Change and Click as a click does. Enter and
// Alt+Space do nothing.
TEST_F(CheckBoxTest, SpaceTogglesAsAClick) {
    QWindow* top = topWindow(*form);
    struct Case {
        const char* name;
        bool inactive;
        std::int32_t start;
        std::function<void()> keys;
        std::int32_t after;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"space",
         false,
         0,
         [&] {
             // While the key is down the box shows the pressed picture of the old value, c1.
             QTest::keyPress(top, Qt::Key_Space);
             // Pressed while the key is down; the toggle waits for the release.
             EXPECT_TRUE(shows(v1, box("c1")));
             EXPECT_EQ(value(), 0);
             QTest::keyRelease(top, Qt::Key_Space);
             // After the release the box shows d2, not a2, because the fixture moved the cursor
             // away.
             EXPECT_TRUE(waitShows(v1, box("d2")));
         },
         1,
         {"chkTest.Change", "chkTest.Click"}},
        {"space with Inactive",
         true,
         1,
         [&] { QTest::keyClick(top, Qt::Key_Space); },
         2,
         {"chkTest.Change", "chkTest.Click"}},
        {"space abandoned by moving the focus",
         false,
         0,
         [&] {
             // Moving the focus while Space is held drops the pending press, so the release
             // neither toggles nor logs anything.
             QTest::keyPress(top, Qt::Key_Space);
             part(*form, "txtOther", "txt_text")->setFocus();
             QTest::keyRelease(top, Qt::Key_Space);
             EXPECT_TRUE(shows(v1, box("d1")));
         },
         0,
         {}},
        {"enter", false, 0, [&] { QTest::keyClick(top, Qt::Key_Return); }, 0, {}},
        {"alt and space", false, 0, [&] { QTest::keyClick(top, Qt::Key_Space, Qt::AltModifier); }, 0, {}},
    };
    // SCOPED_TRACE puts the case name on every failure inside this iteration, so a failure can be
    // traced to its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check.put("Inactive", c.inactive);
        check.put("Value", c.start);
        // Reached from the text box with Tab, as a keyboard user does.
        part(*form, "txtOther", "txt_text")->setFocus();
        QTest::keyClick(top, Qt::Key_Tab);
        // Without focus on the box the key cases would test nothing, so the case stops here.
        ASSERT_TRUE(window->hasFocus());
        log.clear();
        c.keys();
        EXPECT_EQ(value(), c.after);
        std::vector<std::string> seen;
        // Only the check box's own events are compared. Tab and focus traffic from the text box,
        // and cursor moves, are left out.
        for (const auto& e : log.entries)
            if (e.starts_with("chkTest.") && !isFocusMove(e) && e != "chkTest.MouseMove") seen.push_back(e);
        EXPECT_EQ(seen, c.events);
    }
}

// With Enabled off, Space sent straight to the box window and Space sent to the top window must
// both leave Value 0 and raise no events.
TEST_F(CheckBoxTest, DisabledIgnoresSpace) {
    window->setFocus();
    check.put("Enabled", false);
    log.clear();
    QTest::keyClick(window, Qt::Key_Space);
    QTest::keyClick(topWindow(*form), Qt::Key_Space);
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(log.count("chkTest.Change"), 0);
    EXPECT_EQ(log.count("chkTest.Click"), 0);
}

// A write from code shows the normal picture at once; with the cursor resting on the box the
// hovered one comes back without a move.
TEST_F(CheckBoxTest, HoverPictureReturnsAfterWritesUnderTheCursor) {
    // Each case writes a property while the cursor rests on the box. The normal picture must show
    // at once, and the hovered one must come back without a cursor move.
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* atOnce;
        const char* then;
    };
    const Case cases[] = {
        {"Value", [&] { check.put("Value", std::int32_t{1}); }, "d2", "a2"},
        {"ReturnValue", [&] { check.put("ReturnValue", std::int32_t{0}); }, "d1", "a1"},
        {"Enabled off and on",
         [&] {
             check.put("Enabled", false);
             // The 100 ms pause lets the disabled state take effect before Enabled is turned back
             // on.
             QTest::qWait(100);
             check.put("Enabled", true);
         },
         "d1", "a1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from Value 0 and a fresh hover, so the first picture is always a1.
        check.put("Value", std::int32_t{0});
        moveAway();
        moveOver();
        ASSERT_TRUE(waitShows(v1, box("a1")));
        // The cursor rests: the hover poll settles and stops (its 1 ms ticks come late on a
        // busy machine, hence the margin).
        QTest::qWait(lumetra::HoverPoll::kSettleTicks * 25);
        c.write();
        EXPECT_TRUE(shows(v1, box(c.atOnce)));
        EXPECT_TRUE(waitShows(v1, box(c.then)));
    }
}

// The picture path of one click: d1 at rest, a1 when hovered, c1 while pressed, a2 after the
// release, and d2 once the cursor leaves.
TEST_F(CheckBoxTest, BoxPictureFollowsValueHoverAndPress) {
    EXPECT_TRUE(shows(v1, box("d1")));
    moveOver();
    EXPECT_TRUE(waitShows(v1, box("a1")));
    QTest::mousePress(topWindow(*form), Qt::LeftButton, {}, overBox());
    EXPECT_TRUE(waitShows(v1, box("c1")));
    // The toggle runs while the button is still held: the pressed picture of the new value first.
    QTest::mouseRelease(topWindow(*form), Qt::LeftButton, {}, overBox());
    EXPECT_TRUE(waitShows(v1, box("a2")));
    moveAway();
    EXPECT_TRUE(waitShows(v1, box("d2")));

    // A write from code redraws without Change; 2 shows the third picture whatever Inactive says.
    check.put("Value", std::int32_t{2});
    // The Change count stays at the 1 from the earlier click, because the write from code raised
    // none.
    EXPECT_TRUE(shows(v1, box("d3")));
    EXPECT_EQ(log.count("chkTest.Change"), 1);
    // 5 is stored and keeps the picture.
    check.put("ReturnValue", std::int32_t{5});
    // ReturnValue writes the same stored value as Value, since Value reads back 5.
    EXPECT_EQ(value(), 5);
    EXPECT_TRUE(shows(v1, box("d3")));
}

TEST_F(CheckBoxTest, WritingInactiveDoesNotRedraw) {
    // Counts paints on v1 alone. Writing Inactive must record a property change but cause no paint
    // within 30 ms.
    wintest::PaintCounter paints(v1);
    check.put("Inactive", true);
    QTest::qWait(30);
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(log.changes, (std::vector<std::string>{"chkTest.Inactive"}));
}

// A disabled box with Value 1 shows e2. Hover, click and the Alt+D access key must change neither
// the value nor the picture, and must log no check box event at all.
TEST_F(CheckBoxTest, DisabledShowsItsPictureAndTakesNoInput) {
    check.put("Value", std::int32_t{1});
    // 0x0000FF is expected to appear as pure red in the grab below, so the low byte of the colour
    // is its red channel.
    check.put("DisabledColor", std::uint32_t{0x0000FF});
    check.put("Enabled", false);
    EXPECT_TRUE(shows(v1, box("e2")));
    log.clear();
    moveOver();
    click();
    QTest::keyClick(topWindow(*form), Qt::Key_D, Qt::AltModifier);
    QTest::qWait(20);
    EXPECT_EQ(value(), 1);
    EXPECT_TRUE(shows(v1, box("e2")));
    EXPECT_EQ(std::count_if(log.entries.begin(), log.entries.end(),
                            [](const std::string& e) { return e.rfind("chkTest.", 0) == 0; }),
              0)
        << ::testing::PrintToString(log.entries);
    // The caption in the disabled colour.
    const QImage image = grab(caption);
    bool red = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) red = red || image.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);
}

// Alt+D toggles and takes the focus, but logs only Change and no Click. The picture is d2 because
// the cursor is away.
TEST_F(CheckBoxTest, AccessKeyTogglesWithoutClickAndTakesTheFocus) {
    ASSERT_FALSE(window->hasFocus());
    QTest::keyClick(topWindow(*form), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(value(), 1);
    std::vector<std::string> seen;
    for (const auto& e : log.entries)
        if (e.starts_with("chkTest.") && !isFocusMove(e)) seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<std::string>{"chkTest.Change"}));
    EXPECT_TRUE(shows(v1, box("d2")));
    EXPECT_TRUE(window->hasFocus());
    // A second Alt+D, now with focus already on the box, toggles back to 0.
    QTest::keyClick(topWindow(*form), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(value(), 0);
}

// The marked letter is underlined and the marker takes no room.
TEST_F(CheckBoxTest, AccessKeyLetterIsUnderlined) {
    // Writes the caption and grabs the label right after, so both pictures come from the same
    // label at the same size.
    auto drawn = [&](const char* text) {
        check.put("Caption", text);
        return grab(caption);
    };
    const QImage plain = drawn("Download");
    const QImage marked = drawn("&Download");
    // Equal sizes show that the "&" marker takes no room.
    ASSERT_EQ(plain.size(), marked.size());
    const int row = firstDifferingRow(plain, marked);
    EXPECT_NE(row, -1) << "no underline drawn";
    // The first row that differs lies at or below the font ascent, so the difference is an
    // underline below the letters. A result of -1 would mean the two grabs are equal.
    EXPECT_GE(row, caption->fontMetrics().ascent());
}

TEST_F(CheckBoxTest, CaptionColourShowsTheFocus) {
    // The colours are in the same low-byte-red order, so green 0x00FF00 shows as (0, 255, 0) and
    // 0xFF0000 as blue.
    check.put("ForeColor", std::uint32_t{0x00FF00});
    check.put("FocusColor", std::uint32_t{0xFF0000});
    auto hasColour = [&](QRgb colour) {
        const QImage image = grab(caption);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour) return true;
        return false;
    };
    EXPECT_TRUE(hasColour(qRgb(0, 255, 0)));
    window->setFocus();
    // The focus repaint may come after setFocus returns, so the check polls for up to 1000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasColour(qRgb(0, 0, 255)); }, 1000));
    // Once focused, no pixel of ForeColor may remain, so the whole caption has switched colour.
    EXPECT_FALSE(hasColour(qRgb(0, 255, 0)));
    part(*form, "txtOther", "txt_text")->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasColour(qRgb(0, 255, 0)); }, 1000));
}

TEST_F(CheckBoxTest, AutoSizeFollowsTheCaption) {
    const int captionWidth = caption->width();
    // With AutoSize the window is the 16-pixel box column plus the caption's width, and exactly as
    // high as the caption.
    EXPECT_EQ(window->width(), 16 + captionWidth);
    EXPECT_EQ(window->height(), caption->height());
    check.put("Caption", "A much longer caption");
    EXPECT_GT(caption->width(), captionWidth);
    EXPECT_EQ(window->width(), 16 + caption->width());

    check.put("AutoSize", false);
    window->resize(300, 40);
    QApplication::processEvents();
    // Without AutoSize the caption fills the rest after the 16-pixel column, 300 - 16 = 284
    // pixels, at the full 40 pixels of height.
    EXPECT_EQ(caption->geometry(), QRect(16, 0, 284, 40));
    EXPECT_EQ(part(*form, "chkTest", "cmd_move")->geometry(), QRect(0, 0, 300, 40));
    // cmd_none covers the strip under the 13-pixel box, 40 - 13 = 27 pixels high.
    EXPECT_EQ(part(*form, "chkTest", "cmd_none")->geometry(), QRect(0, 13, 13, 27));
}

// While another window is active, hovering leaves the normal picture. Activating the form again
// brings the hovered picture back without moving the cursor.
TEST_F(CheckBoxTest, LooksFreezeWhileTheHostIsInactive) {
    QWidget other;
    other.resize(50, 50);
    other.show();
    QApplication::setActiveWindow(&other);
    moveOver();
    QTest::qWait(50);
    EXPECT_TRUE(shows(v1, box("d1")));
    QApplication::setActiveWindow(win::qt::widgetOf(form->handle()));
    EXPECT_TRUE(waitShows(v1, box("a1")));
}

TEST_F(CheckBoxTest, NoRepaintAtRest) {
    // Pointers to member functions run the same rest check first with the cursor away and then
    // with it resting on the box.
    for (auto move : {&CheckBoxTest::moveAway, &CheckBoxTest::moveOver}) {
        (this->*move)();
        QTest::qWait(100);
        // Counts paints over the whole widget tree of the control, not just the box, after a 100
        // ms settle.
        TreePaints paints(window);
        QTest::qWait(1000);
        EXPECT_EQ(paints.count(), 0);
    }
}

// A two-line caption makes the window taller than the 13-pixel box, which leaves a strip below the
// box at x = 6.
TEST(CheckBoxDeadStrip, BelowTheBoxTakesNothing) {
    auto form = showForm(checkBox("Caption = \"First line\\nsecond line\"\n"));
    EventLog log(*form);
    QWidget* window = windowOf(*form, "chkTest");
    QWidget* v1 = part(*form, "chkTest", "v1");
    ASSERT_GT(window->height(), 13);
    // Two pixels above the bottom lies below the box but still inside the window.
    const QPoint strip(6, window->height() - 2);
    moveCursorTo(*form, window, strip);
    QTest::qWait(30);
    EXPECT_TRUE(shows(v1, box("d1")));
    // A click on the strip must not toggle and must raise no MouseDown, Click or Change, and
    // hovering the strip must not change the picture.
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, inForm(*form, window, strip));
    EXPECT_EQ(form->control("chkTest").get("Value").toInt32(), 0);
    EXPECT_EQ(log.count("chkTest.MouseDown"), 0);
    EXPECT_EQ(log.count("chkTest.Click"), 0);
    EXPECT_EQ(log.count("chkTest.Change"), 0);
    // Right of the strip, over the caption, counts.
    moveCursorTo(*form, window, QPoint(30, window->height() - 2));
    EXPECT_TRUE(waitShows(v1, box("a1")));
    // This test has no fixture TearDown, so it parks the cursor itself.
    win::setCursorPos({0, 0});
}

}  // namespace
