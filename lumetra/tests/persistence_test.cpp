// SPDX-License-Identifier: MIT
// Persistence of every class through a form description: a load and a save give back every stored
// key with its value, and failures name Lumetra as their origin.

#include "lumetra/tests/LumetraTest.h"

#include "base/Failure.h"

#include <gtest/gtest.h>

namespace {

using namespace lumetratest;

// Every stored key of every class with a value other than its default, in each class's saving
// order, as the form writes them.
const std::string kEveryKey =
    "[control ctlFrame]\nClass = \"Lumetra.ctl_Lumetra_Form\"\nLeft = 0\nTop = 0\nWidth = 6000\nHeight = 4500\n\n"
    "[properties ctlFrame]\nAutoRedraw = True\nEnabled = False\nCaption = \"Korvid\"\nMoveForm = int16 0\nDoMove = "
    "False\n"
    "BackColor = uint32 255\nReturnCaption = \"Korvid\"\n\n"
    "[control fraOptions]\nClass = \"Lumetra.fam_Lumetra_Framebordder\"\nContainer = \"ctlFrame\"\nLeft = 150\nTop = "
    "450\n"
    "Width = 3000\nHeight = 1500\n\n"
    "[properties fraOptions]\nEnabled = True\nCaption = \" Options \"\nBackColor = uint32 14215660\n"
    "ReturnCaption = \"Optionen\"\n\n"
    "[control chkVerify]\nClass = \"Lumetra.chk_Lumetra_CheckBox\"\nContainer = \"fraOptions\"\nLeft = 150\nTop = 300\n"
    "Width = 1200\nHeight = 195\n\n"
    "[properties chkVerify]\nAutoSize = False\nBackColor = uint32 65280\nCaption = \"&Verify\"\nEnabled = False\n"
    "DisabledColor = uint32 1\nFocusColor = uint32 2\nForeColor = uint32 3\nInactive = True\nValue = 2\n\n"
    "[control cmdStart]\nClass = \"Lumetra.cmd_Lumetra_Button\"\nContainer = \"ctlFrame\"\nLeft = 150\nTop = 2400\n"
    "Width = 1200\nHeight = 315\n\n"
    "[properties cmdStart]\nEnabled = False\nCaption = \"&Start\"\nForeColor = uint32 4\nDeactivatedForeColor = uint32 "
    "5\n\n"
    "[control txtPort]\nClass = \"Lumetra.txt_Lumetra_Lumetra\"\nContainer = \"ctlFrame\"\nLeft = 1500\nTop = 2400\n"
    "Width = 1500\nHeight = 315\n\n"
    "[properties txtPort]\nAppearance = int16 0\nEnabled = True\nForeColor = uint32 6\nLocked = True\nPasswordChar = "
    "\"*\"\n"
    "Text = \"COM1\"\nReturnText = \"COM1\"\n\n"
    "[control stpTabs]\nClass = \"Lumetra.stp_MSN_TabStrip\"\nLeft = 0\nTop = 4500\nWidth = 6735\nHeight = 4695\n\n"
    "[properties stpTabs]\n";

// The properties section of one control in a saved description.
std::string section(const std::string& text, const std::string& control) {
    // Returns the text from the section's header up to the next line that opens a new section, and
    // keeps the newline that ends the section's last key. For example, "[properties a]\nX =
    // 1\n\n[control b]" yields "[properties a]\nX = 1\n". A missing section gives "(none)", so a
    // comparison fails with readable text, and the last section runs to the end.
    const std::string head = "[properties " + control + "]\n";
    const std::size_t start = text.find(head);
    if (start == std::string::npos) return "(none)";
    const std::size_t end = text.find("\n[", start + head.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(LumetraPersistence, EveryStoredKeyComesBack) {
    // Loading the full description must leave the form clean. Saving must then give back each
    // control's section exactly as stored, which covers key order, value types and values.
    auto form = win::Form::fromText("[form frmTest]\nWidth = 6000\nHeight = 9500\nBorderStyle = 0\n\n" + kEveryKey,
                                    "test form");
    EXPECT_FALSE(form->dirty());
    const std::string saved = form->toText();
    for (const char* control : {"ctlFrame", "fraOptions", "chkVerify", "cmdStart", "txtPort", "stpTabs"})
        EXPECT_EQ(section(saved, control), section(kEveryKey, control)) << control;
    // And once more, from what was saved.
    EXPECT_EQ(win::Form::fromText(saved, "saved form")->toText(), saved);

    EXPECT_EQ(form->control("chkVerify").get("Value").toInt32(), 2);
    EXPECT_EQ(form->control("fraOptions").get("Caption").toText(), " Options ");
    EXPECT_EQ(form->control("ctlFrame").get("Caption").toText(), "Korvid");
}

// Values equal to each class's default must not be written. The frame's Enabled = True is still
// written, because a frame without that key loads disabled.
TEST(LumetraPersistence, DefaultsStoreNoKeys) {
    const std::string controls =
        "[control a]\nClass = \"Lumetra.ctl_Lumetra_Form\"\n\n[properties a]\nReturnCaption = \"Form1\"\n\n"
        "[control b]\nClass = \"Lumetra.chk_Lumetra_CheckBox\"\n\n[properties b]\n\n"
        "[control c]\nClass = \"Lumetra.fam_Lumetra_Framebordder\"\n\n[properties c]\nEnabled = True\n"
        "BackColor = uint32 2147483663\n\n";
    auto form = win::Form::fromText("[form f]\n\n" + controls, "test form");
    const std::string saved = form->toText();
    // Only the bare header is left: the ReturnCaption given for control a is dropped on save.
    EXPECT_EQ(section(saved, "a"), "[properties a]\n");
    EXPECT_EQ(section(saved, "b"), "[properties b]\n");
    // The BackColor given for the frame is dropped, while Enabled = True is kept.
    EXPECT_EQ(section(saved, "c"), "[properties c]\nEnabled = True\n");
}

// Each case loads one control with a bad stored value. Loading must throw kv::Failure with the
// case's number, and the source must end with "):Lumetra".
TEST(LumetraPersistence, FailuresNameLumetraAsTheirOrigin) {
    struct Case {
        const char* progId;
        const char* properties;
        std::int32_t number;
    };
    const Case cases[] = {
        {"Lumetra.txt_Lumetra_Lumetra", "SelStart = -3\n", 380},
        {"Lumetra.chk_Lumetra_CheckBox", "Value = \"checked\"\n", kv::ErrTypeMismatch},
        {"Lumetra.ctl_Lumetra_Form", "DoMove = \"maybe\"\n", kv::ErrTypeMismatch},
        {"Lumetra.fam_Lumetra_Framebordder", "BackColor = \"grey\"\n", kv::ErrTypeMismatch},
        {"Lumetra.cmd_Lumetra_Button", "ForeColor = \"red\"\n", kv::ErrTypeMismatch},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("[form f]\n[control ctlA]\nClass = \"") + c.progId + "\"\n[properties ctlA]\n" + c.properties;
        try {
            win::Form::fromText(text);
            // Reached only if loading did not throw, which counts as a failure of the case.
            ADD_FAILURE() << "loaded: " << text;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), c.number) << text;
            EXPECT_TRUE(failure.source().ends_with("):Lumetra")) << failure.source();
        }
    }
}

}  // namespace
