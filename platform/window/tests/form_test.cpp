// SPDX-License-Identifier: MIT
// Forms from descriptions: the built-in kinds, the standard keys, saving, and clear failures for
// descriptions that are wrong.

#include "platform/window/Form.h"
#include "platform/window/QtBridge.h"

#include "base/Failure.h"
#include "platform/com/Result.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each case must throw with the expected error number and a message containing the given words.
// Line numbers refer to the name "test".
TEST(FormDescription, BadDescriptionsFailClearly) {
    struct Case {
        const char* text;
        std::int32_t number;
        const char* says;
    };
    // Every case but the last fails with kErrBadFile; an unknown class fails with
    // kErrCantCreateObject instead. A Container must name a control described earlier, which rules
    // out the control itself, and it cannot name a timer.
    const Case cases[] = {
        {"", com::kErrBadFile, "no form section"},
        {"# only a comment\n", com::kErrBadFile, "no form section"},
        {"Caption = \"x\"\n", com::kErrBadFile, "a key before the form section"},
        {"[form f]\n[form g]\n", com::kErrBadFile, "must come first, once"},
        {"[form f]\nColour = 1\n", com::kErrBadFile, "unknown form key 'Colour'"},
        {"[form f]\nWidth = \"wide\"\n", com::kErrBadFile, "test:2"},
        {"[form f]\nWidth = 1e30\n", com::kErrBadFile, "test:2"},
        {"[form f]\nthis is not a line\n", com::kErrBadFile, "test:2"},
        {"[form f]\n[window w]\n", com::kErrBadFile, "unknown section 'window w'"},
        {"[form f]\n[control a b]\n", com::kErrBadFile, "'a b' is not a name"},
        {"[form f]\n[control]\n", com::kErrBadFile, "is not a name"},
        {"[form f]\n[control a]\n", com::kErrBadFile, "control 'a': has no Class"},
        {"[form f]\n[control a]\nClass = \"Label\"\n[control A]\nClass = \"Label\"\n", com::kErrBadFile,
         "'A' is given twice"},
        {"[form f]\n[control a]\nClass = \"Label\"\nSize = 3\n", com::kErrBadFile, "unknown control key 'Size'"},
        {"[form f]\n[control a]\nClass = \"Label\"\nContainer = \"b\"\n", com::kErrBadFile,
         "container 'b' is no control above"},
        {"[form f]\n[control a]\nClass = \"Label\"\nContainer = \"a\"\n", com::kErrBadFile,
         "container 'a' is no control above"},
        {"[form f]\n[control t]\nClass = \"Timer\"\n[control a]\nClass = \"Label\"\nContainer = \"t\"\n",
         com::kErrBadFile, "cannot hold controls"},
        {"[form f]\n[control a]\nClass = \"Label\"\nWidth = -15\n", com::kErrBadFile, "negative size"},
        {"[form f]\n[properties a]\n", com::kErrBadFile, "no control above"},
        {"[form f]\n[control a]\nClass = \"Label\"\n[properties a]\n[properties a]\n", com::kErrBadFile, "given twice"},
        {"[form f]\n[control a]\nClass = \"Label\"\n[properties a]\nCaption = \"x\"\ncaption = \"y\"\n",
         com::kErrBadFile, "key 'caption' is given twice"},
        {"[form f]\n[control x]\nClass = \"No.Such\"\n", com::kErrCantCreateObject, "control 'x'"},
    };
    for (const Case& c : cases) {
        try {
            win::Form::fromText(c.text, "test");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), c.number) << c.text << "\n" << failure.description();
            EXPECT_NE(failure.description().find(c.says), std::string::npos) << c.text << "\n" << failure.description();
        }
    }
}

// 4500 by 3000 twips is 300 by 200 pixels, and lblInfo's 150, 150, 1500, 195 becomes 10, 10, 100,
// 13.
const char* kBuiltIns =
    "[form frmTest]\nCaption = \"Built-ins\"\nWidth = 4500\nHeight = 3000\nBorderStyle = 0\n\n"
    "[control lblInfo]\nClass = \"Label\"\nLeft = 150\nTop = 150\nWidth = 1500\nHeight = 195\nToolTipText = "
    "\"Information\"\n\n"
    "[properties lblInfo]\nCaption = \"Port:\"\n\n"
    "[control lstMessages]\nClass = \"ListBox\"\nLeft = 150\nTop = 600\nWidth = 3000\nHeight = 1500\nTabIndex = 0\n\n"
    "[control lstHidden]\nClass = \"ListBox\"\nTop = 2250\nWidth = 300\nHeight = 300\nVisible = False\nEnabled = "
    "False\n\n"
    "[control tmrJob]\nClass = \"Timer\"\n\n[properties tmrJob]\nInterval = 5\n";

