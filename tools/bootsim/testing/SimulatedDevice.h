// SPDX-License-Identifier: MIT
#pragma once
// bootsim as a test's device: started with the given arguments, serving one pseudo-terminal whose
// path it prints first ("PTY <path>"). Link `bootsim_testing` to get BOOTSIM_PROGRAM.
// Without further options it answers like a chip (replies trickle at the line rate, pages cost
// their write time); "--no-pace" makes it answer at once, "--latency-ms 16 --chunk 64" puts a USB
// adapter in between, "--split-reply-ms N" sends replies in two halves (see bootsim --help).

#include "base/testsupport/Process.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

class SimulatedDevice {
public:
    // Throws std::runtime_error when the program prints no PTY line within 10 s.
    explicit SimulatedDevice(const std::vector<std::string>& arguments) : m_process(BOOTSIM_PROGRAM, arguments) {
        bool complete = false;
        const std::string line = m_process.readLine(std::chrono::seconds(10), complete);
        if (!complete || line.rfind("PTY ", 0) != 0) {
            m_process.stop();
            throw std::runtime_error("bootsim printed no PTY line: \"" + line + "\"");
        }
        m_path = line.substr(4);
    }

    const std::string& path() const { return m_path; }
    // Stops the program and waits until it has written its memories; returns its exit status.
    int stop() { return m_process.stop(); }

private:
    kvtest::ChildProcess m_process;
    std::string m_path;
};
