// SPDX-License-Identifier: MIT
#include "korvid/app/tests/ProgramOnX.h"

#include <stdexcept>

namespace apptest {

// m_server is initialised before m_x, which takes its display, so the members' declaration order
// matters here. Then bootsim starts, its pseudo-terminal is awaited for setup.patience, the
// settings are written, and korvid starts last.
ProgramOnX::ProgramOnX(const kvtest::ScratchFolder& folder, const Setup& setup)
    : m_folder(folder), m_server(folder.path()), m_x(m_server.display()) {
    // The device and password come first; the caller's options are appended after them.
    std::vector<std::string> arguments{"--device", "ATMega16", "--password", kPassword};
    arguments.insert(arguments.end(), setup.bootsimArguments.begin(), setup.bootsimArguments.end());
    m_bootsim = std::make_unique<xsession::Process>(BOOTSIM_PROGRAM, arguments, std::vector<std::string>{},
                                                    folder.path("bootsim.out"), folder.path("bootsim.err"));
    const std::string pty = xsession::announcedPty(folder.path("bootsim.out"), setup.patience);
    // An empty name means bootsim announced none within the patience; bootsim's standard error is
    // attached to explain why.
    if (pty.empty())
        throw std::runtime_error("bootsim named no pseudo-terminal: " + xsession::fileText(folder.path("bootsim.err")));

    // The settings, with COM1 leading to bootsim's pseudo-terminal, are written before korvid is
    // started.
    writeSettings(settingsPath(), pty, setup.storedPassword, setup.general);

    std::vector<std::string> environment = m_server.clientEnvironment();
    // Points korvid at the scratch folder, where settingsPath's common.ini lives.
    environment.push_back(configFolderEntry(folder.path()));
    m_korvid = std::make_unique<xsession::Process>(KORVID_PROGRAM, std::vector<std::string>{}, environment,
                                                   folder.path("korvid.out"), folder.path("korvid.err"));
}

// Reads both files again on each call, so it reflects all output written so far.
std::string ProgramOnX::output() const {
    return "korvid's standard output:\n" + xsession::fileText(m_folder.path("korvid.out")) +
           "korvid's standard error:\n" + xsession::fileText(m_folder.path("korvid.err"));
}

// The window is searched for only until one is found; after that the cached id is returned, and 0
// means the next call searches again.
xsession::WindowId ProgramOnX::mainWindow() {
    if (!m_main)
        for (xsession::WindowId window : m_x.viewableWindows())
            if (!m_main && m_x.title(window) == "Korvid") m_main = window;
    return m_main;
}

}  // namespace apptest
