// SPDX-License-Identifier: MIT
#pragma once
// Where the settings file common.ini lives, and the port map it holds for the serial layer.
//
// The file is found in this order:
// 1. $KORVID_CONFIG_DIR/common.ini when the variable is set and not empty;
// 2. common.ini in the program's folder when one is already there and can be replaced (an
//    unpacked, portable copy of the program);
// 3. $XDG_CONFIG_HOME/korvid/common.ini, with ~/.config when the variable is unset or relative.
// For 1 and 3 the folder is created (mode 0700) by the first write.
//
// Below the user's own file, these are read as shared layers, highest first, each only when it is
// a file of its own (never the one written) and never written:
// a. $XDG_CONFIG_DIRS/korvid/common.ini for each absolute folder of the list (/etc/xdg when the
//    variable is unset or empty);
// b. the system's common.ini, /etc/korvid/common.ini (a lab's or a production line's settings);
// c. common.ini in the program's folder (an unpacked copy's or an installation's shared settings).
// Each key is taken from the highest layer that has it.
//
// The namespace is `settings`, not the file's name: it holds everything about the settings files
// that is not clsIniFile's, the port map included.

#include "korvid/app/clsIniFile.h"

#include <map>
#include <string>
#include <vector>

namespace settings {

struct SettingsFile {
    std::string path;
    profile::MissingFolder folder = profile::MissingFolder::Fail;
    std::vector<std::string> shared;  // the shared layers that exist, highest first
};

// The folder of the system's common.ini.
inline constexpr const char* kSystemFolder = "/etc/korvid";

// The folder that holds the running program ("" when the system does not say).
std::string programFolder();

// systemFolder stands in for kSystemFolder (tests give a scratch folder).
SettingsFile locateCommonIni(const std::string& programFolder, const std::string& systemFolder = kSystemFolder);

// Binds the settings object to the file found by locateCommonIni, and to its shared layers.
void bindCommonIni(clsIniFile& objIniFile, const SettingsFile& location);
void bindCommonIni(clsIniFile& objIniFile, const std::string& programFolder,
                   const std::string& systemFolder = kSystemFolder);

// Section "Ports": keys "COM1", "COM2", ... (any letter case) naming device paths, for example
// COM1=/dev/ttyUSB0. The map has the same shape as modCOMM::PortMap. Entries that cannot be used
// are left out and described in `problems`, one line each, for the program to show. A COM number
// whose entry is refused must not fall back to its default device (the job would talk to whatever
// is there, password included): `refused` holds why, naming the entry, for modCOMM::setRefusedPorts;
// its key 0 stands for every COM number without an entry when a settings file could not be read.
struct PortSettings {
    std::map<int, std::string> ports;
    std::vector<std::string> problems;
    std::map<int, std::string> refused;
};
PortSettings readPortMap(const std::string& settingsFile);
// The user's map over the shared layers: a port comes from the highest layer that lists it.
PortSettings readPortMap(const SettingsFile& location);

}  // namespace settings
