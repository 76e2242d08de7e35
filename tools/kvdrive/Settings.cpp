// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Settings.h"

#include "base/Text.h"
#include "korvid/serial/modCOMM.h"
#include "platform/profile/Profile.h"

#include <algorithm>

namespace kvdrive {

namespace {

// Sections are matched against this prefix without regard to case, and the preset's name is
// whatever follows it: "[preset Fast]" is the preset "Fast".
constexpr std::string_view kPresetPrefix = "Preset ";

// The user's file first, then the shared layers, highest first.
std::vector<std::string> layers(const settings::SettingsFile& location) {
    // The user's own path comes first and the shared layers follow in the order the location lists
    // them, so callers that walk forwards meet the highest layer first.
    std::vector<std::string> files{location.path};
    files.insert(files.end(), location.shared.begin(), location.shared.end());
    return files;
}

// The section must be strictly longer than the prefix, so a bare "[Preset ]" names no preset.
bool isPreset(std::string_view section) {
    return section.size() > kPresetPrefix.size() &&
           kv::equalsIgnoreCase(section.substr(0, kPresetPrefix.size()), kPresetPrefix);
}

}  // namespace

// Each layer that profile::readProblem objects to adds one line to the problems, and the port
// map's own problems are appended after those.
StationSettings loadSettings(const std::string& programFolder, const std::string& systemFolder) {
    StationSettings station;
    station.location = settings::locateCommonIni(programFolder, systemFolder);
    for (const std::string& file : layers(station.location))
        if (std::string problem = profile::readProblem(file); !problem.empty())
            station.problems.push_back(problem + "; its settings are not used");
    settings::PortSettings ports = settings::readPortMap(station.location);
    station.problems.insert(station.problems.end(), ports.problems.begin(), ports.problems.end());
    // The port map and the refused ports are moved into the serial layer, so `ports` must not be
    // read after these two calls.
    modCOMM::setPortMap(std::move(ports.ports));
    modCOMM::setRefusedPorts(std::move(ports.refused));
    return station;
}

PresetReader presetReader(const settings::SettingsFile& location) {
    // The lambda captures the location by value, so the reader stays usable after the caller's
    // SettingsFile is gone.
    return [location](const std::string& name) -> std::optional<PresetEntries> {
        const std::string section = std::string(kPresetPrefix) + name;
        bool found = false;
        PresetEntries entries;
        // Lower layers first, so that a higher layer's key replaces theirs.
        const std::vector<std::string> files = layers(location);
        // For example, if a shared layer has baud=9600 and the user's file has BAUD=115200, one
        // entry remains: the key keeps the lower layer's spelling "baud" and takes the value
        // 115200.
        for (auto file = files.rbegin(); file != files.rend(); ++file) {
            const std::vector<std::string> sections = profile::readSectionNames(*file);
            if (std::none_of(sections.begin(), sections.end(),
                             [&](const std::string& s) { return kv::equalsIgnoreCase(s, section); }))
                continue;
            // A layer that has the section but no keys still counts as found and yields an empty
            // list rather than nullopt.
            found = true;
            for (auto& [key, value] : profile::readEntries(*file, section)) {
                const auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
                    return kv::equalsIgnoreCase(entry.first, key);
                });
                if (same != entries.end())
                    same->second = value;
                else
                    entries.emplace_back(key, value);
            }
        }
        if (!found) return std::nullopt;
        return entries;
    };
}

std::vector<PresetListing> listPresets(const settings::SettingsFile& location) {
    std::vector<PresetListing> presets;
    // Layers are walked highest first, so the first layer that has a name keeps it; the same name
    // in a lower layer, in any case, is skipped.
    for (const std::string& file : layers(location))
        for (const std::string& section : profile::readSectionNames(file)) {
            if (!isPreset(section)) continue;
            const std::string name = section.substr(kPresetPrefix.size());
            const bool seen = std::any_of(presets.begin(), presets.end(),
                                          [&](const PresetListing& p) { return kv::equalsIgnoreCase(p.name, name); });
            if (!seen) presets.push_back({name, file});
        }
    return presets;
}

std::string formatPresets(const std::vector<PresetListing>& presets) {
    if (presets.empty()) return "No presets: a settings file's section [Preset NAME] makes one.\n";
    // The width starts at 6, the length of the "preset" heading. With the names "a" and
    // "longname12" it becomes 10, so the heading gets 6 spaces and each name is padded to 12
    // columns before its file.
    std::size_t width = 6;
    for (const PresetListing& preset : presets) width = std::max(width, preset.name.size());
    std::string text = "preset" + std::string(width - 6 + 2, ' ') + "file\n";
    // Names and paths come from files: nothing in them may reach the terminal raw.
    for (const PresetListing& preset : presets)
        text += kv::printable(preset.name) + std::string(width - preset.name.size() + 2, ' ') +
                kv::printable(preset.file) + "\n";
    return text;
}

}  // namespace kvdrive
