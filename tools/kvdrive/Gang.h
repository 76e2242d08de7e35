// SPDX-License-Identifier: MIT
#pragma once
// Several boards at once: one process per device, no line state shared, each job's result
// reported as it finishes, then a summary.

#include "base/Process.h"
#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/Job.h"

#include <iosfwd>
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

// Runs options.devicePaths in parallel (at most 64 at once); `out` gets each board's steps or
// live lines, the status lines (or JSON) and the summary. The images are checked once first: a
// bad one refuses the gang (kImageRefused) before any board is touched. SIGINT, SIGTERM and SIGHUP
// are passed on to every job, whose results are still shown; then "kvdrive: interrupted" and
// kUnexpected. Else 0 when every job succeeded, kSomeFailed otherwise. Every child is reaped
// before it returns or throws; should reporting throw, the jobs still running are told to stop
// (SIGTERM) first.
int runGang(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display = Display::Log);

}  // namespace kvdrive
