// SPDX-License-Identifier: MIT
// What a host does with its controls through the form: focus and its events, visibility and
// stacking, the window's own keys, label fonts, Enabled through the control, stable positions.

#include "platform/window/Form.h"
#include "platform/window/QtBridge.h"
#include "platform/window/tests/GuiTest.h"

#include "base/Failure.h"
#include "base/testsupport/ScratchFolder.h"
#include "platform/com/Result.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds, shows and activates a form, then waits until its window is active so that focus events
// arrive. It uses EXPECT and not ASSERT because gtest's ASSERT macros only work in functions
// returning void.
std::unique_ptr<win::Form> shownForm(const std::string& text) {
    auto form = win::Form::fromText(text, "test");
    form->show();
    QWidget* top = win::qt::widgetOf(form->handle());
    QApplication::setActiveWindow(top);
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
    return form;
}

// Two test fields and a list box with tab indexes 0 to 2, plus a timer, which has no window and so
// can never take the focus.
const char* kFields =
    "[form f]\nWidth = 3000\nHeight = 1500\n\n"
    "[control fldA]\nClass = \"WindowTest.TestField\"\nWidth = 1200\nHeight = 300\nTabIndex = 0\n\n"
    "[control fldB]\nClass = \"WindowTest.TestField\"\nTop = 450\nWidth = 1200\nHeight = 300\nTabIndex = 1\n\n"
    "[control lstLog]\nClass = \"ListBox\"\nTop = 900\nWidth = 1200\nHeight = 450\nTabIndex = 2\n\n"
    "[control tmrIdle]\nClass = \"Timer\"\n";

TEST(FormHosting, FocusMovesAreReportedAndTheHostCanGiveTheFocus) {
    auto form = shownForm(kFields);
    std::vector<std::string> events;
    form->onEvent = [&](const std::string& control, const std::string& event, std::vector<com::Variant>& args) {
        EXPECT_TRUE(args.empty());
        events.push_back(control + "." + event);
    };

    // The window opens with the focus on the first control in keyboard order.
    EXPECT_EQ(form->focusedControl(), "fldA");
    // Names are matched without regard to case, but focusedControl reports the name as described.
    form->setFocus("FLDB");
    EXPECT_EQ(form->focusedControl(), "fldB");
    // Giving the focus to the control that already has it reports nothing; the expected list has
    // no event for this call.
    form->setFocus("fldB");
    form->setFocus("lstLog");
    EXPECT_EQ(events,
              (std::vector<std::string>{"fldA.LostFocus", "fldB.GotFocus", "fldB.LostFocus", "lstLog.GotFocus"}));
    EXPECT_EQ(form->focusedControl(), "lstLog");

    // Tab moves the focus the same way.
    events.clear();
    // Tab from lstLog (TabIndex 2) wraps to fldA (TabIndex 0).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(events, (std::vector<std::string>{"lstLog.LostFocus", "fldA.GotFocus"}));

    // A LostFocus handler keeping the focus where it was, as "Close" does while a job's messages show.
    events.clear();
    // The handler calls setFocus from inside a LostFocus report, so the form must handle a focus
    // change made while it is still reporting another one.
    form->onEvent = [&](const std::string& control, const std::string& event, std::vector<com::Variant>&) {
        events.push_back(control + "." + event);
        if (control == "fldA" && event == "LostFocus") form->setFocus("fldA");
    };
    form->setFocus("fldB");
    // fldB gets neither event: the focus goes straight back to fldA, and the form reports only
    // what finally happened.
    EXPECT_EQ(events, (std::vector<std::string>{"fldA.LostFocus", "fldA.GotFocus"}));
    EXPECT_EQ(form->focusedControl(), "fldA");

    // The timer cannot take the focus and "nothing" names no control, so both throw.
    for (const char* name : {"tmrIdle", "nothing"}) EXPECT_THROW(form->setFocus(name), kv::Failure) << name;
}

// The focus moves to another top-level window and back. The control keeps its focus, and neither
// change is reported as LostFocus or GotFocus.
TEST(FormHosting, FocusLeavingTheWindowIsNoLostFocus) {
    auto form = shownForm(kFields);
    form->setFocus("fldA");
    std::vector<std::string> events;
    form->onEvent = [&](const std::string& control, const std::string& event, std::vector<com::Variant>&) {
        events.push_back(control + "." + event);
    };
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QWidget* top = win::qt::widgetOf(form->handle());
    QApplication::setActiveWindow(top);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    // gtest evaluates the streamed message only when the check fails, that is when events is not
    // empty, so front() is never called on an empty vector.
    EXPECT_TRUE(events.empty()) << events.front();
    EXPECT_EQ(form->focusedControl(), "fldA");
}

