// SPDX-License-Identifier: MIT
#include "korvid/app/tests/ProgramSetup.h"

#include "korvid/app/modSecurity.h"
#include "platform/profile/Profile.h"

#include <stdexcept>

namespace apptest {

namespace {

// Turns a refused write into an exception carrying the profile library's error text.
void write(const std::string& file, const std::string& section, const std::string& key, const std::string& value) {
    const profile::WriteResult result = profile::writeString(file, section, key, value);
    if (!result.ok) throw std::runtime_error(result.error);
}

}  // namespace

void useSystemRandom() {
    // The factory ignores its string argument and returns a new system random source on each call.
    modSecurity::setRandomSourceFactory([](std::string&) { return modSecurity::makeSystemRandomSource(); });
}

void writeSettings(const std::string& file, const std::string& port, const std::string& storedPassword,
                   const std::vector<std::pair<std::string, std::string>>& general) {
    write(file, "Ports", "COM1", port);
    // Stored scrambled, never as plain text, with the scrambler chosen through useSystemRandom
    // when a test calls it.
    write(file, "General", "Password", modSecurity::ScrambleText(storedPassword));
    // The caller's entries are written after the port and the password.
    for (const auto& [key, value] : general) write(file, "General", key, value);
}

// Meant for the environment list a program is started with.
std::string configFolderEntry(const std::string& folder) { return "KORVID_CONFIG_DIR=" + folder; }

}  // namespace apptest
