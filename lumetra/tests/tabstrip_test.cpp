// SPDX-License-Identifier: MIT
// The tab strip hosted on a form by its program id: selecting a tab by picture or caption, the
// stacking of the tabs and the fixed size.

#include "lumetra/tests/LumetraTest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace lumetratest;

struct TabStripTest : ::testing::Test {
    std::unique_ptr<win::Form> form = showForm(
        "[control stpTest]\nClass = \"Lumetra.stp_MSN_TabStrip\"\nLeft = 0\nTop = 0\nWidth = 3000\nHeight = 3000\n",
        "Width = 7500\nHeight = 5250\n");
    QWidget* window = windowOf(*form, "stpTest");
    QWidget* tab1 = part(*form, "stpTest", "img_caption1");
    QWidget* tab2 = part(*form, "stpTest", "img_caption2");
    QImage on = storedImage("stp_MSN_TabStrip", "img_on");
    QImage off = storedImage("stp_MSN_TabStrip", "img_off");

    // Clicks a part where no other part covers it.
    void clickPart(const char* name) {
        QWidget* target = part(*form, "stpTest", name);
        const QPoint at = target == tab2 ? QPoint(target->width() - 6, 12) : QPoint(6, 6);
        ASSERT_EQ(window->childAt(target->mapTo(window, at)), target) << name;
        QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, inForm(*form, target, at));
    }
    // Which tab lies on top where the two overlap.
    QWidget* inFront() const { return window->childAt(QPoint(190, 20)); }
    struct State {
        QRect first, second;
        bool firstOn, secondOn;
        QWidget* front;
        bool operator==(const State&) const = default;
    };
    // A tab slot takes its picture's size: the "on" picture is the larger one.
    static bool showsOn(QWidget* tab) { return tab->size() == QSize(199, 33); }
    State state() const { return {tab1->geometry(), tab2->geometry(), showsOn(tab1), showsOn(tab2), inFront()}; }
};

TEST_F(TabStripTest, FirstTabSelectedAtCreation) {
    EXPECT_EQ(tab1->geometry(), QRect(16, 0, 199, 33));
    EXPECT_EQ(tab2->geometry(), QRect(176, 0, 185, 31));
    // The pictures' opaque middle rows, as stored.
    const QImage first = grab(tab1), second = grab(tab2);
    EXPECT_EQ(first.copy(5, 5, 180, 20), on.copy(5, 5, 180, 20));
    EXPECT_EQ(second.copy(5, 5, 170, 20), off.copy(5, 5, 170, 20));
    EXPECT_EQ(inFront(), tab1);
    EXPECT_EQ(part(*form, "stpTest", "Shape2")->geometry(), QRect(0, 72, 449, 217));
}

TEST_F(TabStripTest, CaptionClickEqualsPictureClick) {
    clickPart("img_caption2");
    const State byPicture = state();
    EXPECT_EQ(byPicture.second, QRect(176, 0, 199, 33));
    EXPECT_EQ(byPicture.first, QRect(16, 1, 185, 31));
    EXPECT_TRUE(byPicture.secondOn);
    EXPECT_FALSE(byPicture.firstOn);
    EXPECT_EQ(byPicture.front, tab2);

    clickPart("lbl_caption1");
    EXPECT_EQ(inFront(), tab1);
    clickPart("lbl_caption2");
    EXPECT_TRUE(state() == byPicture);
}

TEST_F(TabStripTest, ReselectingRepaintsNothing) {
    // The first selection moves the other tab one pixel down (both start at the top).
    clickPart("img_caption1");
    EXPECT_EQ(tab2->y(), 1);
    QTest::qWait(50);
    wintest::PaintCounter first(tab1), second(tab2);
    clickPart("img_caption1");
    clickPart("lbl_caption1");
    QTest::qWait(50);
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(second.count, 0);
}

TEST_F(TabStripTest, SizeSnapsBack) {
    for (QSize size : {QSize(100, 100), QSize(600, 400)}) {
        window->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(window->size(), QSize(449, 313));
    }
    const std::string saved = form->toText();
    EXPECT_NE(saved.find("Width = 6735\nHeight = 4695\n"), std::string::npos) << saved;
}

}  // namespace
