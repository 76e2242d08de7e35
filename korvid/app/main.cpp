// SPDX-License-Identifier: MIT
// korvid: downloads firmware into an AVR running the serial bootloader, interactively in its
// window or unattended from the command line (see korvid --help).

#include "korvid/app/ConfigLocation.h"
#include "korvid/app/JobHints.h"
#include "korvid/app/WindowHooks.h"
#include "korvid/app/frmMain.h"
#include "korvid/app/modCommandLine.h"
#include "korvid/serial/modCOMM.h"
#include "platform/window/Application.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace {

constexpr const char* kNoDisplayHint =
    "korvid: hint: start it inside the desktop session (a display forwarded by ssh ends with its connection), or "
    "give a job's options to run it without a window, for example: korvid --port:1 --hex:firmware.hex (korvid "
    "--help lists them)";

}  // namespace

int main(int argc, char** argv) {
    // A reader of an unattended run's lines that went away must not kill the job mid-transfer.
    std::signal(SIGPIPE, SIG_IGN);
    modCommandLine::setArguments(argc, argv);
    try {
        const modCommandLine::Arguments args = modCommandLine::ParseCommandLine();
        const bool help = modCommandLine::ParameterGiven(args, modCommandLine::options::Help);
        const bool interactive =
            args.empty() || modCommandLine::ParameterGiven(args, modCommandLine::options::Interactive);
        // A typo must not pass silently: the job would run with the stored settings instead.
        if (!help)
            for (const std::string& line : modCommandLine::ignoredArguments(
                     modCommandLine::ParseCommandLine(std::numeric_limits<int>::max()), 10))
                std::cerr << line << '\n';
        // Asked before Qt starts: Qt ends the process when the display it was given does not answer.
        // Without one, a job runs offscreen by itself.
        const win::DisplayChoice display = win::chooseDisplayPlatform();
        const bool noDisplay =
            display.kind == win::DisplayChoice::Kind::None || display.kind == win::DisplayChoice::Kind::Unreachable;
        if (noDisplay && help) {
            std::cout << modCommandLine::helpText() << std::flush;
            return 0;
        }
        if (noDisplay && interactive) {
            std::cerr << "korvid: the window needs a display, but " << display.problem << '\n'
                      << kNoDisplayHint << std::endl;
            return 1;
        }
    } catch (const kv::Failure& failure) {
        std::cerr << "korvid: cannot read the command line: " << failure.description() << std::endl;
        return 1;
    }

    win::Application application(argc, argv);
    korvid::installWindowHooks();

    // Located once: the settings and the port map come from the same files.
    const settings::SettingsFile location = settings::locateCommonIni(settings::programFolder());
    clsIniFile objIniFile;
    settings::bindCommonIni(objIniFile, location);
    for (const std::string& problem : objIniFile.readProblems())
        std::cerr << "korvid: " << problem << "; its settings are not used" << std::endl;
    const settings::PortSettings ports = settings::readPortMap(location);
    for (const std::string& problem : ports.problems) std::cerr << "korvid: " << problem << std::endl;
    modCOMM::setPortMap(ports.ports);
    modCOMM::setRefusedPorts(ports.refused);

    std::unique_ptr<korvid::frmMain> window;
    try {
        window = std::make_unique<korvid::frmMain>(objIniFile);
    } catch (const kv::Failure& failure) {
        std::cerr << "korvid: cannot build the window: " << failure.description() << std::endl;
        return 1;
    }
    window->Form_Load();
    if (window->ending() == korvid::Ending::Closed) return 0;
    window->show();
    return application.run();
}
