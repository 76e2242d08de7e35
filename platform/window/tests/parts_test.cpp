// SPDX-License-Identifier: MIT
// The parts driven with real input events on the offscreen platform, and checked by what they
// paint.

#include "platform/window/Colour.h"
#include "platform/window/Parts.h"
#include "platform/window/QtBridge.h"
#include "platform/window/tests/GuiTest.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <vector>

namespace {

using wintest::grab;
using wintest::PaintCounter;
using wintest::rgbAt;
using wintest::Window;

QWidget* w(const win::Part& part) { return win::qt::widgetOf(part); }

// Checks the mapping from an OLE colour to red, green and blue: a plain value keeps red in its low
// byte, so 0x00D8E9EC gives 236, 233, 216. A value made with oleColor resolves through the system
// colour table. A high byte of 0x01 comes out black, as does a system index past the table.
TEST(Colour, FixedAndSystemColours) {
    struct Case {
        win::OleColor colour;
        win::Rgb rgb;
    };
    const Case cases[] = {
        {0x00000000, {0, 0, 0}},
        {0x00D8E9EC, {236, 233, 216}},
        {0x00EAF4F5, {245, 244, 234}},
        {win::oleColor(win::SystemColour::WindowText), {0, 0, 0}},
        {win::oleColor(win::SystemColour::ButtonFace), {236, 233, 216}},
        {win::oleColor(win::SystemColour::GrayText), {172, 168, 153}},
        {win::oleColor(win::SystemColour::Window), {255, 255, 255}},
        {0x800000FF, {0, 0, 0}},  // a system colour past the table
        {0x01000000, {0, 0, 0}},
    };
    // Streaming the colour in hex makes a failing case name its input as it is written in the
    // table.
    for (const Case& c : cases) EXPECT_EQ(win::toRgb(c.colour), c.rgb) << std::hex << c.colour;
}

// The expected key is the letter after a single marker, upper-cased. "&&" is a literal ampersand
// and is skipped, so in "a&&&b" the third '&' marks 'b' and the result is 'B'. A marker at the
// end, empty text and text without a marker all give 0.
TEST(AccessKeys, MarkedLetter) {
    const std::pair<const char*, char> cases[] = {
        {"&Lumetra Button", 'L'}, {"S&tart", 'T'}, {"a&&b", 0}, {"a&&&b", 'B'}, {"end&", 0}, {"", 0}, {"...", 0}};
    for (const auto& [text, key] : cases) EXPECT_EQ(win::accessKeyOf(text), key) << text;
}

TEST(PictureSlot, SamePictureIsNotRepainted) {
    Window window;
    win::PictureSlot slot(window.root);
    slot.setGeometry({0, 0, 10, 10});
    // Red and blue are separate pictures of the same size, so only their identity and contents can
    // tell them apart.
    const auto red = win::Picture::filled({10, 10}, {255, 0, 0});
    const auto blue = win::Picture::filled({10, 10}, {0, 0, 255});
    slot.setPicture(red);
    // Lets the first picture's paint finish before counting, so only paints caused by the later
    // calls are counted.
    QApplication::processEvents();

    PaintCounter paints(w(slot));
    // Giving the slot the picture it already shows must schedule no paint, so the count stays at
    // 0.
    slot.setPicture(red);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);

    slot.setPicture(blue);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    // The slot keeps the very picture it was handed, compared by handle and not by pixels.
    EXPECT_EQ(slot.picture()->handle(), blue->handle());
    EXPECT_NE(red->handle(), blue->handle());
    // The centre pixel of the 10 by 10 slot proves the repaint drew the new picture.
    EXPECT_EQ(rgbAt(grab(w(slot)), 5, 5), "0,0,255");
}

