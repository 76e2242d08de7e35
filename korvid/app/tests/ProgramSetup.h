// SPDX-License-Identifier: MIT
#pragma once
// What the tests of the korvid program prepare before it runs: the password their simulated
// devices take, a settings file that leads the program to such a device, and a scrambler that
// needs no random library.

#include <string>
#include <utility>
#include <vector>

namespace apptest {

// The password every simulated device of these tests is started with.
inline const std::string kPassword = "3A 91 5C 07 D2 ";

// Makes the password scrambler draw from the system's random source, so that a test program needs
// no manifest naming the random library; modSecurity::setRandomSourceFactory(nullptr) undoes it.
void useSystemRandom();

// Writes what the program reads from the settings file `file`: COM1 mapped to `port`,
// `storedPassword` scrambled as the password, and each of `general` in section "General".
// Throws std::runtime_error naming the key, the file and the reason when a write is refused.
void writeSettings(const std::string& file, const std::string& port, const std::string& storedPassword,
                   const std::vector<std::pair<std::string, std::string>>& general = {});

// The environment entry that makes the program keep its settings in `folder`.
std::string configFolderEntry(const std::string& folder);

}  // namespace apptest
