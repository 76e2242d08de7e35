// SPDX-License-Identifier: MIT
#pragma once
// kvdrive's side of a job: its options turned into the shared job's request, the job's lines and
// events turned into kvdrive's output, and the dry run.

#include "korvid/job/Job.h"
#include "tools/kvdrive/DriveOptions.h"

#include <cstdint>
#include <string>

class ProgressIndicator;

namespace kvdrive {

// kvdrive's exit codes are the job's.
using ExitCode = job::ExitCode;
using enum job::ExitCode;

struct JobResult {
    int exitCode = kSucceeded;
    std::string deviceType;   // as the device reported it
    std::uint64_t bytes = 0;  // image bytes downloaded
    double seconds = 0;
    std::string message;  // the failure's text, "" on success
    std::string reason;   // the failure's reason (engine::reasonName), "" on success
};

// Where a job's lines go.
class JobOutput {
public:
    virtual ~JobOutput() = default;
    virtual void info(const std::string& text) = 0;   // "[I] ..." on standard output
    virtual void error(const std::string& text) = 0;  // "[E] ..." on standard output
    virtual void note(const std::string& text) = 0;   // "kvdrive: ..." on standard error (hints)
    // A step's time ("login took 1.2s, ..."), which only -v shows; kept with the notes by default.
    virtual void step(const std::string& text) { note("step: " + text); }
    // A step begins (login, download, verify, reset, logout), and how far a transfer is, in percent.
    virtual void stepStarted(const std::string& step) { (void)step; }
    virtual void progress(int percent) { (void)percent; }
};

// The port a job opens: `devicePath` as it stands, or COM<options.port> through the port map.
modCOMM::PortTarget portOf(const DriveOptions& options, const std::string& devicePath);

// Runs the job on `devicePath` or, when that is empty, on options.port. `progress` may be null.
// `images`, when given, are the snapshots read once for every board (else the job reads them).
JobResult runJob(const DriveOptions& options, const std::string& devicePath, JobOutput& output,
                 ProgressIndicator* progress, const job::Images* images = nullptr);

// Prints what the job would do and checks what can be checked without a device; the exit code.
int dryRun(const DriveOptions& options, const std::string& devicePath, JobOutput& output);

}  // namespace kvdrive
