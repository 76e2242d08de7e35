// SPDX-License-Identifier: MIT
#include "base/testsupport/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kvtest {
namespace {

struct Pipe {
    kv::UniqueFd read;
    kv::UniqueFd write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {kv::UniqueFd(fds[0]), kv::UniqueFd(fds[1])};
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& e : extra)
            if (e.substr(0, e.find('=')) == name) replaced = true;
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int in, int out, int err,
            const std::vector<std::string>& environment) {
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = mergedEnvironment(environment);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

// Waits for the child up to `timeout`; -1 when it is still running.
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    Pipe out = makePipe();
    m_pid = spawn(program, arguments, -1, out.write.get(), -1, {});
    m_stdout = std::move(out.read);
}

ChildProcess::~ChildProcess() { stop(); }

std::string ChildProcess::readLine(std::chrono::milliseconds timeout, bool& complete) {
    complete = false;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_stdout && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{m_stdout.get(), POLLIN, 0};
        if (::poll(&pfd, 1, 20) <= 0) continue;
        char c;
        if (::read(m_stdout.get(), &c, 1) != 1) break;
        if (c == '\n') {
            complete = true;
            return line;
        }
        line.push_back(c);
    }
    return line;
}

int ChildProcess::stop() {
    int status = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        status = waitFor(m_pid, std::chrono::seconds(10));
        if (status < 0) {
            ::kill(m_pid, SIGKILL);
            status = waitFor(m_pid, std::chrono::seconds(10));
        }
        m_pid = -1;
    }
    m_stdout.reset();
    return status;
}

namespace {

// Runs the program to its end, reading its standard output from a pipe and its standard error
// from `errRead`, the other side of what the child gets as `errWrite`. A pipe (`errPipe` is its
// write side, closed here once the child has its copy) ends with its last writer; a terminal's
// master side never does, so it is drained until it stays quiet once standard output has ended.
ProgramRun runToEnd(const std::string& program, const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                    const std::vector<std::string>& environment, kv::UniqueFd errPipe, int errWrite, int errRead) {
    const bool errEnds = static_cast<bool>(errPipe);
    const auto start = std::chrono::steady_clock::now();
    Pipe out = makePipe();
    kv::UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const pid_t pid = spawn(program, arguments, devNull.get(), out.write.get(), errWrite, environment);
    out.write.reset();
    errPipe.reset();

    ProgramRun run;
    pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {errRead, POLLIN, 0}};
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
    run.exitCode = waitFor(pid, open > 0 ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000));
    if (run.exitCode < 0) {
        ::kill(pid, SIGKILL);
        waitFor(pid, std::chrono::seconds(10));
    }
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout, const std::vector<std::string>& environment) {
    Pipe err = makePipe();
    const int errWrite = err.write.get();
    return runToEnd(program, arguments, timeout, environment, std::move(err.write), errWrite, err.read.get());
}

ProgramRun runProgramOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                                const PtyPair& terminal, std::chrono::seconds timeout,
                                const std::vector<std::string>& environment) {
    return runToEnd(program, arguments, timeout, environment, kv::UniqueFd(), terminal.slave(), terminal.master());
}

}  // namespace kvtest
