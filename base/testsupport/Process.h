// SPDX-License-Identifier: MIT
#pragma once
// Child programs for end-to-end tests: a long-running helper whose standard output the test reads
// line by line, and one-shot runs of a program with its output captured.

#include "base/Process.h"
#include "base/testsupport/PtyPair.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

// A program running beside the test, its standard output on a pipe (standard error is inherited).
// Stopped (SIGTERM, then SIGKILL after 10 s) and waited for on destruction.
class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its standard output without the line end; nullopt-like empty result with
    // `complete` false when no whole line came within `timeout` or the pipe closed.
    std::string readLine(std::chrono::milliseconds timeout, bool& complete);

    pid_t pid() const { return m_child.pid(); }
    // Stops the program and waits for it; returns its exit status (128 + signal when killed),
    // -1 when it was already stopped.
    int stop();

private:
    kv::ChildProcess m_child;
};

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not end in time (it is killed then)
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

// Runs the program to its end with standard input from /dev/null. `environment` holds "NAME=value"
// entries added to (or replacing in) this process's environment for the child.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout = std::chrono::seconds(120),
                      const std::vector<std::string>& environment = {});

// As runProgram, with standard error on the terminal's slave side; `err` holds what the program
// wrote there, as read from the master side (with the terminal's line-end translation).
ProgramRun runProgramOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                                const PtyPair& terminal, std::chrono::seconds timeout = std::chrono::seconds(120),
                                const std::vector<std::string>& environment = {});

}  // namespace kvtest
