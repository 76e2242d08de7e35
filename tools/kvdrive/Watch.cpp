// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Watch.h"

#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/job/Job.h"
#include "korvid/serial/modCOMM.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

namespace kvdrive {

namespace {

namespace fs = std::filesystem;

// IN_ONLYDIR makes inotify_add_watch fail with ENOTDIR when the path is not a directory, which
// arm() treats like a missing folder. The self events report the folder itself being removed or
// renamed.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Enough to see the next step of the path towards the folder appear, or the parent itself go.
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// For ENOSPC and EMFILE the message names the sysctl limit the user can raise. The function always
// raises and never returns.
[[noreturn]] void cannotWatch(const std::string& folder, int error) {
    std::string text = "--watch: cannot watch " + folder + ": " + std::strerror(error);
    if (error == ENOSPC) text += " (the limit of inotify watches is reached: fs.inotify.max_user_watches)";
    if (error == EMFILE) text += " (the limit of inotify instances is reached: fs.inotify.max_user_instances)";
    kv::raise(kv::ErrFileAccess, text);
}

// An empty name is treated as hidden, so a nameless event on the folder that is not one of its
// self events is skipped.
bool hidden(std::string_view name) { return name.empty() || name.front() == '.'; }

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// For example, "/dev/serial/by-id/" normalises with an empty filename; dropping it gives
// "/dev/serial/by-id", so that arm() takes "/dev/serial" as its parent. The root "/" is kept as it
// is.
std::string absoluteFolder(const std::string& folder) {
    fs::path path = fs::absolute(folder).lexically_normal();
    if (path.filename().empty() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return path.string();
}

}  // namespace

// The inotify descriptor is non-blocking, so changes() can drain it until EAGAIN. It is
// close-on-exec, so programs started later do not inherit it.
FolderWatch::FolderWatch(const std::string& folder)
    : m_folder(absoluteFolder(folder)), m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!m_inotify) cannotWatch(m_folder, errno);
    struct stat info {};
    // If stat fails, the folder is simply missing, which is allowed. Only a path that exists and
    // is not a folder refuses the watch.
    if (::stat(m_folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        kv::raise(kv::ErrFileAccess, "--watch: " + m_folder + " is not a folder");
    // The entries found at start go into m_present and are offered through entries(). The Change
    // list is dropped, so they are never reported as arrivals.
    std::vector<Change> present;
    arm(present);
}

// Arming either watches the folder itself or, while it is missing, climbs towards the root until
// some parent can be watched. For example, with /dev/serial/by-id and /dev/serial both missing, it
// watches /dev.
void FolderWatch::arm(std::vector<Change>& changes) {
    for (;;) {
        const int folder = ::inotify_add_watch(m_inotify.get(), m_folder.c_str(), kFolderEvents);
        if (folder >= 0) {
            if (m_parentWatch >= 0) ::inotify_rm_watch(m_inotify.get(), m_parentWatch);
            m_parentWatch = -1;
            m_folderWatch = folder;
            // The rescan runs after the watch exists, so entries made before it are still counted.
            // An entry seen both by the rescan and by an event is reported once, because m_present
            // is a set.
            rescan(changes);
            return;
        }
        // Errors other than "missing" or "not a directory", such as EACCES or ENOSPC, end the
        // watch with the reason.
        if (errno != ENOENT && errno != ENOTDIR) cannotWatch(m_folder, errno);
        // With no folder watch, rescan() sees an empty folder, so every name still present is
        // reported as having left.
        m_folderWatch = -1;
        fs::path parent = fs::path(m_folder).parent_path();
        int watch = -1;
        while ((watch = ::inotify_add_watch(m_inotify.get(), parent.c_str(), kParentEvents)) < 0) {
            if ((errno != ENOENT && errno != ENOTDIR) || parent == parent.root_path()) cannotWatch(parent, errno);
            parent = parent.parent_path();
        }
        // inotify_add_watch returns the existing descriptor for a path that is already watched, so
        // only a different parent watch is removed.
        if (m_parentWatch >= 0 && m_parentWatch != watch) ::inotify_rm_watch(m_inotify.get(), m_parentWatch);
        m_parentWatch = watch;
        // The folder may have been made between the two looks, unseen by the parent's watch.
        if (isFolder(m_folder)) continue;
        rescan(changes);
        return;
    }
}

// The new set is compared with the old one: departures are listed first, then arrivals, each in
// sorted order, and the new set replaces m_present.
void FolderWatch::rescan(std::vector<Change>& changes) {
    std::set<std::string> now;
    std::error_code error;
    if (m_folderWatch >= 0)
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error)) {
            std::string name = entry.path().filename().string();
            if (!hidden(name)) now.insert(std::move(name));
        }
    for (const std::string& name : m_present)
        if (!now.contains(name)) changes.push_back({Change::Kind::Left, name});
    for (const std::string& name : now)
        if (!m_present.contains(name)) changes.push_back({Change::Kind::Arrived, name});
    m_present = std::move(now);
}

