// SPDX-License-Identifier: MIT
#pragma once
// Watch mode: a board is programmed as it arrives, one job each as in the gang, until a signal
// ends the watch. Boards arrive as devices appearing in a folder (an adapter plugged in), or at
// fixtures whose adapter stays plugged in (a board-present line, or Enter on the terminal).

#include "base/UniqueFd.h"
#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/Gang.h"

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kvdrive {

// The entries of one folder as they come and go, seen through inotify. The folder may be
// missing at first, or go and come back (udev removes /dev/serial/by-id with its last link):
// while it is missing, its nearest existing parent is watched for it, and its entries count as
// gone. Names starting with "." are left out: udev makes each link under such a temporary name
// and renames it into place.
class FolderWatch {
public:
    struct Change {
        enum class Kind { Arrived, Left };
        Kind kind;
        std::string name;
        bool operator==(const Change&) const = default;
    };

    // Throws kv::Failure (ErrFileAccess) when `folder` exists and is no folder, or inotify
    // refuses (its limit of watches reached, no permission), with the reason for the user.
    explicit FolderWatch(const std::string& folder);

    // Readable when changes() has something to say.
    int descriptor() const noexcept { return m_inotify.get(); }
    // The folder as watched (made absolute).
    const std::string& folder() const noexcept { return m_folder; }
    bool exists() const noexcept { return m_folderWatch >= 0; }
    // The names in the folder now, sorted.
    std::vector<std::string> entries() const { return {m_present.begin(), m_present.end()}; }
    // What came and went since the last call, in order; never blocks. A name removed and made
    // again is a departure and an arrival. Throws kv::Failure as the constructor does.
    std::vector<Change> changes();

private:
    void arm(std::vector<Change>& changes);
    void rescan(std::vector<Change>& changes);

    std::string m_folder;
    kv::UniqueFd m_inotify;
    int m_folderWatch = -1;
    int m_parentWatch = -1;  // the nearest existing parent, while the folder is missing
    std::set<std::string> m_present;
};

// Arrivals at a fixture from samples of its board-present line: a board arrives when the line
// comes on, and the next one only after the line has been off (the board taken out). A line on
// at the first sample is a board that was there before: an arrival only when `takePresent`.
class PresentEdges {
public:
    explicit PresentEdges(bool takePresent) : m_previous(takePresent ? std::optional<bool>(false) : std::nullopt) {}
    // One sample; true when it is a board's arrival.
    bool sample(bool on) {
        const bool arrived = on && m_previous.has_value() && !*m_previous;
        m_previous = on;
        return arrived;
    }

private:
    std::optional<bool> m_previous;
};

// Reads the fixtures' board-present lines, fixture by fixture in the order of the device list.
// Called from the watch's process and, to offer the password again while a board stays, from
// the fixture's own job.
class PresentLines {
public:
    virtual ~PresentLines() = default;
    // The line now, or nullopt when it cannot be read (the adapter unplugged: said on `err`
    // once, until it can be read again).
    virtual std::optional<bool> read(std::size_t fixture, std::ostream& err) = 0;
    // The fixture's job is about to open its port: let go of it.
    virtual void release(std::size_t fixture) = 0;
    // In a job's process: forget the ports the watch holds open, without touching their lines.
    virtual void forgetInherited() = 0;
};

// The lines of real adapters, read through the serial layer's modem status (CommReadCD). Each
// port is held open between samples, so that its DTR and RTS stay as they are. At most 15.
class ModemPresentLines : public PresentLines {
public:
    ModemPresentLines(std::vector<std::string> devices, PresentLine line);
    ~ModemPresentLines() override;
    std::optional<bool> read(std::size_t fixture, std::ostream& err) override;
    void release(std::size_t fixture) override;
    void forgetInherited() override;

private:
    std::vector<std::string> m_devices;
    std::int16_t m_mask;
    std::vector<bool> m_open;
    std::vector<bool> m_reported;  // the failure to read was said
};

// Where a watch takes its boards from, for a test to stand in for the outside world.
struct WatchSources {
    PresentLines* lines = nullptr;  // the fixtures' lines; null: ModemPresentLines, with --present-line
    int enterInput = 0;             // where Enter comes from when the fixtures have no line
};

// Runs the watch the options describe (options.watch): the images are checked once first (a bad
// one refuses the watch with kImageRefused); then boards are programmed as they arrive until
// SIGINT, SIGTERM or SIGHUP (a fixture watch started by Enter also ends when its input ends),
// the jobs still running are stopped as the gang's are, and the summary follows. Returns 0 when
// every board succeeded (none at all included), kSomeFailed otherwise, kUnexpected when the stop
// found a job running; a folder that cannot be watched is kPortNotOpened.
int runWatch(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display,
             WatchSources sources = {});

}  // namespace kvdrive
