// SPDX-License-Identifier: MIT
// The window frame hosted on a form by its program id: its layout of stored pieces, the active
// and inactive looks, the close box, the caption text and dragging.

#include "lumetra/tests/LumetraTest.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace lumetratest;

// The frame is 4500 x 3000 twips, or 300 x 200 pixels, with the given properties. It holds a
// button placed in it through its Container key.
std::string windowFrame(const std::string& properties) {
    return "[control ctlTest]\nClass = \"Lumetra.ctl_Lumetra_Form\"\nLeft = 0\nTop = 0\nWidth = 4500\nHeight = 3000\n\n"
           "[properties ctlTest]\n" +
           properties +
           "\n[control cmdInside]\nClass = \"Lumetra.cmd_Lumetra_Button\"\nContainer = \"ctlTest\"\nLeft = 300\nTop = "
           "600\n"
           "Width = 1200\nHeight = 315\n";
}

// Loads one of the frame's stored pictures by name, to compare against what a part shows.
QImage piece(const char* name) { return storedImage("ctl_Lumetra_Form", name); }

// The form is larger than the frame, so the frame can be dragged within it. r1 is the top-right
// piece, whose picture changes with the window's state and the close box: ar1 when active, dr1
// when inactive, h1 when hovered and c1 when pressed.
struct WindowFrameTest : ::testing::Test {
    std::unique_ptr<win::Form> form = showForm(windowFrame("Caption = \"Korvid\"\n"), "Width = 6000\nHeight = 4500\n");
    EventLog log{*form};
    com::Dispatch frame = form->control("ctlTest");
    QWidget* window = windowOf(*form, "ctlTest");
    QWidget* r1 = part(*form, "ctlTest", "r1");
    QWidget* closeBox = part(*form, "ctlTest", "cmd_click");

    // Before each test, the cursor is moved off the close box and the log is cleared, so the looks
    // and counts start from rest.
    void SetUp() override {
        moveAway();
        log.clear();
    }
    // Puts the cursor at the screen origin so it does not rest over a part when the next test
    // starts.
    void TearDown() override { win::setCursorPos({0, 0}); }
    void moveAway() { moveCursorTo(*form, window, QPoint(150, 100)); }
    QPoint overClose() const { return inForm(*form, closeBox, QPoint(6, 6)); }
    QRect geometryOf(const char* name) const { return part(*form, "ctlTest", name)->geometry(); }
};