std::vector<FolderWatch::Change> FolderWatch::changes() {
    std::vector<Change> changes;
    bool rearm = false;
    // The buffer is aligned for inotify_event so that each record can be read in place. Reading
    // repeats until EAGAIN, because the descriptor is non-blocking.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) break;
        if (length < 0) cannotWatch(m_folder, errno);
        if (length == 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is the fixed header followed by `len` bytes of name, padding included.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The kernel pads the name with NULs.
            const std::string name = event->len ? std::string(event->name) : std::string();
            // After a queue overflow, events have been lost. Rearming rescans the folder and
            // rebuilds m_present from what is actually there.
            if (event->mask & IN_Q_OVERFLOW) {
                rearm = true;
            } else if (event->wd == m_folderWatch && m_folderWatch >= 0) {
                // IN_IGNORED arrives once the kernel has dropped the watch, for example after the
                // folder is deleted or its filesystem unmounted.
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    // Whatever was in the folder went with it, even if a new one holds the same names.
                    for (const std::string& gone : m_present) changes.push_back({Change::Kind::Left, gone});
                    m_present.clear();
                    ::inotify_rm_watch(m_inotify.get(), m_folderWatch);
                    m_folderWatch = -1;
                    rearm = true;
                } else if (hidden(name)) {
                    continue;
                } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // insert() and erase() return whether anything changed, so a name the rescan
                    // already reported is not reported again.
                    if (m_present.insert(name).second) changes.push_back({Change::Kind::Arrived, name});
                } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    if (m_present.erase(name)) changes.push_back({Change::Kind::Left, name});
                }
            } else if (event->wd == m_parentWatch && m_parentWatch >= 0) {
                // Any event on the parent may mean the next step of the path has appeared. arm()
                // checks again and, if the folder is still missing, moves the parent watch.
                rearm = true;
            }
        }
    }
    // Rearming happens after the whole queue is drained, so the rescan's changes follow the events
    // read.
    if (rearm) arm(changes);
    return changes;
}

namespace {

// Slot 1 is the engine's, in the jobs' own processes.
constexpr std::int16_t kFirstLineSlot = 2;
// With slot 1 left to the engine, fixture n uses slot n + 2, and kPortSlots - 1 fixtures fit.
constexpr std::size_t kMostLines = modCOMM::kPortSlots - 1;

// Dcd and None both map to the carrier-detect (RLSD) bit, which is also the fallback for any other
// value.
std::int16_t maskOf(PresentLine line) {
    switch (line) {
        case PresentLine::Cts:
            return modCOMM::MS_CTS_ON;
        case PresentLine::Dsr:
            return modCOMM::MS_DSR_ON;
        case PresentLine::Dcd:
        case PresentLine::None:
            break;
    }
    return modCOMM::MS_RLSD_ON;
}

}  // namespace

// m_open and m_reported hold one flag per device, all false at first. Too many devices raises
// ErrInvalidCall, which watchFixtures reports as a bad command line.
ModemPresentLines::ModemPresentLines(std::vector<std::string> devices, PresentLine line)
    : m_devices(std::move(devices)), m_mask(maskOf(line)), m_open(m_devices.size()), m_reported(m_devices.size()) {
    if (m_devices.size() > kMostLines)
        kv::raise(kv::ErrInvalidCall, "--present-line reads at most " + std::to_string(kMostLines) + " fixtures");
}

ModemPresentLines::~ModemPresentLines() {
    for (std::size_t fixture = 0; fixture < m_devices.size(); ++fixture) release(fixture);
}

std::optional<bool> ModemPresentLines::read(std::size_t fixture, std::ostream& err) {
    const auto slot = static_cast<std::int16_t>(kFirstLineSlot + fixture);
    // On failure the port is closed and the error is written once; it is written again only after
    // a successful read has cleared m_reported.
    auto failed = [&] {
        std::string text;
        modCOMM::CommGetError(text);
        release(fixture);
        if (!m_reported[fixture])
            err << "kvdrive: " << kv::printable(m_devices[fixture])
                << ": cannot read the board-present line: " << kv::printable(text) << std::endl;
        m_reported[fixture] = true;
        return std::nullopt;
    };
    if (!m_open[fixture]) {
        // A slot whose open failed after the device was opened stays marked open: it is closed in release().
        m_open[fixture] = true;
        // The line settings are fixed, because only the modem status is read from the port.
        if (modCOMM::CommOpen(slot, job::portAtPath(m_devices[fixture]), "baud=9600 parity=N data=8 stop=1") != 0)
            return failed();
    }
    bool on = false;
    if (modCOMM::CommReadCD(slot, m_mask, on) != 0) return failed();
    m_reported[fixture] = false;
    return on;
}

