// SPDX-License-Identifier: MIT
#include "korvid/app/ConfigLocation.h"

#include "korvid/serial/modCOMM.h"
#include "platform/profile/Profile.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace settings {

namespace {

constexpr const char* kFileName = "common.ini";
constexpr int kHighestPort = 32767;  // the port number travels as a 16-bit integer

// Unset and empty both come back as "", and the callers treat them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A non-empty HOME wins; otherwise the password entry of the real user id is used. Its buffer
// takes sysconf's size, or 16384 when sysconf gives none (-1). The result is "" when neither
// yields a folder.
std::string homeFolder() {
    if (std::string home = environment("HOME"); !home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

}  // namespace

std::string programFolder() {
    char path[PATH_MAX];
    // readlink does not add a terminating null, so only `length` bytes are used.
    // "/usr/bin/kvdrive" gives "/usr/bin", and "/kvdrive" gives "/".
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string program(path, static_cast<std::size_t>(length));
    const auto slash = program.find_last_of('/');
    return slash == std::string::npos ? "" : (slash == 0 ? "/" : program.substr(0, slash));
}

namespace {

// Takes the first of these: KORVID_CONFIG_DIR (folder created if missing); the program's folder
// when both folder and file are writable (folder must exist); $XDG_CONFIG_HOME/korvid or
// ~/.config/korvid (created if missing). The shared list stays empty here.
SettingsFile chooseOwnFile(const std::string& programFolder) {
    if (std::string folder = environment("KORVID_CONFIG_DIR"); !folder.empty())
        return {folder + "/" + kFileName, profile::MissingFolder::Create, {}};

    // Replacing the file needs the folder to be writable as well as the file.
    if (!programFolder.empty()) {
        const std::string beside = programFolder + "/" + kFileName;
        if (::access(beside.c_str(), W_OK) == 0 && ::access(programFolder.c_str(), W_OK) == 0)
            return {beside, profile::MissingFolder::Fail, {}};
    }

    std::string configHome = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset.
    if (configHome.empty() || configHome.front() != '/') {
        std::string home = homeFolder();
        // Without any home the program's folder is the only place left.
        if (home.empty()) return {programFolder + "/" + kFileName, profile::MissingFolder::Fail, {}};
        configHome = home + "/.config";
    }
    return {configHome + "/korvid/" + kFileName, profile::MissingFolder::Create, {}};
}

// Device and inode match paths that reach one file through links or different spellings; if either
// path cannot be stat'ed, the strings themselves are compared.
bool isSameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return a == b;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// Collects candidates in this order: XDG_CONFIG_DIRS entries (default /etc/xdg), then the system
// folder, then the program's folder. It keeps, in that order, those that are existing regular
// files, are not the own file and are not yet listed.
SettingsFile locateCommonIni(const std::string& programFolder, const std::string& systemFolder) {
    SettingsFile location = chooseOwnFile(programFolder);

    std::vector<std::string> candidates;
    std::string configDirs = environment("XDG_CONFIG_DIRS");
    if (configDirs.empty()) configDirs = "/etc/xdg";
    // `<=` lets the last piece be taken even when the list ends with a colon. "/etc/xdg::rel:/opt"
    // yields "/etc/xdg", "", "rel" and "/opt", and only the absolute two are kept.
    for (std::size_t start = 0; start <= configDirs.size();) {
        std::size_t end = configDirs.find(':', start);
        if (end == std::string::npos) end = configDirs.size();
        const std::string folder = configDirs.substr(start, end - start);
        // Relative entries are meaningless in the list, as for XDG_CONFIG_HOME.
        if (!folder.empty() && folder.front() == '/') candidates.push_back(folder + "/korvid/" + kFileName);
        start = end + 1;
    }
    if (!systemFolder.empty()) candidates.push_back(systemFolder + "/" + kFileName);
    if (!programFolder.empty()) candidates.push_back(programFolder + "/" + kFileName);

    for (const std::string& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (isSameFile(candidate, location.path)) continue;
        bool listed = false;
        for (const std::string& layer : location.shared) listed = listed || isSameFile(candidate, layer);
        if (!listed) location.shared.push_back(candidate);
    }
    return location;
}

void bindCommonIni(clsIniFile& objIniFile, const SettingsFile& location) {
    objIniFile.SetFile(location.path);
    objIniFile.setMissingFolder(location.folder);
    objIniFile.setSharedFiles(location.shared);
}

void bindCommonIni(clsIniFile& objIniFile, const std::string& programFolder, const std::string& systemFolder) {
    bindCommonIni(objIniFile, locateCommonIni(programFolder, systemFolder));
}

PortSettings readPortMap(const std::string& settingsFile) {
    PortSettings result;
    // An unreadable file is recorded under port 0, which portNumberOf's value_or(0) also uses for
    // keys that do not parse, so it stands for the whole file.
    if (std::string problem = profile::readProblem(settingsFile); !problem.empty()) {
        result.problems.push_back(problem + "; no COM port is opened without an entry of its own");
        result.refused.emplace(0, problem + ", so its [Ports] entries are unknown");
    }
    for (const auto& [key, device] : profile::readEntries(settingsFile, "Ports")) {
        const int port = modCOMM::portNumberOf(key).value_or(0);
        if (port == 0) {
            result.problems.push_back("Ports: \"" + key + "\" is not COM followed by a port number from 1 to " +
                                      std::to_string(kHighestPort) + "; ignored");
        } else if (device.empty() || device.front() != '/') {
            result.problems.push_back("Ports: " + key + "=" + device +
                                      " is not a device path beginning with \"/\"; COM" + std::to_string(port) +
                                      " will not be opened");
            result.refused.emplace(port, "the entry " + key + "=" + device + " in [Ports] of " + settingsFile +
                                             " is not a device path beginning with \"/\"; correct or remove it");
        } else if (!result.ports.emplace(port, device).second) {
            result.problems.push_back("Ports: COM" + std::to_string(port) +
                                      " is given more than once; the first is used");
        }
    }
    return result;
}

PortSettings readPortMap(const SettingsFile& location) {
    // The own file comes first, then each shared layer in order. Example: the own file refuses
    // COM3 and a shared layer maps COM3 to /dev/ttyS0, so COM3 stays refused. Each problem from a
    // layer is prefixed with that layer's path.
    PortSettings result = readPortMap(location.path);
    // A port a higher layer names, usable or refused, is that layer's: lower layers do not fill it in.
    for (const std::string& layer : location.shared) {
        PortSettings shared = readPortMap(layer);
        for (auto& [port, device] : shared.ports)
            if (!result.refused.contains(port)) result.ports.emplace(port, std::move(device));
        for (auto& [port, why] : shared.refused)
            if (!result.ports.contains(port)) result.refused.emplace(port, std::move(why));
        for (std::string& problem : shared.problems) result.problems.push_back(layer + ": " + std::move(problem));
    }
    return result;
}

}  // namespace settings