TEST(PictureSlot, StretchFillsTheSlotNaturalDoesNot) {
    Window window;
    const auto green = win::Picture::filled({2, 2}, {0, 255, 0});
    win::PictureSlot stretched(window.root, win::Stretch::ToSlot);
    // The stretched slot is 20 by 10 at the top; the 2 by 2 picture must cover it all.
    stretched.setGeometry({0, 0, 20, 10});
    stretched.setPicture(green);
    win::PictureSlot natural(window.root, win::Stretch::Natural);
    // The natural slot sits 20 rows lower, so its pixels start at window row 20.
    natural.setGeometry({0, 20, 20, 10});
    natural.setPicture(green);
    window.root.setBackColor(0x000000FF);  // red behind
    QApplication::processEvents();

    const QImage image = grab(window.top.window());
    // Pixel (19, 9) is the far corner of the stretched slot, so it is green only if the picture
    // was scaled to 20 by 10.
    EXPECT_EQ(rgbAt(image, 19, 9), "0,255,0");
    // Pixel (1, 21) is slot pixel (1, 1), inside the 2 by 2 picture drawn at its own size.
    EXPECT_EQ(rgbAt(image, 1, 21), "0,255,0");
    // Pixel (19, 29) is the natural slot's far corner, outside the picture, so the red root shows
    // through.
    EXPECT_EQ(rgbAt(image, 19, 29), "255,0,0");

    // With FollowsPicture sizing, the slot takes the picture's size at once, 7 by 3, without
    // processing events.
    win::PictureSlot follows(window.root, win::Stretch::Natural, win::PictureSlot::Sizing::FollowsPicture);
    follows.setPicture(win::Picture::filled({7, 3}, {1, 2, 3}));
    EXPECT_EQ(follows.width(), 7);
    EXPECT_EQ(follows.height(), 3);
}

TEST(Label, AccessKeyIsUnderlinedNotShown) {
    Window window;
    win::Label marked(window.root);
    win::Label plain(window.root, win::Label::AccessKeys::Off);
    marked.setAutoSize(true);
    plain.setAutoSize(true);
    marked.setText("&Lumetra");
    plain.setText("&Lumetra");
    // The marker takes no room where it is a marker, and is printed where it is not.
    EXPECT_LT(marked.width(), plain.width());
    // With markers on, "a&&b" draws one '&', so it must be exactly as wide as "a&b" drawn with
    // markers off.
    win::Label doubled(window.root);
    doubled.setAutoSize(true);
    doubled.setText("a&&b");
    win::Label single(window.root, win::Label::AccessKeys::Off);
    single.setAutoSize(true);
    single.setText("a&b");
    EXPECT_EQ(doubled.width(), single.width());
}

// A label no taller than its letters still shows the marked letter's underline, on its last row.
TEST(Label, AccessKeyUnderlineStaysInsideALowLabel) {
    Window window;
    struct Case {
        win::Align align;
        const char* name;
    };
    // Left and centre alignment put the letters, and so the underline, at different x positions;
    // both must keep the underline.
    for (const Case& c : {Case{win::Align::Left, "left"}, Case{win::Align::Center, "centre"}}) {
        SCOPED_TRACE(c.name);
        // Each call builds a new label with the same font, alignment and 13-pixel height, so the
        // two grabs differ only by the marker.
        auto drawn = [&](const char* text) {
            win::Label label(window.root);
            label.setFont({"", 14.0, win::FontWeight::Normal});
            label.setAlignment(c.align);
            label.setGeometry({0, 0, 120, 13});
            label.setText(text);
            return grab(w(label));
        };
        const QImage plain = drawn("Start");
        const QImage marked = drawn("&Start");
        // Row 12 is the last row of the 13-pixel label, where the underline must land.
        int lastRowMarks = 0;
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, 12) != marked.pixel(x, 12)) ++lastRowMarks;
        // More than 2 but fewer than 40 changed pixels means one letter's underline, not the whole
        // word's and not noise.
        EXPECT_GT(lastRowMarks, 2) << "no underline on the last row";
        EXPECT_LT(lastRowMarks, 40) << "more than the one letter underlined";
        // Rows 0 to 11 must match pixel for pixel, so the marker adds the underline and nothing
        // else.
        EXPECT_EQ(plain.copy(0, 0, 120, 12), marked.copy(0, 0, 120, 12)) << "the letters themselves are unchanged";
    }
}