// At 300 x 200, the top row is 20 high, the sides are 3 wide and the bottom is 3 high. The close
// box sits 18 pixels from the right edge, and the move strip covers the whole top row.
TEST_F(WindowFrameTest, LayoutPlacesEveryPiece) {
    ASSERT_EQ(window->size(), QSize(300, 200));
    struct Case {
        const char* part;
        QRect place;
    };
    const Case cases[] = {
        {"l1", {0, 0, 54, 20}},          {"m1", {54, 0, 254, 20}},      {"r1", {254, 0, 46, 20}},
        {"l2", {0, 20, 3, 177}},         {"r2", {297, 20, 3, 177}},     {"l3", {0, 197, 18, 3}},
        {"m3", {18, 197, 259, 3}},       {"r3", {277, 197, 24, 3}},     {"img_background", {3, 20, 294, 177}},
        {"cmd_click", {282, 4, 13, 13}}, {"cmd_move", {0, 0, 300, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(geometryOf(c.part), c.place) << c.part;
    EXPECT_EQ(geometryOf("cmd_label").topLeft(), QPoint(5, 4));

    // Shrinking by 100 each way moves the right pieces and the close box 100 left and the bottom
    // row 100 up; the background shrinks by the same amount.
    window->resize(200, 100);
    QApplication::processEvents();
    EXPECT_EQ(geometryOf("r1"), QRect(154, 0, 46, 20));
    EXPECT_EQ(geometryOf("r3"), QRect(177, 97, 24, 3));
    EXPECT_EQ(geometryOf("cmd_click"), QRect(182, 4, 13, 13));
    EXPECT_EQ(geometryOf("img_background"), QRect(3, 20, 194, 77));
}

TEST_F(WindowFrameTest, ActiveAndInactiveSets) {
    struct Slot {
        const char* part;
        const char* active;
        const char* inactive;
    };
    // Each corner part pairs its active picture (prefix a) with its inactive one (prefix d).
    const Slot slots[] = {{"l1", "al1", "dl1"}, {"r1", "ar1", "dr1"}, {"l3", "al3", "dl3"}, {"r3", "ar3", "dr3"}};
    for (const Slot& s : slots) EXPECT_TRUE(waitShows(part(*form, "ctlTest", s.part), piece(s.active))) << s.part;

    QWidget other;
    other.resize(50, 50);
    other.show();
    // Activating another window switches every slot to its inactive picture.
    QApplication::setActiveWindow(&other);
    for (const Slot& s : slots) EXPECT_TRUE(waitShows(part(*form, "ctlTest", s.part), piece(s.inactive))) << s.part;
    // The close box does not react while inactive.
    moveCursorTo(*form, closeBox, QPoint(6, 6));
    QTest::qWait(30);
    // Hovering the close box while inactive leaves dr1 in place.
    EXPECT_TRUE(shows(r1, piece("dr1")));

    QApplication::setActiveWindow(win::qt::widgetOf(form->handle()));
    // On reactivation the cursor is still over the close box, so r1 shows the hover picture rather
    // than ar1.
    EXPECT_TRUE(waitShows(r1, piece("h1")));
    EXPECT_TRUE(waitShows(part(*form, "ctlTest", "l1"), piece("al1")));
}

TEST_F(WindowFrameTest, CloseBoxLooksAndCompletedClicks) {
    QWindow* top = topWindow(*form);
    // Hovering shows h1 and a press shows c1. A release over the box raises CloseWindow once and
    // returns to h1.
    moveCursorTo(*form, closeBox, QPoint(6, 6));
    EXPECT_TRUE(waitShows(r1, piece("h1")));
    QTest::mousePress(top, Qt::LeftButton, {}, overClose());
    EXPECT_TRUE(waitShows(r1, piece("c1")));
    QTest::mouseRelease(top, Qt::LeftButton, {}, overClose());
    EXPECT_EQ(log.count("ctlTest.CloseWindow"), 1);
    EXPECT_TRUE(waitShows(r1, piece("h1")));
    moveAway();
    EXPECT_TRUE(waitShows(r1, piece("ar1")));

    // Pressed, left and released outside: nothing.
    log.clear();
    QTest::mousePress(top, Qt::LeftButton, {}, overClose());
    QTest::mouseMove(top, inForm(*form, window, QPoint(150, 100)));
    QTest::mouseRelease(top, Qt::LeftButton, {}, inForm(*form, window, QPoint(150, 100)));
    EXPECT_EQ(log.count("ctlTest.CloseWindow"), 0);

    // A double click: once.
    QTest::mouseDClick(top, Qt::LeftButton, {}, overClose());
    EXPECT_EQ(log.count("ctlTest.CloseWindow"), 1);
    // The double click raises CloseWindow once and nothing else.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"ctlTest.CloseWindow"}));
}

TEST_F(WindowFrameTest, PressedPictureDuringTheSecondPressOfADoubleClick) {
    moveCursorTo(*form, closeBox, QPoint(6, 6));
    // The events go straight to the close box, because Qt delivers the second press of a double
    // click as a double-click event.
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        const QPoint at(6, 6);
        QMouseEvent event(type, QPointF(at), QPointF(closeBox->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(closeBox, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(waitShows(r1, piece("h1")));
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    // The double-click event shows the pressed picture, as a second press would.
    EXPECT_TRUE(waitShows(r1, piece("c1")));
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(waitShows(r1, piece("h1")));
    // Across both press and release pairs, only one CloseWindow is raised.
    EXPECT_EQ(log.count("ctlTest.CloseWindow"), 1);
}

TEST_F(WindowFrameTest, CaptionAndReturnCaptionAreOneText) {
    // The stored Caption "Korvid" reads back through ReturnCaption.
    EXPECT_EQ(frame.get("ReturnCaption").toText(), "Korvid");
    frame.put("Caption", "X");
    EXPECT_EQ(frame.get("ReturnCaption").toText(), "X");
    frame.put("ReturnCaption", "Y");
    EXPECT_EQ(frame.get("Caption").toText(), "Y");
    // Each put logs its change under the name it used.
    EXPECT_EQ(log.changes, (std::vector<std::string>{"ctlTest.Caption", "ctlTest.ReturnCaption"}));
}

TEST_F(WindowFrameTest, DraggingTheCaptionBar) {
    QWidget* top = win::qt::widgetOf(form->handle());
    // Presses in the caption bar at (100, 10) and drags 30 right and 20 down.
    auto drag = [&] {
        const QPoint from = inForm(*form, window, QPoint(100, 10));
        const QPoint global = top->mapToGlobal(from);
        win::setCursorPos({global.x(), global.y()});
        QTest::mousePress(topWindow(*form), Qt::LeftButton, {}, from);
        const QPoint to = from + QPoint(30, 20);
        const QPoint globalTo = top->mapToGlobal(to);
        QTest::mouseMove(topWindow(*form), to);
        // Released where the cursor is, in the coordinates of the window as it stands now.
        QTest::mouseRelease(topWindow(*form), Qt::LeftButton, {}, top->mapFromGlobal(globalTo));
        QApplication::processEvents();
    };
    struct Case {
        const char* setting;
        com::Variant value;
        QPoint formMoves;
        QPoint frameMoves;
    };
    // MoveForm 1 drags the whole form and leaves the frame in place. False or a null value drags
    // the frame within the form instead. DoMove False stops both.
    const Case cases[] = {
        {"MoveForm", std::int16_t{1}, {30, 20}, {0, 0}},
        {"MoveForm", false, {0, 0}, {30, 20}},
        {"MoveForm", com::Variant::null(), {0, 0}, {30, 20}},
        {"DoMove", false, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        // Each round starts from the settings that move the form, with the frame at the form's
        // origin, and then applies the one setting of its case.
        frame.put("MoveForm", std::int16_t{1});
        frame.put("DoMove", true);
        window->move(0, 0);
        frame.put(c.setting, c.value);
        const QPoint formAt = top->pos();
        drag();
        EXPECT_EQ(top->pos() - formAt, c.formMoves) << c.setting;
        EXPECT_EQ(window->pos(), c.frameMoves) << c.setting;
        // The form is put back so every round starts from the same place.
        top->move(formAt);
    }
}

TEST_F(WindowFrameTest, NoRepaintAtRest) {
    // The cursor rests once in the middle and once over the close box at (288, 10), which lies
    // inside the box's span from 282 to 295.
    for (QPoint at : {QPoint(150, 100), QPoint(288, 10)}) {
        moveCursorTo(*form, window, at);
        // A short wait lets the hover picture settle before the paints are counted over a full
        // second.
        QTest::qWait(150);
        TreePaints paints(window);
        QTest::qWait(1000);
        EXPECT_EQ(paints.count(), 0) << at.x();
    }
}

TEST(WindowFramePersistence, ReturnCaptionWinsAndKeysComeBack) {
    // With both captions stored, ReturnCaption's "Second" is the one kept.
    auto form =
        showForm(windowFrame("Caption = \"First\"\nReturnCaption = \"Second\"\nMoveForm = False\nDoMove = False\n"
                             "BackColor = uint32 255\nAutoRedraw = True\n"));
    com::Dispatch frame = form->control("ctlTest");
    EXPECT_EQ(frame.get("Caption").toText(), "Second");
    EXPECT_FALSE(frame.get("MoveForm").toBool());
    EXPECT_FALSE(frame.get("DoMove").toBool());
    EXPECT_EQ(frame.get("BackColor").toUInt32(), 255u);
    EXPECT_TRUE(frame.get("AutoRedraw").toBool());
    // BackColor 255 paints the inside red.
    EXPECT_EQ(wintest::rgbAt(grab(windowOf(*form, "ctlTest")), 150, 100), "255,0,0");
    EXPECT_FALSE(form->dirty());
    const std::string saved = form->toText();
    // The saved keys include Caption, now "Second", and keep the stored non-default settings.
    EXPECT_NE(
        saved.find("[properties ctlTest]\nAutoRedraw = True\nCaption = \"Second\"\nMoveForm = False\nDoMove = False\n"
                   "BackColor = uint32 255\nReturnCaption = \"Second\"\n"),
        std::string::npos)
        << saved;
}

}  // namespace
