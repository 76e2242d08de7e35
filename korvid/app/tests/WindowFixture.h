// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the main window's tests on the offscreen platform: a settings file in a scratch
// folder that holds kPassword and no steps, COM1 mapped to a simulated ATMega16, and the window
// opened from them with its message boxes, file dialog and process end recorded instead of shown.

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/clsIniFile.h"
#include "korvid/app/frmMain.h"
#include "korvid/app/tests/ProgramSetup.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace apptest {

// A message box the window asked for.
struct Shown {
    std::string text, title;
    win::MessageIcon icon;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window with the given command line, from m_ini, with the recording seams; neither
    // loaded nor shown. A window made before is destroyed first.
    korvid::frmMain& build(const std::string& commandLine = "");
    // Loads the window build() made and shows it, active and exposed. The unattended start timer
    // is held: m_timerArmed says whether Form_Load started it, and a test runs its handler itself.
    korvid::frmMain& load();
    // build(), then load().
    korvid::frmMain& open(const std::string& commandLine = "");

    com::Dispatch control(const char* name) const;
    std::string text(const char* box) const;
    bool enabled(const char* name) const;
    QWidget* widget(const char* name) const;
    bool progressShown() const;
    // The control that holds the keyboard focus, by name; "" for none of the window's.
    std::string focused() const;
    // Gives the control (or its part that takes the focus) the keyboard focus, as Tab does.
    void focus(const char* name);

    kvtest::ScratchFolder m_folder;
    SimulatedDevice m_device{{"--device", "ATMega16", "--password", kPassword, "--no-pace"}};
    clsIniFile m_ini;
    std::unique_ptr<korvid::frmMain> m_window;
    std::vector<int> m_exitCodes;
    bool m_timerArmed = false;  // whether Form_Load started the unattended run's timer
    std::vector<Shown> m_shown;
    std::string m_chosenFile;  // what the file dialog answers; "" cancels it
    std::vector<std::optional<std::string>> m_dialogFolders;  // the initial folder of each file dialog
};

}  // namespace apptest