TEST(Label, ClickAndColour) {
    Window window;
    win::Label label(window.root);
    label.setGeometry({0, 0, 80, 20});
    label.setText("XXXXXXXX");
    // 0x000000FF has its low byte set, so it is pure red.
    label.setForeColor(0x000000FF);
    label.setBackground(win::Label::Background::Opaque, 0x00FFFFFF);
    int clicks = 0;
    label.onClick = [&] { ++clicks; };
    // The click lands at (5, 5), inside the 80 by 20 label, and must raise exactly one Click.
    QTest::mouseClick(w(label), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);

    const QImage image = grab(w(label));
    // Searches the whole image for any strongly red pixel, because where the glyphs fall depends
    // on the font.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 80;
    EXPECT_TRUE(red);
    // The bottom-right corner lies past the text, so it shows the opaque white background.
    EXPECT_EQ(rgbAt(image, 79, 19), "255,255,255");
}

// Each test gets a fresh window and a 150 by 15 field that holds the focus. processEvents lets the
// focus settle before keys are sent.
struct EditFixture : ::testing::Test {
    Window window;
    win::EditField edit{window.root};
    void SetUp() override {
        edit.setGeometry({0, 0, 150, 15});
        edit.setFocus();
        QApplication::processEvents();
    }
};

TEST_F(EditFixture, KeyPressArgumentsTheHostChangesTakeEffect) {
    // The handler gets the character by reference. Setting it to 0 drops the key, and another
    // value is typed in its place, so "axyz" becomes "byz".
    edit.onKeyPress = [](std::int16_t& ascii) {
        if (ascii == 'x') ascii = 0;    // swallowed
        if (ascii == 'a') ascii = 'b';  // replaced
    };
    QTest::keyClicks(w(edit), "axyz");
    EXPECT_EQ(edit.text(), "byz");
}

TEST_F(EditFixture, KeyDownCodeZeroSkipsTheKey) {
    edit.setText("abc");
    edit.setSelStart(3);
    std::vector<std::int16_t> codes;
    // The key code comes by reference and zero cancels the key. Backspace (8) is cancelled, so
    // "abc" stays whole, while Left (37) still moves the caret from 3 to 2. Both codes are
    // reported before the handler decides.
    edit.onKeyDown = [&](std::int16_t& code, std::int16_t&) {
        codes.push_back(code);
        if (code == 8) code = 0;  // no backspace
    };
    QTest::keyClick(w(edit), Qt::Key_Backspace);
    QTest::keyClick(w(edit), Qt::Key_Left);
    EXPECT_EQ(edit.text(), "abc");
    EXPECT_EQ(edit.selStart(), 2);
    EXPECT_EQ(codes, (std::vector<std::int16_t>{8, 37}));
}

TEST_F(EditFixture, SelectionProperties) {
    edit.setText("Hello world");
    // Start 6 and length 5 select "world" in "Hello world".
    edit.setSelStart(6);
    edit.setSelLength(5);
    EXPECT_EQ(edit.selText(), "world");
    EXPECT_EQ(edit.selStart(), 6);
    EXPECT_EQ(edit.selLength(), 5);
    // Replacing the selection leaves an empty selection with the caret after the new text: 6 + 5 =
    // 11.
    edit.setSelText("there");
    EXPECT_EQ(edit.text(), "Hello there");
    EXPECT_EQ(edit.selLength(), 0);
    EXPECT_EQ(edit.selStart(), 11);
    // A start past the end is clamped to the text length, 11.
    edit.setSelStart(100);
    EXPECT_EQ(edit.selStart(), 11);
    edit.setSelStart(0);
    // A length past the end is clamped to what remains from start 0, which is 11.
    edit.setSelLength(100);
    EXPECT_EQ(edit.selLength(), 11);
}

