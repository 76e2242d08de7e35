// SPDX-License-Identifier: MIT
#pragma once
// kvdrive's settings: the same layered common.ini files as korvid's, located once at start-up:
// their [Ports] map goes to the serial layer, and their [Preset NAME] sections answer --preset.

#include "korvid/app/ConfigLocation.h"
#include "tools/kvdrive/DriveOptions.h"

#include <string>
#include <vector>

namespace kvdrive {

struct StationSettings {
    settings::SettingsFile location;
    std::vector<std::string> problems;  // one line each, for standard error
};

// Locates the settings from the program's folder (systemFolder stands in for /etc/korvid in
// tests) and hands their port map to the serial layer.
StationSettings loadSettings(const std::string& programFolder,
                             const std::string& systemFolder = settings::kSystemFolder);

// --preset's reader over the settings' layers: each key from the highest layer that has it.
PresetReader presetReader(const settings::SettingsFile& location);

struct PresetListing {
    std::string name;
    std::string file;  // the layer the section is in (the highest, when several have it)
};
std::vector<PresetListing> listPresets(const settings::SettingsFile& location);
std::string formatPresets(const std::vector<PresetListing>& presets);

}  // namespace kvdrive
