// SPDX-License-Identifier: MIT
// The text box hosted on a form by its program id: its properties passed through to the edit
// field, its events with by-reference arguments, its border looks, layout and persistence.

#include "lumetra/tests/LumetraTest.h"

#include "base/Failure.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace lumetratest;
using wintest::rgbAt;

// Builds the form text for one txtTest control at 300, 300 twips, followed by its properties
// section. The default 1500 x 315 twips is 100 x 21 pixels at the 15 twips per pixel these tests
// read back; for example, a field point (4, 2) comes out as (60, 30).
std::string textBox(const std::string& properties, const std::string& size = "Width = 1500\nHeight = 315\n") {
    return "[control txtTest]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nLeft = 300\nTop = 300\n" + size +
           "\n[properties txtTest]\n" + properties;
}

// Members are set up in declaration order, so form must stay first: the event log, the dispatch,
// the control's window and its edit field all read from it. The form starts enabled with "COM1" as
// its text.
struct TextBoxTest : ::testing::Test {
    std::unique_ptr<win::Form> form = showForm(textBox("Enabled = True\nReturnText = \"COM1\"\n"));
    EventLog log{*form};
    com::Dispatch box = form->control("txtTest");
    QWidget* window = windowOf(*form, "txtTest");
    // The cast relies on the part named txt_text being a line edit. The tests then read its text,
    // caret and display text directly.
    QLineEdit* field = static_cast<QLineEdit*>(part(*form, "txtTest", "txt_text"));

