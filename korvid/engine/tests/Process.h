#pragma once
// Child programs for end-to-end tests: the simulated device (bootsim) and one-shot runs of a
// program with its output captured.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A bootsim process serving one pseudo-terminal. Stopped (SIGTERM, then waited for) on destruction.
class SimulatedDevice {
public:
    // Starts bootsim with the arguments and reads the "PTY <path>" line; throws std::runtime_error
    // when the program does not start or prints no such line within a few seconds.
    explicit SimulatedDevice(const std::vector<std::string>& arguments);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const std::string& path() const { return m_path; }
    // Stops the program and waits until it has written its memories; returns its exit status.
    int stop();

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_path;
};

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not end in time (it is killed then)
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout = std::chrono::seconds(120));

// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