TEST_F(EditFixture, LockedFieldTakesNoTypingButCodeMayWrite) {
    int changes = 0;
    edit.onChange = [&] { ++changes; };
    // Locking blocks typed input only; setSelText still writes, and raises Change once.
    edit.setLocked(true);
    QTest::keyClicks(w(edit), "abc");
    EXPECT_EQ(edit.text(), "");
    edit.setSelText("code");
    EXPECT_EQ(edit.text(), "code");
    EXPECT_TRUE(edit.locked());
    EXPECT_EQ(changes, 1);
    // Setting the text it already has raises no second Change, so the count stays at 1.
    edit.setText("code");
    EXPECT_EQ(changes, 1);
}

TEST_F(EditFixture, PasswordCharHidesTheText) {
    // Only the first character of "*x" is kept as the password character.
    edit.setPasswordChar("*x");
    EXPECT_EQ(edit.passwordChar(), "*");
    QTest::keyClicks(w(edit), "secret");
    EXPECT_EQ(edit.text(), "secret");
    // The cast relies on the field's widget being a QLineEdit.
    auto* line = static_cast<QLineEdit*>(w(edit));
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // The field keeps the real text while the widget shows one '*' for each of the six letters.
    EXPECT_EQ(line->displayText(), QString(6, QChar('*')));
    // An empty password character turns masking off again.
    edit.setPasswordChar("");
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
}

