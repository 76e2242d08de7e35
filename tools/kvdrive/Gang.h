// SPDX-License-Identifier: MIT
#pragma once
// Several boards at once: one process per device, no line state shared, each job's result
// reported as it finishes, then a summary.

#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/Job.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kvdrive {

struct PortResult {
    std::string device;
    std::string byId;
    JobResult job;
    std::vector<std::string> lines;  // the job's own lines, for -v
};

// One JSON object on one line: port, by-id name, device type, bytes, seconds, result, message.
std::string jsonLine(const PortResult& result);
// "/dev/pts/3: ok, ATMega16, 16896 bytes in 7.9s" or "/dev/pts/4: failed (6): Error at address 300".
std::string statusLine(const PortResult& result);
std::string summaryTable(const std::vector<PortResult>& results);

// Runs options.devicePaths in parallel; `out` gets the status lines (or JSON) and the summary.
// Returns 0 when every job succeeded, else kSomeFailed.
int runGang(const DriveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kvdrive