    // Gives the field the focus before sending the keys, so the key events arrive as they would
    // from someone typing into it.
    void type(const char* text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

TEST_F(TextBoxTest, PropertiesPassThroughToTheField) {
    // ReturnText and Text read the same field text, so both give the stored "COM1".
    EXPECT_EQ(box.get("ReturnText").toText(), "COM1");
    EXPECT_EQ(box.get("Text").toText(), "COM1");
    // Writing ReturnText changes the field, and therefore Text as well: one text stands behind
    // both names.
    box.put("ReturnText", "COM12");
    EXPECT_EQ(field->text(), "COM12");
    EXPECT_EQ(box.get("Text").toText(), "COM12");

    // The caret at the end, as the main window puts it.
    box.put("SelStart", std::int32_t{5});
    // Position 5 is after the last of the five characters of "COM12".
    EXPECT_EQ(field->cursorPosition(), 5);
    // Start 3 and length 2 cover characters 3 and 4 of "COM12", which are "12".
    box.put("SelStart", std::int32_t{3});
    box.put("SelLength", std::int32_t{2});
    EXPECT_EQ(box.get("SelText").toText(), "12");
    // Replacing the selected "12" with "7" gives "COM7". It leaves an empty selection, with the
    // caret after the inserted text.
    box.put("SelText", "7");
    EXPECT_EQ(box.get("Text").toText(), "COM7");
    EXPECT_EQ(box.get("SelLength").toInt32(), 0);

    // While locked, typing leaves the text alone. Once unlocked, the "x" lands at the caret, which
    // the SelText replacement left at the end.
    box.put("Locked", true);
    type("x");
    EXPECT_EQ(field->text(), "COM7");
    box.put("Locked", false);
    type("x");
    EXPECT_EQ(field->text(), "COM7x");

    // One mask character shows for each character of "COM7x". An empty PasswordChar turns the
    // masking off.
    box.put("PasswordChar", "*");
    EXPECT_EQ(box.get("PasswordChar").toText(), "*");
    EXPECT_EQ(field->displayText(), "*****");
    box.put("PasswordChar", "");
    EXPECT_EQ(field->displayText(), "COM7x");

    // 1 is the default, as the fixture stores no Appearance key.
    EXPECT_EQ(box.get("Appearance").toInt16(), 1);
    box.put("Appearance", std::int16_t{0});
    EXPECT_EQ(box.get("Appearance").toInt16(), 0);
    EXPECT_TRUE(box.get("HideSelection").toBool());
    // With no stored ForeColor, the system window-text colour is reported as an OLE colour.
    EXPECT_EQ(box.get("ForeColor").toUInt32(), win::oleColor(win::SystemColour::WindowText));
    // The control's own window, not the edit field's.
    EXPECT_EQ(box.get("hwnd").toInt32(), form->controlWindow("txtTest"));
    EXPECT_NE(win::qt::handleOf(field), form->controlWindow("txtTest"));

    // Each put appears once under its own name, in call order, and nothing else does. Reads and
    // typed keys add no change entries, and SelText's replacement logs no separate Text change.
    EXPECT_EQ(log.changes,
              (std::vector<std::string>{"txtTest.ReturnText", "txtTest.SelStart", "txtTest.SelStart",
                                        "txtTest.SelLength", "txtTest.SelText", "txtTest.Locked", "txtTest.Locked",
                                        "txtTest.PasswordChar", "txtTest.PasswordChar", "txtTest.Appearance"}));
}

TEST_F(TextBoxTest, InvalidValuesAreRefused) {
    struct Case {
        const char* property;
        com::Variant value;
    };
    // Each value is just outside its accepted range: the selection checks reject anything below
    // zero, and Appearance takes only 0 or 1.
    const Case cases[] = {
        {"SelStart", std::int32_t{-1}}, {"SelLength", std::int32_t{-2}}, {"Appearance", std::int16_t{2}}};
    for (const Case& c : cases) {
        try {
            box.put(c.property, c.value);
            // Only reached when the put returned normally instead of raising.
            ADD_FAILURE() << c.property << " took an invalid value";
        } catch (const kv::Failure& failure) {
            // 380 is the number the control raises for a refused value.
            EXPECT_EQ(failure.number(), 380) << c.property;
            // The source names the refusing Let as "txt_Lumetra_Lumetra.<property>(Let)", which
            // comes from the wrapper around each checking Let.
            EXPECT_NE(failure.source().find(std::string("txt_Lumetra_Lumetra.") + c.property + "(Let)"),
                      std::string::npos)
                << failure.source();
        }
    }
    // The refused 2 left the earlier value in place.
    EXPECT_EQ(box.get("Appearance").toInt16(), 1);
}

TEST_F(TextBoxTest, HostChangesToKeyArgumentsTakeEffect) {
    // The hook writes back into the by-reference KeyPress argument: an 'x' becomes 0 and is
    // dropped, and an 'a' becomes 'A'.
    log.hook = [](const std::string& event, std::vector<com::Variant>& args) {
        if (event != "txtTest.KeyPress") return;
        const auto ascii = args[0].toInt16();
        if (ascii == 'x') args[0].assign(std::int16_t{0});
        if (ascii == 'a') args[0].assign(std::int16_t{'A'});
    };
    // Setting the text raises Change and logs a change entry, so the log is cleared afterwards to
    // count only the typing.
    box.put("Text", "");
    log.clear();
    type("axb");
    // Typing "axb" inserts only the rewritten 'A' and the 'b'.
    EXPECT_EQ(field->text(), "Ab");
    EXPECT_EQ(log.count("txtTest.KeyPress"), 3);
    // KeyDown and KeyUp still come for all three keys; only the KeyPress argument was changed.
    EXPECT_EQ(log.count("txtTest.KeyDown"), 3);
    EXPECT_EQ(log.count("txtTest.KeyUp"), 3);
    // There are two Change events because the swallowed 'x' changed nothing.
    EXPECT_EQ(log.count("txtTest.Change"), 2);

    // A text set from outside raises Change too.
    box.put("Text", "new");
    EXPECT_EQ(log.count("txtTest.Change"), 3);
}

TEST_F(TextBoxTest, MouseEventsInTwips) {
    std::vector<float> xy;
    log.hook = [&](const std::string& event, std::vector<com::Variant>& args) {
        // Arguments 2 and 3 are X and Y, already converted to twips.
        if (event == "txtTest.MouseDown") xy = {args[2].toSingle(), args[3].toSingle()};
    };
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, inForm(*form, field, QPoint(4, 2)));
    // Field pixel (4, 2) times 15 twips per pixel gives (60, 30).
    EXPECT_EQ(xy, (std::vector<float>{60, 30}));
    EXPECT_EQ(log.count("txtTest.Click"), 1);
    log.clear();
    // The border around the field passes nothing on.
    QTest::mouseClick(topWindow(*form), Qt::LeftButton, {}, inForm(*form, window, QPoint(1, 1)));
    // Pixel (1, 1) lies on the border, outside the field that starts at (3, 3), so the log stays
    // empty.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(TextBoxTest, EnabledAndDisabledBorders) {
    // In the enabled look, the outline colour sits on the outer columns 0 and 99 and rows 0 and 20
    // of the 100 x 21 box, with white just inside.
    QImage image = grab(window);
    EXPECT_EQ(rgbAt(image, 0, 10), "127,157,185");
    EXPECT_EQ(rgbAt(image, 50, 0), "127,157,185");
    EXPECT_EQ(rgbAt(image, 50, 20), "127,157,185");
    EXPECT_EQ(rgbAt(image, 99, 10), "127,157,185");
    EXPECT_EQ(rgbAt(image, 1, 10), "255,255,255");
    EXPECT_EQ(rgbAt(image, 98, 10), "255,255,255");
    EXPECT_EQ(rgbAt(image, 90, 5), "255,255,255");  // inside the field, right of the text

    // Disabling switches both the border pictures and the field's background to the disabled
    // colours.
    box.put("Enabled", false);
    EXPECT_FALSE(box.get("Enabled").toBool());
    image = grab(window);
    EXPECT_EQ(rgbAt(image, 0, 10), "201,199,186");
    EXPECT_EQ(rgbAt(image, 1, 10), "245,244,234");
    EXPECT_EQ(rgbAt(image, 90, 5), "245,244,234");
    // A disabled field takes no typed keys.
    type("zz");
    EXPECT_EQ(field->text(), "COM1");

    // Enabling again restores the enabled border and the white background.
    box.put("Enabled", true);
    image = grab(window);
    EXPECT_EQ(rgbAt(image, 0, 10), "127,157,185");
    EXPECT_EQ(rgbAt(image, 90, 5), "255,255,255");
}

TEST(TextBoxLayout, HeightIs21AndTheFieldFollowsTheWidth) {
    struct Case {
        int width;     // pixels the host sets
        int boxWidth;  // what the box keeps
        int fieldWidth;
    };
    // Widths below 9 pixels, the 135-twip minimum, are raised to 9. The field is the box width
    // less 80 twips, rounded: 40 pixels is 600 twips, 600 - 80 = 520, and 520 / 15 = 34.67, so 35.
    const Case cases[] = {{4, 9, 4}, {9, 9, 4}, {40, 40, 35}, {100, 100, 95}, {333, 333, 328}};
    auto form = showForm(textBox("Enabled = True\n"));
    QWidget* window = windowOf(*form, "txtTest");
    for (const Case& c : cases) {
        // The asked-for height of 50 is not kept; the height snaps to the 21-pixel border
        // pictures.
        window->setGeometry(10, 10, c.width, 50);
        QApplication::processEvents();
        EXPECT_EQ(window->size(), QSize(c.boxWidth, 21)) << c.width;
        // The field sits at (3, 3) and is 15 high: 40, 38 and 225 twips divided by 15 and rounded.
        EXPECT_EQ(part(*form, "txtTest", "txt_text")->geometry(), QRect(3, 3, c.fieldWidth, 15)) << c.width;
        // The middle picture fills the space between the 5-pixel left end and the 2-pixel right
        // end.
        EXPECT_EQ(part(*form, "txtTest", "v2")->geometry(), QRect(5, 0, c.boxWidth - 7, 21)) << c.width;
        EXPECT_EQ(part(*form, "txtTest", "v3")->geometry(), QRect(c.boxWidth - 2, 0, 2, 21)) << c.width;
    }
}

TEST(TextBoxPersistence, LoadingFollowsTheStoredKeys) {
    // The first control stores only a lowercase "text" key and no "Enabled". The second spells its
    // key "ENABLED" and still loads as enabled.
    auto form =
        showForm(textBox("text = \"typed\"\n") +
                 "\n[control txtB]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nTop = 600\nWidth = 1500\nHeight = 315\n\n"
                 "[properties txtB]\nENABLED = True\nLocked = True\nPasswordChar = \"#\"\nForeColor = uint32 255\n"
                 "Appearance = 0\nReturnText = \"secret\"\nSelStart = 2\n");
    // No "Enabled": disabled. "Text" without "ReturnText": empty.
    com::Dispatch a = form->control("txtTest");
    EXPECT_FALSE(a.get("Enabled").toBool());
    EXPECT_EQ(a.get("Text").toText(), "");
    // The disabled look is already drawn right after loading.
    EXPECT_EQ(rgbAt(grab(windowOf(*form, "txtTest")), 0, 10), "201,199,186");

    com::Dispatch b = form->control("txtB");
    EXPECT_TRUE(b.get("Enabled").toBool());
    EXPECT_TRUE(b.get("Locked").toBool());
    EXPECT_EQ(b.get("PasswordChar").toText(), "#");
    EXPECT_EQ(b.get("ForeColor").toUInt32(), 255u);
    EXPECT_EQ(b.get("Appearance").toInt16(), 0);
    EXPECT_EQ(b.get("ReturnText").toText(), "secret");
    // Loading alone leaves the form unchanged.
    EXPECT_FALSE(form->dirty());
}

TEST(TextBoxPersistence, SavingStoresOnlyWhatDiffers) {
    auto form = showForm(textBox("Enabled = True\n"));
    com::Dispatch box = form->control("txtTest");
    // The text put equals the default text, so no Text key is written, while ReturnText, whose
    // default is empty, is written. SelStart 25 is the caret after the 25 characters, and
    // SelLength 0 matches its default.
    box.put("Text", "Kleiner murrik (Standart)");
    const std::string saved = form->toText();
    // Keys come out in the property table's order, and only those that differ from their defaults.
    EXPECT_NE(
        saved.find("[properties txtTest]\nEnabled = True\nSelStart = 25\nReturnText = \"Kleiner murrik (Standart)\"\n"),
        std::string::npos)
        << saved;
    auto again = win::Form::fromText(saved);
    EXPECT_EQ(again->control("txtTest").get("Text").toText(), "Kleiner murrik (Standart)");
    // Loading and saving again gives the very same text.
    EXPECT_EQ(again->toText(), saved);
}

}  // namespace

