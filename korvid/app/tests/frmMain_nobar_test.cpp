// SPDX-License-Identifier: MIT
// The main window of a program whose manifest lacks the progress bar's library (and whose
// registry does not know the class either): the bars are left out with a warning and the window
// still runs its job.

#include "korvid/app/frmMain.h"

#include "korvid/app/tests/WindowFixture.h"
#include "platform/com/Activation.h"
#include "platform/window/FormDescription.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kProgressBarClass = "CCRProgressBar.ccrpProgressBar";

class MainWindowWithoutBars : public apptest::WindowFixture {};

TEST_F(MainWindowWithoutBars, LeavesTheBarsOutAndStillRunsTheJob) {
    ASSERT_FALSE(com::findClass(kProgressBarClass)) << "this test's manifest must not name the progress bar";

    testing::internal::CaptureStderr();
    korvid::frmMain& window = build();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warned.rfind("korvid: the progress bars are missing (", 0), 0u) << warned;
    EXPECT_NE(warned.find(kProgressBarClass), std::string::npos) << warned;
    EXPECT_FALSE(window.hasProgressBars());

    // Exactly the bars are gone: every other control of the description is there.
    const win::FormDescription description =
        win::FormDescription::fromText(korvid::mainFormDescription(), "frmMain.frm");
    std::vector<std::string> expected;
    for (const win::ControlDescription& control : description.controls)
        if (control.className != kProgressBarClass) expected.push_back(control.name);
    ASSERT_LT(expected.size(), description.controls.size()) << "the description has progress bars to leave out";
    EXPECT_EQ(window.form().controlNames(), expected);

    load();
    window.cmdStart_Click();
    win::ListBox& list = *window.form().listBox("lstLogging");
    ASSERT_EQ(list.listCount(), 2);
    EXPECT_EQ(list.list(0), "[I] Opening Port");
    EXPECT_EQ(list.list(1), "[I] Detected device ATMega16");
}

}  // namespace