void ModemPresentLines::release(std::size_t fixture) {
    if (!m_open[fixture]) return;
    modCOMM::CommClose(static_cast<std::int16_t>(kFirstLineSlot + fixture));
    m_open[fixture] = false;
}

// Only the flags are cleared, without CommClose, so release() and the destructor in the job's
// process leave the watch's ports alone.
void ModemPresentLines::forgetInherited() {
    modCOMM::forgetInheritedPorts();
    std::fill(m_open.begin(), m_open.end(), false);
}

namespace {

// Both kinds of watch use this setup: a rolling layout, and a stop that ends the jobs.
Gang::Setup watchSetup(Display display, const job::Images& images) {
    Gang::Setup setup;
    setup.images = images;
    setup.display = display;
    setup.layout = Layout::Rolling;
    setup.stop = StopMeans::End;
    return setup;
}

// The longest a watch sleeps with nothing happening; a stop signal cuts it short.
constexpr std::chrono::milliseconds kIdleWait(1000);
// How often a fixture's board-present line is read: a board is seen well within a hand's move.
constexpr std::chrono::milliseconds kLineSample(50);

int watchFolder(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display,
                const job::Images& images) {
    // A folder that cannot be watched is reported before the Gang is made and returns
    // kPortNotOpened.
    std::optional<FolderWatch> folder;
    try {
        folder.emplace(options.watchFolder);
    } catch (const kv::Failure& failure) {
        err << "kvdrive: " << kv::printable(failure.description()) << std::endl;
        return kPortNotOpened;
    }
    Gang gang(options, out, err, watchSetup(display, images));
    if (options.verbosity != Verbosity::Quiet)
        err << "kvdrive: watching " << kv::printable(folder->folder()) << (folder->exists() ? "" : " (not there yet)")
            << " for boards; SIGINT, SIGTERM or SIGHUP ends the watch" << std::endl;

    // A board that came back while its last job still runs waits for that job to end.
    struct Arrival {
        std::string name;
        std::string device;
    };
    std::vector<Arrival> waiting;
    // Entries that are not character devices are skipped. The device is recorded by its canonical
    // node, or by the link's path when that cannot be resolved, and busy() is checked against it.
    auto arrive = [&](const std::string& name) {
        const std::string path = folder->folder() + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
            err << "kvdrive: " << kv::printable(path) << " is no serial device: left alone" << std::endl;
            return;
        }
        // The node a link leads to names the port in the lines, beside the link's name.
        std::error_code error;
        const fs::path node = fs::canonical(path, error);
        waiting.push_back({name, error ? path : node.string()});
    };
    // Without watchPresent, adapters already plugged in at start are not programmed; only later
    // arrivals are.
    if (options.watchPresent)
        for (const std::string& name : folder->entries()) arrive(name);

    const int watched[] = {folder->descriptor()};
    while (gang.stopSignal() == 0) {
        // On every turn, each waiting board whose device has no job running is started. The others
        // keep waiting.
        for (auto at = waiting.begin(); at != waiting.end();) {
            if (gang.busy(at->device)) {
                ++at;
                continue;
            }
            gang.add(at->device, at->name);
            at = waiting.erase(at);
        }
        // An empty result means the wait timed out or was cut short, so the loop checks the stop
        // signal and the waiting boards again.
        if (gang.poll(kIdleWait, watched).empty()) continue;
        for (const FolderWatch::Change& change : folder->changes()) {
            if (change.kind == FolderWatch::Change::Kind::Arrived) {
                arrive(change.name);
                continue;
            }
            // A departure removes only a board still waiting under that name; a job already
            // running is left to the Gang.
            std::erase_if(waiting, [&](const Arrival& arrival) { return arrival.name == change.name; });
        }
    }
    return gang.finish();
}

