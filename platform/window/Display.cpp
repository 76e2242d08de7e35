// SPDX-License-Identifier: MIT
#include "platform/window/Application.h"

#include "base/UniqueFd.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace win {
namespace {

// A display across the network can keep connect() waiting for minutes.
constexpr auto kProbeTimeout = std::chrono::seconds(3);

// An unset variable reads as an empty string, so every caller treats empty and unset alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why the X server at `display` cannot be used; nothing when it answered.
std::optional<std::string> xProblem(const std::string& display) {
    // Shared between the waiting caller and the probing thread through a shared pointer, so a
    // thread that finishes after the caller has given up still writes into live memory.
    struct Probe {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<int> error;
    };
    auto probe = std::make_shared<Probe>();
    // The connection is tried on a thread of its own so that the wait can end; a late answer
    // finds nobody waiting and the thread just closes its connection.
    std::thread([probe, display] {
        // The connection object is read for its error state and disconnected whatever the outcome.
        // Only the error code leaves the thread.
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const int error = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        const std::lock_guard lock(probe->mutex);
        probe->error = error;
        probe->finished.notify_all();
    }).detach();
    std::unique_lock lock(probe->mutex);
    // The predicate guards against spurious wakeups. A false result means the thread is still
    // inside xcb_connect after three seconds.
    if (!probe->finished.wait_for(lock, kProbeTimeout, [&] { return probe->error.has_value(); }))
        return "the X server at DISPLAY=" + display + " gives no answer within " +
               std::to_string(kProbeTimeout.count()) + " seconds";
    // Error 0 means the server accepted the connection. A parse error means the name itself is
    // malformed, and an invalid screen means the server answered but lacks that screen. Any other
    // code reads as no server at all.
    switch (*probe->error) {
        case 0:
            return std::nullopt;
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "DISPLAY=" + display + " is no display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the X server at DISPLAY=" + display + " has no such screen";
        default:
            return "no X server answers at DISPLAY=" + display;
    }
}

// Why the Wayland compositor named `name` cannot be reached; nothing when it accepted a connection.
std::optional<std::string> waylandProblem(const std::string& name) {
    // The name must not be empty, because front() reads its first character; both callers pass a
    // non-empty name. A name starting with '/' is already a socket path. Otherwise it is joined to
    // XDG_RUNTIME_DIR, so wayland-0 under /run/user/1000 becomes /run/user/1000/wayland-0.
    std::string path = name;
    if (path.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "WAYLAND_DISPLAY=" + name + " cannot be found: XDG_RUNTIME_DIR is not set";
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, which the memcpy copies, hence the >= test.
    if (path.size() >= sizeof address.sun_path) return "the Wayland socket " + path + " has too long a path";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const kv::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return "no socket for Wayland: " + std::string(std::strerror(errno));
    // Success only shows that something accepts connections on the socket; no Wayland handshake is
    // made.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return "no Wayland compositor answers at " + path + " (" + std::strerror(errno) + ")";
    return std::nullopt;
}

// Searches the platforms folder under Qt's own plugin path and under each QT_PLUGIN_PATH entry for
// a file matching libqwayland*. Empty entries in the colon-separated list are skipped.
bool waylandPluginInstalled() {
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    folders += qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : folders)
        if (!QDir(folder + "/platforms").entryList({"libqwayland*"}, QDir::Files).isEmpty()) return true;
    return false;
}

// Only xcb and names beginning with wayland count as needing a server. Any other name is taken as
// needing none, whether it is offscreen or unknown to Qt.
bool needsDisplayServer(const std::string& platform) { return platform == "xcb" || platform.starts_with("wayland"); }

// The platform names of QT_QPA_PLATFORM: a list separated by ";", each perhaps with ":" and
// arguments behind its name.
std::vector<std::string> platformNames(const std::string& setting) {
    // For example, "wayland:opt;xcb" gives wayland and xcb. Empty entries between semicolons are
    // dropped.
    std::vector<std::string> names;
    for (const QString& entry : QString::fromStdString(setting).split(u';', Qt::SkipEmptyParts))
        names.push_back(entry.section(u':', 0, 0).trimmed().toStdString());
    return names;
}

// Problems a and b become "a, and b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += (text.empty() ? "" : ", and ") + problem;
    return text;
}

}  // namespace

DisplayChoice probeDisplay() {
    using Kind = DisplayChoice::Kind;
    const std::string display = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    const std::string chosen = environment("QT_QPA_PLATFORM");

    // When QT_QPA_PLATFORM is set, only the platforms it names are probed. DISPLAY and
    // WAYLAND_DISPLAY then serve only as the addresses to try.
    if (!chosen.empty()) {
        const std::vector<std::string> names = platformNames(chosen);
        // One name that needs no server anywhere in the list is enough, wherever it stands.
        for (const std::string& name : names)
            if (!needsDisplayServer(name)) return {Kind::UserPlatform, "", ""};
        // Qt tries the names in order and ends the process when none of them works.
        std::vector<std::string> problems;
        // Each name here is xcb or a wayland name. A wayland name without WAYLAND_DISPLAY probes
        // the socket wayland-0. The first one that answers gives Display with an empty platform,
        // so the user's own setting stands.
        for (const std::string& name : names) {
            std::optional<std::string> problem;
            if (name == "xcb")
                problem = display.empty() ? "QT_QPA_PLATFORM=" + chosen + " needs DISPLAY, which is not set"
                                          : xProblem(display);
            else
                problem = waylandProblem(wayland.empty() ? "wayland-0" : wayland);
            if (!problem) return {Kind::Display, "", ""};
            problems.push_back(*problem);
        }
        return {Kind::Unreachable, joined(problems), ""};
    }

    // Without QT_QPA_PLATFORM, X is probed first. If it answers, Qt's own choice works and no
    // platform needs to be named.
    if (display.empty() && wayland.empty()) return {Kind::None, "DISPLAY and WAYLAND_DISPLAY are not set", ""};
    std::vector<std::string> problems;
    if (!display.empty()) {
        const std::optional<std::string> problem = xProblem(display);
        if (!problem) return {Kind::Display, "", ""};
        problems.push_back(*problem);
    }
    if (!wayland.empty()) {
        // Qt's own choice is X; with only Wayland answering it must be told.
        if (const std::optional<std::string> problem = waylandProblem(wayland))
            problems.push_back(*problem);
        else if (waylandPluginInstalled())
            return {Kind::Display, "", "wayland"};
        else
            problems.push_back("Qt's Wayland support is not installed (Debian package qt6-wayland)");
    }
    // Reached with at least one problem collected, since one of the variables was set and each
    // failing branch records a problem.
    return {Kind::Unreachable, joined(problems), ""};
}

// Must run before the Qt application is created, since that is when Qt reads QT_QPA_PLATFORM. A
// Display choice with an empty platform and a UserPlatform choice both leave the variable as it
// is.
DisplayChoice chooseDisplayPlatform() {
    const DisplayChoice choice = probeDisplay();
    if (choice.kind == DisplayChoice::Kind::None || choice.kind == DisplayChoice::Kind::Unreachable)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (!choice.platform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
    return choice;
}

}  // namespace win
