// SPDX-License-Identifier: MIT
#include "base/testsupport/Process.h"

#include <poll.h>
#include <unistd.h>

namespace kvtest {
namespace {

constexpr std::chrono::seconds kStopGrace(10);

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    kv::ChildSetup setup;
    setup.output = kv::Stream::pipe();
    setup.stopGrace = kStopGrace;
    m_child = kv::spawnProgram(program, arguments, setup);
}

// Stopped before the owner goes, which would close the pipe first: a program that writes while it
// ends (bootsim saving its memories) must not meet a broken pipe.
ChildProcess::~ChildProcess() { stop(); }

std::string ChildProcess::readLine(std::chrono::milliseconds timeout, bool& complete) {
    complete = false;
    std::string line;
    const kv::UniqueFd& out = m_child.output();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out.get(), POLLIN, 0};
        if (::poll(&pfd, 1, 20) <= 0) continue;
        char c;
        if (::read(out.get(), &c, 1) != 1) break;
        if (c == '\n') {
            complete = true;
            return line;
        }
        line.push_back(c);
    }
    return line;
}

int ChildProcess::stop() {
    if (m_child.pid() < 0) return -1;
    const int status = m_child.stop(kStopGrace).shellCode();
    m_child = kv::ChildProcess();
    return status;
}

namespace {

// Runs the program to its end, reading its standard output from a pipe and its standard error
// from `errRead`: the child's own error pipe, or a terminal's master side when the child writes
// to the slave. A pipe ends with its last writer; a terminal's master side never does, so it is
// drained until it stays quiet once standard output has ended.
ProgramRun runToEnd(const std::string& program, const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                    const std::vector<std::string>& environment, const PtyPair* terminal) {
    const auto start = std::chrono::steady_clock::now();
    kv::ChildSetup setup;
    setup.input = kv::Stream::null();
    setup.output = kv::Stream::pipe();
    setup.error = terminal ? kv::Stream::to(terminal->slave()) : kv::Stream::pipe();
    kv::ChildProcess child = kv::spawnProgram(program, arguments, setup, environment);
    const bool errEnds = terminal == nullptr;

    ProgramRun run;
    pollfd fds[2] = {{child.output().get(), POLLIN, 0},
                     {errEnds ? child.error().get() : terminal->master(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = errEnds ? 2 : 1;
    const auto deadline = start + timeout;
    auto readReady = [&](int i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) return;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (i == 0 || errEnds) {
            fds[i].fd = -1;
            --open;
        }
    };
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) readReady(i);
    }
    if (!errEnds) {
        fds[0].fd = -1;
        while (::poll(fds, 2, 100) > 0) readReady(1);
    }
    // Past the time limit the owner kills the program; its exit code is then unknown (-1).
    const std::optional<kv::ExitStatus> end =
        child.waitFor(open > 0 ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000));
    run.exitCode = end ? end->shellCode() : -1;
    child = kv::ChildProcess();
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout, const std::vector<std::string>& environment) {
    return runToEnd(program, arguments, timeout, environment, nullptr);
}

ProgramRun runProgramOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                                const PtyPair& terminal, std::chrono::seconds timeout,
                                const std::vector<std::string>& environment) {
    return runToEnd(program, arguments, timeout, environment, &terminal);
}

}  // namespace kvtest