int watchFixtures(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display,
                  const job::Images& images, WatchSources sources) {
    const std::vector<std::string>& devices = options.devicePaths;
    std::unique_ptr<ModemPresentLines> modem;
    PresentLines* lines = sources.lines;
    // Lines handed in through WatchSources take precedence; modem lines are opened only with
    // --present-line.
    if (!lines && options.presentLine != PresentLine::None) {
        try {
            modem = std::make_unique<ModemPresentLines>(devices, options.presentLine);
        } catch (const kv::Failure& failure) {
            err << "kvdrive: " << kv::printable(failure.description()) << std::endl;
            return kBadCommandLine;
        }
        lines = modem.get();
    }
    Gang::Setup setup = watchSetup(display, images);
    setup.runner = [&](const std::string& device, JobOutput& output) {
        // This runs in the job's process: the watch's open ports are forgotten there before the
        // job opens its own.
        if (lines) lines->forgetInherited();
        const auto fixture =
            static_cast<std::size_t>(std::find(devices.begin(), devices.end(), device) - devices.begin());
        for (;;) {
            JobResult result = runJob(options, device, output, nullptr);
            // A board just put in may still be starting: while it stays in, the password is
            // offered again.
            const bool unanswered = result.reason == engine::reasonName(engine::Reason::LoginNoAnswer);
            // The job is retried only when the login got no answer, board-present lines exist, and
            // no stop has been signalled.
            if (!lines || !unanswered || modCOMM::stopSignal() != 0) return result;
            // Read failures during a retry are not shown to the user.
            std::ostringstream ignored;
            const std::optional<bool> present = lines->read(fixture, ignored);
            // The port is released again so that the next runJob can open it.
            lines->release(fixture);
            // Both an unreadable line (nullopt) and an off line end the retries.
            if (present != true) return result;
        }
    };
    Gang gang(options, out, err, std::move(setup));
    if (options.verbosity != Verbosity::Quiet)
        err << "kvdrive: watching " << devices.size() << (devices.size() == 1 ? " fixture" : " fixtures") << ": "
            << (lines ? "a board starts when its board-present line comes on"
                      : "Enter starts a job on every fixture without one")
            << "; SIGINT, SIGTERM or SIGHUP ends the watch" << std::endl;

    // Each fixture has its own edge detector. watchPresent makes a line already on at the first
    // sample count as an arrival.
    std::vector<PresentEdges> edges(devices.size(), PresentEdges(options.watchPresent));
    // With lines, Enter is not read at all, and the loop runs until a signal. Without lines, it
    // also ends when the input ends.
    int input = lines ? -1 : sources.enterInput;
    while (gang.stopSignal() == 0 && (lines || input >= 0)) {
        const int watched[] = {input};
        const std::vector<int> ready =
            gang.poll(lines ? kLineSample : kIdleWait, lines ? std::span<const int>() : std::span<const int>(watched));
        if (lines) {
            for (std::size_t fixture = 0; fixture < devices.size(); ++fixture) {
                // A busy fixture is not sampled, so its edge detector keeps "on" from the arrival.
                // A board still in place when its job ends does not start again until the line has
                // gone off.
                if (gang.busy(devices[fixture])) continue;
                const std::optional<bool> on = lines->read(fixture, err);
                if (!on || !edges[fixture].sample(*on)) continue;
                // The port is released before the job is added, because the job opens that same
                // port.
                lines->release(fixture);
                gang.add(devices[fixture], options.deviceLabels[fixture]);
            }
            continue;
        }
        if (ready.empty()) continue;
        char typed[256];
        const ssize_t count = ::read(input, typed, sizeof typed);
        // EINTR and EAGAIN only retry. Zero or any other error means the input has ended.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            // No more Enter can come: the watch ends once the jobs running have.
            input = -1;
            if (options.verbosity != Verbosity::Quiet)
                err << "kvdrive: standard input ended; no more boards start" << std::endl;
            break;
        }
        // Only a read that contains a newline counts. "abc" alone starts nothing; "abc\n" starts
        // every idle fixture.
        if (std::find(typed, typed + count, '\n') == typed + count) continue;
        for (std::size_t fixture = 0; fixture < devices.size(); ++fixture)
            if (!gang.busy(devices[fixture])) gang.add(devices[fixture], options.deviceLabels[fixture]);
    }
    return gang.finish();
}

}  // namespace

// Without device paths the watch is on a folder; with them, it is on fixed fixtures.
int runWatch(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display, WatchSources sources) {
    // A bad image refuses the watch before any board is touched.
    job::Images images;
    if (const int refused = checkImages(options, out, images); refused != kSucceeded) return refused;
    if (options.devicePaths.empty()) return watchFolder(options, out, err, display, images);
    return watchFixtures(options, out, err, display, images, sources);
}

}  // namespace kvdrive