// 1500 twips is 100 pixels and 750 is 50. BackColor holds OLE colours, with red in the low byte:
// 255 is red (lblCover), 65280 is green (lblA) and 16711680 is blue (lblB).
TEST(FormHosting, ShownControlIsRaisedAboveItsSiblings) {
    // lblCover is described first, so it lies below the two others until raised.
    auto form = shownForm(
        "[form f]\nWidth = 1500\nHeight = 1500\n\n"
        "[control lblCover]\nClass = \"Label\"\nWidth = 1500\nHeight = 1500\nVisible = False\n\n"
        "[properties lblCover]\nBackStyle = 1\nBackColor = uint32 255\n\n"
        "[control lblA]\nClass = \"Label\"\nWidth = 750\nHeight = 750\n\n"
        "[properties lblA]\nBackStyle = 1\nBackColor = uint32 65280\n\n"
        "[control lblB]\nClass = \"Label\"\nLeft = 750\nWidth = 750\nHeight = 750\n\n"
        "[properties lblB]\nBackStyle = 1\nBackColor = uint32 16711680\n");
    QWidget* top = win::qt::widgetOf(form->handle());
    EXPECT_FALSE(form->isVisible("lblCover"));
    form->setVisible("lblCover", win::Visibility::Shown);
    EXPECT_TRUE(form->isVisible("LBLCOVER"));
    // Once shown, the cover stays at the bottom of the stacking order. It shows only at (20,70),
    // where neither label lies; lblA covers (20,20) and lblB covers (70,20).
    QImage image = wintest::grab(top);
    EXPECT_EQ(wintest::rgbAt(image, 20, 20), "0,255,0");
    EXPECT_EQ(wintest::rgbAt(image, 70, 20), "0,0,255");
    EXPECT_EQ(wintest::rgbAt(image, 20, 70), "255,0,0");

    // Only raise puts the cover above both labels, so every sampled pixel turns red.
    form->raise("lblCover");
    image = wintest::grab(top);
    EXPECT_EQ(wintest::rgbAt(image, 20, 20), "255,0,0");
    EXPECT_EQ(wintest::rgbAt(image, 70, 20), "255,0,0");

    // Hiding the cover again lets lblA show through, and raising an unknown name throws.
    form->setVisible("lblCover", win::Visibility::Hidden);
    EXPECT_EQ(wintest::rgbAt(wintest::grab(top), 20, 20), "0,255,0");
    EXPECT_THROW(form->raise("lblNone"), kv::Failure);
}

TEST(FormHosting, TheDescriptionCarriesTheWindow) {
    kvtest::ScratchFolder folder;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder.path("icon.png"))));

    const std::string text =
        "[form frmMain]\nCaption = \"Korvid\"\nLeft = 0\nTop = 0\nWidth = 5205\nHeight = 4770\n"
        "BorderStyle = 0\nFontName = \"Verdana\"\nFontSize = 9.75\nFontBold = True\n"
        "StartUpPosition = 2\nIcon = \"" +
        folder.path("icon.png") +
        "\"\n\n"
        "[control lblCaption]\nClass = \"Label\"\nWidth = 1500\nHeight = 255\n\n"
        "[properties lblCaption]\nCaption = \"Options\"\nFontName = \"MS Sans Serif\"\n"
        "FontSize = 8.25\nFontBold = True\n\n"
        "[control lblPlain]\nClass = \"Label\"\nTop = 300\nWidth = 1500\nHeight = 255\n";
    auto form = win::Form::fromText(text, "test");
    form->show();
    QWidget* top = win::qt::widgetOf(form->handle());
    EXPECT_EQ(top->windowTitle(), "Korvid");
    // 5205 / 15 = 347 and 4770 / 15 = 318 pixels.
    EXPECT_EQ(top->size(), QSize(347, 318));
    EXPECT_FALSE(top->windowIcon().isNull());
    EXPECT_EQ(top->font().pointSizeF(), 9.75);
    EXPECT_TRUE(top->font().bold());
    EXPECT_EQ(top->font().family(), "Verdana");
    // StartUpPosition 2 centres the window on the screen's available area, to within one pixel of
    // rounding.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(top->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(top->geometry().center().y() - screen.center().y()), 1);

    // A label's font comes from its own properties section and falls back to the form's font when
    // that section has no font keys.
    const QFont caption = win::qt::widgetOf(form->controlWindow("lblCaption"))->font();
    EXPECT_EQ(caption.pointSizeF(), 8.25);
    EXPECT_TRUE(caption.bold());
    EXPECT_EQ(caption.family(), "MS Sans Serif");
    // A face Debian ships draws it.
    EXPECT_TRUE(QFontInfo(caption).family().startsWith("DejaVu Sans")) << QFontInfo(caption).family().toStdString();
    // A label without a font of its own takes the form's.
    EXPECT_EQ(win::qt::widgetOf(form->controlWindow("lblPlain"))->font().pointSizeF(), 9.75);

    // A centred window keeps its stored position; the window's keys come back on saving.
    const std::string saved = form->toText();
    // The saved text keeps the stored Left = 0 and Top = 0, not the centred position, along with
    // every window key in its order.
    EXPECT_NE(saved.find("Left = 0\nTop = 0\nWidth = 5205\nHeight = 4770\nBorderStyle = 0\nFontName = \"Verdana\"\n"
                         "FontSize = 9.75\nFontBold = True\nStartUpPosition = 2\nIcon = \""),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("FontName = \"MS Sans Serif\"\nFontSize = 8.25\nFontBold = True\n"), std::string::npos)
        << saved;
    // Saving what was loaded from a save gives the same text again.
    EXPECT_EQ(win::Form::fromText(saved, "saved")->toText(), saved);
}

