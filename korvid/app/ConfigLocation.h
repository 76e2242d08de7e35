#pragma once
// Where the settings file common.ini lives, and the port map it holds for the serial layer.
//
// The file is found in this order:
// 1. $KORVID_CONFIG_DIR/common.ini when the variable is set and not empty;
// 2. common.ini in the program's folder when one is already there and can be replaced (an
//    unpacked, portable copy of the program);
// 3. $XDG_CONFIG_HOME/korvid/common.ini, with ~/.config when the variable is unset or relative.
// For 1 and 3 the folder is created (mode 0700) by the first write.

#include "korvid/app/clsIniFile.h"

#include <map>
#include <string>
#include <vector>

namespace settings {

struct SettingsFile {
    std::string path;
    profile::MissingFolder folder = profile::MissingFolder::Fail;
};

// The folder that holds the running program ("" when the system does not say).
std::string programFolder();

SettingsFile locateCommonIni(const std::string& programFolder);

// Binds the settings object to the file found by locateCommonIni.
void bindCommonIni(clsIniFile& objIniFile, const std::string& programFolder);

// Section "Ports": keys "COM1", "COM2", ... (any letter case) naming device paths, for example
// COM1=/dev/ttyUSB0. The map has the same shape as modCOMM::PortMap. Entries that cannot be used
// are left out and described in `problems`, one line each, for the program to show.
struct PortSettings {
    std::map<int, std::string> ports;
    std::vector<std::string> problems;
};
PortSettings readPortMap(const std::string& settingsFile);

}  // namespace settings
