// SPDX-License-Identifier: MIT
#pragma once
// The korvid program on an X server of its own (Xvfb, no window manager), against bootsim started
// as a program: the settings, bootsim's and korvid's output and whatever else the caller puts
// there live in the caller's scratch folder. The random source must be set before (useSystemRandom).

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/tests/ProgramSetup.h"
#include "tools/xsession/XSession.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

class ProgramOnX {
public:
    struct Setup {
        std::vector<std::string> bootsimArguments;                 // besides the device and its password
        std::vector<std::pair<std::string, std::string>> general;  // section "General" before the start
        std::string storedPassword = kPassword;
        std::chrono::milliseconds patience{30000};  // for bootsim to name its pseudo-terminal
    };

    // Starts the X server, bootsim (an ATMega16 taking kPassword), writes the settings and starts
    // korvid. Throws std::runtime_error when bootsim names no pseudo-terminal or a setting cannot be
    // written. `folder` must outlive this object.
    ProgramOnX(const kvtest::ScratchFolder& folder, const Setup& setup);
    ProgramOnX(const ProgramOnX&) = delete;
    ProgramOnX& operator=(const ProgramOnX&) = delete;

    xsession::XClient& x() { return m_x; }
    xsession::Process& korvid() { return *m_korvid; }
    std::string settingsPath() const { return m_folder.path("common.ini"); }
    // korvid's standard output and standard error so far, each under a heading.
    std::string output() const;

    // The program's main window: the first top-level window titled "Korvid"; 0 until one is mapped.
    xsession::WindowId mainWindow();

private:
    const kvtest::ScratchFolder& m_folder;
    xsession::XServer m_server;
    xsession::XClient m_x;
    std::unique_ptr<xsession::Process> m_bootsim;
    std::unique_ptr<xsession::Process> m_korvid;
    xsession::WindowId m_main = 0;
};

}  // namespace apptest