TEST(FormHosting, WindowKeysThatCannotWork) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[form f]\nIcon = \"/nonexistent/icon.png\"\n", "its Icon '/nonexistent/icon.png' cannot be read"},
        {"[form f]\nStartUpPosition = 1\n", "test:2"},
        {"[form f]\nFontSize = \"big\"\n", "test:2"},
    };
    for (const Case& c : cases) {
        try {
            win::Form::fromText(c.text, "test");
            ADD_FAILURE() << c.text;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), com::kErrBadFile) << c.text;
            EXPECT_NE(failure.description().find(c.expected), std::string::npos) << failure.description();
        }
    }
}

// A component's Enabled key is passed to the control's own Enabled property, which disables its
// root window. Applying the key when the form is loaded does not mark the form dirty.
TEST(FormHosting, DescriptionDisablesThroughTheControlsEnabled) {
    auto form = win::Form::fromText(
        "[form f]\nWidth = 3000\nHeight = 1500\n\n"
        "[control fldOff]\nClass = \"WindowTest.TestField\"\nWidth = 1200\nHeight = 300\n"
        "Enabled = False\n\n"
        "[control fldOn]\nClass = \"WindowTest.TestField\"\nTop = 450\nWidth = 1200\nHeight = 300\n",
        "test");
    EXPECT_FALSE(form->control("fldOff").get("Enabled").toBool());
    EXPECT_FALSE(win::qt::widgetOf(form->controlWindow("fldOff"))->isEnabled());
    EXPECT_TRUE(form->control("fldOn").get("Enabled").toBool());
    EXPECT_FALSE(form->dirty());

    // The control's own property decides what is saved.
    form->control("fldOn").put("Enabled", false);
    form->control("fldOff").put("Enabled", true);
    const std::string saved = form->toText();
    EXPECT_EQ(saved.find("[control fldOff]\nClass = \"WindowTest.TestField\"\nLeft = 0\nTop = 0\nWidth = 1200\nHeight "
                         "= 300\nEnabled"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Top = 450\nWidth = 1200\nHeight = 300\nEnabled = False\n"), std::string::npos) << saved;
}

// Sizes and positions that are not multiples of 15 twips come back as read, as long as nothing
// moved them.
TEST(FormHosting, PositionsOffTheTwipGridDoNotDrift) {
    const std::string text =
        "[form f]\nLeft = 100\nTop = 7\nWidth = 3001\nHeight = 1499\nBorderStyle = 1\n\n"
        "[control lstA]\nClass = \"ListBox\"\nLeft = 100\nTop = 52\nWidth = 1210\nHeight = 298\n";
    auto form = win::Form::fromText(text, "test");
    const std::string saved = form->toText();
    EXPECT_EQ(saved, text);
    EXPECT_EQ(win::Form::fromText(saved, "saved")->toText(), saved);

    // The extremes neither overflow nor wrap when the form writes them back.
    const std::string extreme =
        "[form f]\nLeft = 0\nTop = 0\nWidth = 3000\nHeight = 1500\nBorderStyle = 1\n\n"
        "[control lstA]\nClass = \"ListBox\"\nLeft = -2147483648\nTop = 2147483647\nWidth = 1210\nHeight = 298\n";
    // The form writes int32-extreme positions back without overflow.
    EXPECT_EQ(win::Form::fromText(extreme, "test")->toText(), extreme);

    // Once moved, the position is what the pixels say.
    form->listBox("lstA")->move({20, 10});
    EXPECT_NE(form->toText().find("Left = 300\nTop = 150\nWidth = 1210\n"), std::string::npos) << form->toText();
}

}  // namespace
