// SPDX-License-Identifier: MIT
// Renders the main window offscreen in its settings view and, after a real job against the
// simulated bootloader, in its result view, as PNG files for the README.
// Usage: korvid_screenshots [FOLDER]   (default: the current folder)

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/WindowHooks.h"
#include "korvid/app/frmMain.h"
#include "korvid/app/modCommandLine.h"
#include "korvid/app/modSecurity.h"
#include "korvid/serial/modCOMM.h"
#include "platform/window/Application.h"
#include "platform/window/QtBridge.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <iostream>

namespace {

bool save(QWidget* window, const std::string& path) {
    QApplication::processEvents();
    if (!window->grab().save(QString::fromStdString(path))) {
        std::cerr << "korvid_screenshots: cannot write " << path << "\n";
        return false;
    }
    std::cout << path << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win::Application application(argc, argv);
    korvid::installWindowHooks();

    const std::string fixtures = KORVID_ENGINE_FIXTURES;
    const std::string password = "3A 91 5C 07 D2 ";
    kvtest::ScratchFolder scratch;
    clsIniFile settings;
    settings.SetFile(scratch.path("common.ini"));
    settings.WriteEntry("General", "Password", modSecurity::ScrambleText(password));
    settings.WriteEntry("General", "HEX", fixtures + "/eeprom_m16.hex");
    settings.WriteEntry("General", "EEP", fixtures + "/eeprom_m16.eep");

    SimulatedDevice device({"--device", "ATMega16", "--password", password});
    modCOMM::setPortMap({{1, device.path()}});
    modCommandLine::setArgumentString("");

    korvid::frmMain window(settings);
    window.Form_Load();
    window.show();
    QWidget* top = win::qt::widgetOf(window.form().handle());
    if (!save(top, folder + "/settings-view.png")) return 1;
    window.cmdStart_Click();
    return save(top, folder + "/result-view.png") ? 0 : 1;
}
