// SPDX-License-Identifier: MIT
#pragma once
// Several boards at once: one process per device, no line state shared, each job's result
// reported as it finishes, then a summary.

#include "base/Process.h"
#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/Job.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvdrive {

struct PortResult {
    std::string device;
    std::string byId;
    JobResult job;
    std::vector<std::string> lines;  // the job's own lines, for -v
    std::string label;               // from the device list, "" when none
};

// A JSON string of `text`, quotes included: UTF-8 as it is, control bytes as \u escapes, a byte
// that is no UTF-8 as the text \xNN.
std::string jsonText(std::string_view text);
// One JSON object on one line: port, label, by-id name, device type, bytes, seconds, result,
// exit code, reason, message.
std::string jsonLine(const PortResult& result);
// "/dev/pts/3: ok, ATMega16, 16896 bytes in 7.9s" or "/dev/pts/4: failed (6): Error at address 300".
std::string statusLine(const PortResult& result);
std::string summaryTable(const std::vector<PortResult>& results);

// What a gang child sends its parent when its job has ended.
struct JobRecord {
    JobResult job;
    std::vector<std::string> lines;
};

// The record as bytes: length-prefixed fields, so that any byte a device sends survives the pipe.
std::string encodeRecord(const JobRecord& record);
// The record a child sent, given how the child ended. Bad bytes never throw: a record that is
// missing, cut short or malformed (a number that is not one, bytes left over) makes the job an unexpected
// failure, "the job ended without a result", or "the job ended by signal N" when a signal ended it.
JobRecord decodeRecord(std::string_view bytes, const kv::ExitStatus& status);

// Where the gang's progress goes: drawn in place (a terminal) or a plain line per step (a log).
enum class Display { Terminal, Log };

// How the boards' lines are drawn in place on a terminal: every board keeps its line (a list of
// boards known from the start), or a board whose job has ended leaves the block as its status
// line (boards that keep coming).
enum class Layout { Fixed, Rolling };

// What SIGINT, SIGTERM and SIGHUP mean for the exit code: the work was interrupted (kUnexpected
// whatever the jobs did), or they are the way to end it (kUnexpected only when one found a job
// running or waiting).
enum class StopMeans { Interrupted, End };

// The job a gang child runs on `device`; kvdrive::runJob with the gang's options when empty.
// Called in the child, whose lines go to `output`.
using JobRunner = std::function<JobResult(const std::string& device, JobOutput& output)>;

// Reads and checks the images the options name, once for all the boards: on a bad one, prints
// the refusal (a line, or a JSON object with --json) and returns kImageRefused. `images` gets the
// snapshots every board is then programmed with, so a file changed meanwhile changes no board.
int checkImages(const DriveOptions& options, std::ostream& out, job::Images& images);

// Jobs side by side, one process per board, at most 64 at once (the others wait their turn),
// boards added while others run. While a Gang lives, SIGINT, SIGTERM and SIGHUP only note a stop
// (modCOMM::StopOnSignals), which poll() passes on to every job; so one Gang per process, used
// from one thread. The destructor tells the jobs still running to stop (SIGTERM, SIGKILL after
// 5 s) and reaps every child, also when reporting threw.
class Gang {
public:
    struct Setup {
        Display display = Display::Log;
        Layout layout = Layout::Fixed;
        StopMeans stop = StopMeans::Interrupted;
        JobRunner runner;
        job::Images images;  // the snapshots each board's job is given (checkImages)
    };
    // `options`, `out` and `err` must outlive the gang.
    Gang(const DriveOptions& options, std::ostream& out, std::ostream& err, Setup setup);
    ~Gang();
    Gang(const Gang&) = delete;
    Gang& operator=(const Gang&) = delete;

    // Queues a board; its job starts at the next poll() that has a place for it.
    void add(const std::string& device, const std::string& label);
    // Passes a stop on to the jobs (the waiting ones end as "interrupted before it started"),
    // starts waiting jobs, takes in what the jobs report and shows it. Waits up to `timeout`
    // (100 ms on a terminal, which is redrawn) for a report or for one of `watchAlso` to be
    // readable; returns those of `watchAlso` that are. A signal cuts the wait short.
    std::vector<int> poll(std::chrono::milliseconds timeout, std::span<const int> watchAlso = {});
    // No job runs or waits.
    bool idle() const;
    // A job on `device` runs or waits.
    bool busy(const std::string& device) const;
    // The signal that asked for a stop, or 0.
    int stopSignal() const;
    // Waits for every job, prints the summary (with --json nothing more), returns the exit code.
    int finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Runs options.devicePaths in parallel (at most 64 at once); `out` gets each board's steps or
// live lines, the status lines (or JSON) and the summary. The images are checked once first: a
// bad one refuses the gang (kImageRefused) before any board is touched. SIGINT, SIGTERM and SIGHUP
// are passed on to every job, whose results are still shown; then "kvdrive: interrupted" and
// kUnexpected. Else 0 when every job succeeded, kSomeFailed otherwise. Every child is reaped
// before it returns or throws; should reporting throw, the jobs still running are told to stop
// (SIGTERM) first.
int runGang(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display = Display::Log);

}  // namespace kvdrive