namespace {

using namespace lumetratest;

TEST(TextBoxFocus, SelectionSurvivesFocusLoss) {
    // Two text boxes let the focus move to the second field.
    auto twoBoxes = showForm(textBox("Enabled = True\nReturnText = \"COM12\"\n") +
                             "\n[control txtOther]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nLeft = 300\nTop = 1500\n"
                             "Width = 1500\nHeight = 315\n\n[properties txtOther]\nEnabled = True\n");
    com::Dispatch first = twoBoxes->control("txtTest");
    // The first field gets the focus before the selection is set, so the selection is drawn.
    part(*twoBoxes, "txtTest", "txt_text")->setFocus();
    first.put("SelStart", std::int32_t{2});
    first.put("SelLength", std::int32_t{3});
    QWidget* field = part(*twoBoxes, "txtTest", "txt_text");
    // This is the active palette's highlight colour; showsHighlight scans every pixel of the field
    // for it.
    const QColor highlight = QApplication::palette(field).color(QPalette::Active, QPalette::Highlight);
    auto showsHighlight = [&] {
        const QImage image = field->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == highlight) return true;
        return false;
    };
    QApplication::processEvents();
    EXPECT_TRUE(showsHighlight()) << "the selection shows while the field has the focus";
    part(*twoBoxes, "txtOther", "txt_text")->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(first.get("SelStart").toInt32(), 2);
    EXPECT_EQ(first.get("SelLength").toInt32(), 3);
    // Start 2 and length 3 in "COM12" give "M12".
    EXPECT_EQ(first.get("SelText").toText(), "M12");
    // Kept but hidden, as HideSelection says.
    EXPECT_TRUE(first.get("HideSelection").toBool());
    // No highlight pixel shows while the other field has the focus.
    EXPECT_FALSE(showsHighlight());
    part(*twoBoxes, "txtTest", "txt_text")->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(showsHighlight()) << "and shows again with the focus";
}