TEST(FormDescription, BuiltInKindsAndStandardKeys) {
    auto form = win::Form::fromText(kBuiltIns, "built-ins");
    form->show();
    EXPECT_EQ(form->name(), "frmTest");
    QWidget* top = win::qt::widgetOf(form->handle());
    EXPECT_EQ(top->size(), QSize(300, 200));
    EXPECT_EQ(top->windowTitle(), "Built-ins");
    // BorderStyle = 0 gives a frameless window.
    EXPECT_TRUE(top->windowFlags() & Qt::FramelessWindowHint);

    // The typed lookups ignore case. They return null for a control of another kind, while
    // control() throws for a built-in list box and controlWindow gives 0 for an unknown name.
    ASSERT_NE(form->label("lblinfo"), nullptr);
    EXPECT_EQ(form->label("lblInfo")->text(), "Port:");
    EXPECT_EQ(form->label("lblInfo")->geometry(), (win::Rect{10, 10, 100, 13}));
    EXPECT_EQ(win::qt::widgetOf(form->controlWindow("lblInfo"))->toolTip(), "Information");
    EXPECT_EQ(form->listBox("lblInfo"), nullptr);
    EXPECT_FALSE(form->listBox("lstHidden")->isVisible());
    EXPECT_FALSE(form->listBox("lstHidden")->isEnabled());
    EXPECT_THROW(form->control("lstMessages"), kv::Failure);
    EXPECT_EQ(form->controlWindow("nothing"), 0);

    std::vector<std::string> events;
    form->onEvent = [&](const std::string& control, const std::string& event, std::vector<com::Variant>&) {
        // Focus events have tests of their own.
        if (event != "GotFocus" && event != "LostFocus") events.push_back(control + "." + event);
    };
    // The 5 ms timer runs without being started by hand; the test waits up to two seconds for its
    // first Timer event, then stops it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 2000));
    EXPECT_EQ(events.front(), "tmrJob.Timer");
    form->timer("tmrJob")->setEnabled(false);
    QApplication::processEvents();

    events.clear();
    win::ListBox* list = form->listBox("lstMessages");
    list->addItem("[I] Opening Port");
    list->addItem("[E] Port not found");
    EXPECT_EQ(list->listCount(), 2);
    EXPECT_EQ(list->list(1), "[E] Port not found");
    // Reading an item past the end gives an empty string.
    EXPECT_EQ(list->list(5), "");
    auto* widget = static_cast<QListWidget*>(win::qt::widgetOf(form->controlWindow("lstMessages")));
    const QRect second = widget->visualItemRect(widget->item(1));
    // A click on the second item selects index 1 and is reported as Click.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(list->listIndex(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"lstMessages.Click"}));
    list->removeItem(0);
    // Removing index 9 from a list of one item changes nothing, so the count stays 1.
    list->removeItem(9);
    EXPECT_EQ(list->listCount(), 1);
}

TEST(FormDescription, SavingGivesBackAnEquivalentDescription) {
    auto form = win::Form::fromText(kBuiltIns, "built-ins");
    const std::string saved = form->toText();
    // Keys left out of the description are written with their values, so lstHidden gains Left = 0;
    // its Visible and Enabled are written as False.
    EXPECT_NE(saved.find("[control lstHidden]\nClass = \"ListBox\"\nLeft = 0\nTop = 2250\nWidth = 300\nHeight = 300\n"
                         "Visible = False\nEnabled = False\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("[properties lblInfo]\nCaption = \"Port:\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[properties tmrJob]\nInterval = 5\n"), std::string::npos) << saved;
    auto again = win::Form::fromText(saved, "saved");
    EXPECT_EQ(again->toText(), saved);
}

// This form is built without a name. A close request from the window only calls onCloseRequest and
// leaves the window shown; only hide() hides it.
TEST(FormDescription, CloseRequestIsTheOwnersToDecide) {
    auto form = win::Form::fromText("[form f]\nWidth = 1500\nHeight = 1500\n");
    form->show();
    int requests = 0;
    form->onCloseRequest = [&] { ++requests; };
    win::qt::widgetOf(form->handle())->close();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(form->isVisible());
    form->hide();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