TEST_F(EditFixture, MouseEventsAndClicks) {
    std::vector<std::string> seen;
    edit.onMouseDown = [&](const win::MouseEvent& e) { seen.push_back("down" + std::to_string(e.button)); };
    edit.onMouseUp = [&](const win::MouseEvent& e) { seen.push_back("up" + std::to_string(e.button)); };
    edit.onClick = [&] { seen.push_back("click"); };
    edit.onDblClick = [&] { seen.push_back("dbl"); };
    // Button numbers follow the event's button: right is 2. A press and release at the same point
    // add a click.
    QTest::mouseClick(w(edit), Qt::RightButton, {}, QPoint(3, 3));
    // The expected list shows that the double click sent straight to the widget adds only "dbl".
    QTest::mouseDClick(w(edit), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(seen, (std::vector<std::string>{"down2", "up2", "click", "dbl"}));
}

TEST(InputOverlay, ClickOnlyWhenReleasedOverIt) {
    Window window;
    win::InputOverlay overlay(window.root);
    overlay.setGeometry({10, 10, 50, 20});
    std::vector<std::string> seen;
    overlay.onMouseDown = [&](const win::MouseEvent& e) { seen.push_back("down" + std::to_string(e.button)); };
    overlay.onMouseUp = [&](const win::MouseEvent& e) { seen.push_back("up" + std::to_string(e.button)); };
    overlay.onClick = [&] { seen.push_back("click"); };
    overlay.onDblClick = [&](const win::MouseEvent& e) {
        seen.push_back("dbl" + std::to_string(e.button) + "@" + std::to_string(int(e.x)) + "," +
                       std::to_string(int(e.y)));
    };

    // A press and release at the same point inside the overlay give down, up and click; left is
    // button 1.
    QTest::mouseClick(w(overlay), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(seen, (std::vector<std::string>{"down1", "up1", "click"}));

    seen.clear();
    // The release at x 80 lies outside the 50-wide overlay, so no click follows.
    QTest::mousePress(w(overlay), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(w(overlay), Qt::LeftButton, {}, QPoint(80, 5));
    EXPECT_EQ(seen, (std::vector<std::string>{"down1", "up1"}));

    // A double click as the platform delivers it.
    seen.clear();
    QWindow* top = window.top.windowHandle();
    // Window point (15, 15) is (5, 5) inside the overlay at (10, 10), and that local point is what
    // the double-click event reports. The platform's sequence ends with a second release that adds
    // no second click.
    QTest::mouseDClick(top, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(seen, (std::vector<std::string>{"down1", "up1", "click", "dbl1@5,5", "up1"}));
}

// Every part that raises Click does so only for a press and a release both over it.
TEST(Click, OnlyForAReleaseOverThePart) {
    Window window;
    win::EditField edit{window.root};
    win::PictureSlot picture{window.root};
    win::Label label{window.root};
    // Each part type has its own onClick member, so every case carries a setter that installs the
    // counter on it.
    struct Case {
        const char* name;
        win::Part& part;
        std::function<void(std::function<void()>)> listen;
    };
    const Case cases[] = {
        {"edit field", edit, [&](std::function<void()> f) { edit.onClick = std::move(f); }},
        {"picture slot", picture, [&](std::function<void()> f) { picture.onClick = std::move(f); }},
        {"label", label, [&](std::function<void()> f) { label.onClick = std::move(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same place, so x 80 is always past the part's 50-pixel width.
        c.part.setGeometry({10, 10, 50, 20});
        int clicks = 0;
        c.listen([&] { ++clicks; });
        QTest::mousePress(w(c.part), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(w(c.part), Qt::LeftButton, {}, QPoint(80, 5));
        EXPECT_EQ(clicks, 0);
        QTest::mouseClick(w(c.part), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(clicks, 1);
        // The part is shrunk to nothing afterwards so it cannot lie over the next case's part at
        // the same place.
        c.part.setGeometry({0, 0, 0, 0});
    }
}

TEST(InputOverlay, MoveReportsHeldButtons) {
    Window window;
    win::InputOverlay overlay(window.root);
    overlay.setGeometry({0, 0, 50, 20});
    std::vector<int> masks;
    std::vector<float> xs;
    overlay.onMouseMove = [&](const win::MouseEvent& e) {
        masks.push_back(e.button);
        xs.push_back(e.x);
    };
    // A move with no buttons held reports mask 0.
    QMouseEvent plain(QEvent::MouseMove, QPointF(7, 3), QPointF(7, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w(overlay), &plain);
    // Left and right held give mask 1 | 2 = 3. The x values show that the local position is
    // reported as a float.
    QMouseEvent held(QEvent::MouseMove, QPointF(9, 3), QPointF(9, 3), Qt::NoButton, Qt::LeftButton | Qt::RightButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w(overlay), &held);
    EXPECT_EQ(masks, (std::vector<int>{0, 3}));
    EXPECT_EQ(xs, (std::vector<float>{7, 9}));
}

TEST(HiddenButton, AccessKeyClicksIt) {
    Window window;
    win::HiddenButton button(window.root, "AutoClick");
    // A button the user cannot see still answers its access key.
    button.setGeometry({0, 300, 10, 10});  // below the window's visible area
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // Only the key is taken from the marked text ("&Lumetra Button" gives L); the caption is left
    // as set.
    button.setAccessKeyFrom("&Lumetra Button");
    EXPECT_EQ(button.caption(), "AutoClick");
    QApplication::processEvents();

    QWindow* top = window.top.windowHandle();
    QTest::keyClick(top, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    // A plain L and Alt+B, a letter that is not marked, must not click.
    QTest::keyClick(top, Qt::Key_L);
    QTest::keyClick(top, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    // Text without a marker removes the access key, so Alt+L no longer clicks.
    button.setAccessKeyFrom("No key");
    QTest::keyClick(top, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
}

TEST(HiddenButton, NoAccessKeyForAHiddenOrCoveredHolder) {
    Window window;
    win::Panel holder(window.root);
    holder.setGeometry({10, 10, 80, 20});
    win::HiddenButton button(holder, "AutoClick");
    // The button lies outside the 80 by 20 holder, so only the holder's visibility and cover
    // decide.
    button.setGeometry({0, 100, 1, 1});
    button.setAccessKeyFrom("&Go");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // Added after the holder, so it lies above it where they overlap.
    win::Panel cover(window.root);
    // The cover starts empty; each case sets its own shape.
    cover.setGeometry({0, 0, 0, 0});
    QWindow* top = window.top.windowHandle();

    struct Case {
        const char* name;
        win::Rect cover;
        bool holderShown;
        int clicks;
    };
    // The holder spans x 10 to 90 and y 10 to 30, with its centre at (50, 20). A cover 40 wide
    // ends at x 40, short of the centre, so the key still works. A cover over the whole holder
    // blocks it.
    const Case cases[] = {
        {"free", {0, 0, 0, 0}, true, 1},
        {"covered", {0, 0, 200, 100}, true, 0},
        {"covered beside its centre only", {0, 0, 40, 100}, true, 1},
        {"hidden", {0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        cover.setGeometry(c.cover);
        holder.setVisible(c.holderShown);
        // The counter is reset for each case, so each case's expected count stands alone.
        clicks = 0;
        QTest::keyClick(top, Qt::Key_G, Qt::AltModifier);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST(Panel, ButtonKeysAsAPushButtonHasThem) {
    Window window;
    win::Panel panel(window.root, win::Panel::Focus::Takes);
    panel.setGeometry({10, 10, 50, 20});
    win::Panel other(window.root, win::Panel::Focus::Takes);
    other.setGeometry({10, 40, 50, 20});
    std::vector<std::string> seen;
    panel.onKeyDown = [&](std::int16_t& code, std::int16_t&) { seen.push_back("down" + std::to_string(code)); };
    panel.onKeyUp = [&](std::int16_t& code, std::int16_t&) { seen.push_back("up" + std::to_string(code)); };
    panel.onButtonKey = [&](win::Panel::ButtonKey key) {
        using K = win::Panel::ButtonKey;
        seen.push_back(key == K::SpaceDown ? "SPACE"
                       : key == K::SpaceUp ? "RELEASE"
                       : key == K::Enter   ? "ENTER"
                                           : "ABANDON");
    };
    QWidget* widget = w(panel);
    // These build raw key events so the auto-repeat flag and the modifiers can be set. Space
    // carries the text " ".
    auto press = [&](Qt::Key key, bool repeat = false, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent e(QEvent::KeyPress, key, mods, key == Qt::Key_Space ? " " : "", repeat);
        QApplication::sendEvent(widget, &e);
    };
    auto release = [&](Qt::Key key, bool repeat = false) {
        QKeyEvent e(QEvent::KeyRelease, key, {}, key == Qt::Key_Space ? " " : "", repeat);
        QApplication::sendEvent(widget, &e);
    };

    struct Case {
        const char* name;
        std::function<void()> keys;
        std::vector<std::string> seen;
    };
    // The key code comes first, then the button meaning, so each list shows both layers in order.
    const Case cases[] = {
        {"space",
         [&] { QTest::keyClick(window.top.windowHandle(), Qt::Key_Space); },
         {"down32", "SPACE", "up32", "RELEASE"}},
        {"held space repeats",
         [&] {
             press(Qt::Key_Space);
             // Auto-repeat events are still reported as key down and key up, but the repeated
             // release and press add no SPACE or RELEASE. Only the final real release gives
             // RELEASE.
             release(Qt::Key_Space, true);
             press(Qt::Key_Space, true);
             release(Qt::Key_Space);
         },
         {"down32", "SPACE", "up32", "down32", "up32", "RELEASE"}},
        {"enter and return",
         [&] {
             // Return and Enter both report code 13 and ENTER; the repeated Enter gives only the
             // key code.
             press(Qt::Key_Return);
             press(Qt::Key_Enter);
             press(Qt::Key_Enter, true);
         },
         {"down13", "ENTER", "down13", "ENTER", "down13"}},
        {"with alt or ctrl",
         [&] {
             // With Alt or Ctrl held, the keys reach the key handlers but act as no button key.
             press(Qt::Key_Space, false, Qt::AltModifier);
             release(Qt::Key_Space);
             press(Qt::Key_Return, false, Qt::ControlModifier);
         },
         {"down32", "up32", "down13"}},
        {"focus lost while down",
         [&] {
             press(Qt::Key_Space);
             // Moving the focus while space is down abandons the press; the later release is still
             // reported as a key up.
             w(other)->setFocus();
             release(Qt::Key_Space);
         },
         {"down32", "SPACE", "ABANDON", "up32"}},
        {"disabled while down",
         [&] {
             press(Qt::Key_Space);
             panel.setEnabled(false);
             release(Qt::Key_Space);
             panel.setEnabled(true);
         },
         // A disabled part gets no keys at all.
         {"down32", "SPACE", "ABANDON"}},
    };
    for (const Case& c : cases) {
        // Earlier cases move the focus or disable the panel, so the focus is restored before every
        // case.
        widget->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(widget->hasFocus()) << c.name;
        seen.clear();
        c.keys();
        EXPECT_EQ(seen, c.seen) << c.name;
    }
}

TEST(PrintSurface, KeepsWhatWasPrintedAcrossRepaints) {
    Window window;
    win::PrintSurface surface(window.root);
    surface.setGeometry({0, 0, 120, 30});
    surface.setBackColor(0x00FFFFFF);
    // The text is drawn in black from (15, 0) on the white surface; four W's must measure wider
    // than one.
    surface.print("WWWW", {15, 0}, 0x00000000);
    EXPECT_GT(surface.textWidth("WWWW"), surface.textWidth("W"));
    // Forces a full repaint before grabbing, so the count shows what survives a repaint and not
    // what was drawn once.
    auto darkPixels = [&] {
        w(surface)->repaint();
        const QImage image = grab(w(surface));
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_GT(darkPixels(), 10);
    // The second repaint must still show the text, so what was printed is kept and not lost after
    // one paint.
    EXPECT_GT(darkPixels(), 10);
    // After clear, a repaint shows no dark pixels at all.
    surface.clear();
    EXPECT_EQ(darkPixels(), 0);
}

TEST(LinePart, DrawsBetweenItsPoints) {
    Window window;
    window.root.setBackColor(0x00FFFFFF);
    win::LinePart line(window.root, 0x00C0C0C0);
    line.setPoints({5, 7}, {40, 7});
    win::LinePart diagonal(window.root, 0x00C0C0C0);
    diagonal.setPoints({5, 7}, {2, 10});
    QApplication::processEvents();
    const QImage image = grab(&window.top);
    // 0x00C0C0C0 gives 192 in each channel. The line along row 7 covers (20, 7) but leaves row 8
    // white, so it is one pixel thick.
    EXPECT_EQ(rgbAt(image, 20, 7), "192,192,192");
    EXPECT_EQ(rgbAt(image, 20, 8), "255,255,255");
    // From (5, 7) to (2, 10), x falls by one as y rises by one: (4, 8), then (3, 9), so that pixel
    // is grey.
    EXPECT_EQ(rgbAt(image, 3, 9), "192,192,192");
    EXPECT_EQ(line.from(), (win::Point{5, 7}));
    EXPECT_EQ(line.to(), (win::Point{40, 7}));
}

TEST(Part, GeometryVisibilityAndHandles) {
    Window window;
    auto panel = std::make_unique<win::Panel>(window.root);
    panel->setGeometry({3, 4, 50, 21});
    EXPECT_EQ(panel->geometry(), (win::Rect{3, 4, 50, 21}));
    panel->setVisible(false);
    EXPECT_FALSE(panel->isVisible());
    // The handle is non-zero, distinct from the root's, and maps back to the part's widget.
    const win::Handle handle = panel->handle();
    EXPECT_NE(handle, 0);
    EXPECT_EQ(win::qt::widgetOf(handle), w(*panel));
    EXPECT_NE(handle, window.root.handle());
    // Once the part is destroyed its old handle resolves to nullptr and not to a stale widget.
    panel.reset();
    EXPECT_EQ(win::qt::widgetOf(handle), nullptr);
}

}  // namespace