// With HideSelection a field without the focus draws its kept selection nowhere: it looks as it
// would with nothing selected, enabled or not.
TEST(TextBoxFocus, NoSelectionDrawnWithoutTheFocus) {
    auto twoBoxes = showForm(textBox("Enabled = True\nReturnText = \"COM12345\"\n") +
                             "\n[control txtOther]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nLeft = 300\nTop = 1500\n"
                             "Width = 1500\nHeight = 315\n\n[properties txtOther]\nEnabled = True\n");
    com::Dispatch box = twoBoxes->control("txtTest");
    QWidget* field = part(*twoBoxes, "txtTest", "txt_text");
    QWidget* other = part(*twoBoxes, "txtOther", "txt_text");
    struct Case {
        const char* name;
        bool enabled;
    };
    // Each round first grabs the field with an empty selection as the reference. It then selects
    // five characters and expects the same picture once the focus is gone, with the field enabled
    // or disabled as the case says.
    for (const Case& c : {Case{"focus elsewhere", true}, Case{"disabled", false}}) {
        SCOPED_TRACE(c.name);
        // Enabled is set back first, as the previous round may have ended disabled.
        box.put("Enabled", true);
        field->setFocus();
        box.put("SelStart", std::int32_t{0});
        box.put("SelLength", std::int32_t{0});
        other->setFocus();
        box.put("Enabled", c.enabled);
        QApplication::processEvents();
        // The reference is only valid with the focus elsewhere.
        ASSERT_FALSE(field->hasFocus());
        const QImage nothingSelected = grab(field);

        box.put("Enabled", true);
        field->setFocus();
        box.put("SelStart", std::int32_t{1});
        box.put("SelLength", std::int32_t{5});
        QApplication::processEvents();
        // This guards the comparison below: the selection must change the picture while the field
        // has the focus.
        ASSERT_NE(grab(field), nothingSelected) << "the selection shows while the field has the focus";
        other->setFocus();
        box.put("Enabled", c.enabled);
        QApplication::processEvents();
        EXPECT_EQ(box.get("SelLength").toInt32(), 5) << "the selection is kept";
        EXPECT_TRUE(box.get("HideSelection").toBool());
        EXPECT_EQ(grab(field), nothingSelected);
    }
}

TEST_F(TextBoxTest, ClickOnlyForAReleaseInsideTheField) {
    QWindow* top = topWindow(*form);
    // The press is inside the field at (4, 2); the drag and release are at (4, 60), below the
    // 15-pixel-high field.
    QTest::mousePress(top, Qt::LeftButton, {}, inForm(*form, field, QPoint(4, 2)));
    QTest::mouseMove(top, inForm(*form, field, QPoint(4, 60)));
    QTest::mouseRelease(top, Qt::LeftButton, {}, inForm(*form, field, QPoint(4, 60)));
    EXPECT_EQ(log.count("txtTest.MouseUp"), 1);
    // MouseUp still comes, but no Click, since the release was outside.
    EXPECT_EQ(log.count("txtTest.Click"), 0);
    QTest::mouseClick(top, Qt::LeftButton, {}, inForm(*form, field, QPoint(4, 2)));
    // A press and release both inside give one Click.
    EXPECT_EQ(log.count("txtTest.Click"), 1);
}

}  // namespace
