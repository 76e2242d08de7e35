/*
 * Starts child programs with posix_spawn and brings their output back through close-on-exec pipes.
 * SimulatedDevice reads bootsim's first line to learn its pseudo-terminal path and keeps the
 * process until stop(), which sends SIGTERM and falls back to SIGKILL after 10 s. runProgram polls
 * the child's standard output and standard error until both close or the timeout passes, then
 * reaps the child. Both paths reap through waitFor, which checks waitpid every 5 ms.
 */
#include "korvid/engine/tests/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so each child gets the test's own environment.
extern char** environ;

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe makePipe() {
    int fds[2];
    // Close-on-exec keeps these ends out of any child; dup2 into descriptors 1 and 2 clears the
    // flag on the copy, so the child still writes there. Otherwise one child could hold another's
    // write end and the reader would never see end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {fds[0], fds[1]};
}

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int out, int err) {
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    // With err < 0 the child's standard error stays the test's own.
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Waits for the child up to `timeout`; -1 when it is still running.
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // The exit code, or 128 plus the signal number when a signal ended it (SIGTERM gives 143).
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A waitpid error reads the same as "still running".
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

SimulatedDevice::SimulatedDevice(const std::vector<std::string>& arguments) {
    const Pipe out = makePipe();
    m_pid = spawn(BOOTSIM_PROGRAM, arguments, out.write, -1);
    // The parent's write end is closed so that a read returns 0 once bootsim exits, which ends the
    // loop below.
    close(out.write);
    m_stdout = out.read;

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One byte per read, so nothing after the first line is taken from the pipe; the 100 ms poll
    // lets the 10 s deadline be checked even while bootsim is silent.
    while (line.find('\n') == std::string::npos) {
        pollfd pfd{m_stdout, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) break;
        if (poll(&pfd, 1, 100) <= 0) continue;
        char c;
        if (read(m_stdout, &c, 1) != 1) break;
        line.push_back(c);
    }
    // The prefix test comes first, so back() is never reached on an empty line.
    if (line.rfind("PTY ", 0) != 0 || line.back() != '\n') {
        stop();
        throw std::runtime_error("bootsim printed no PTY line: \"" + line + "\"");
    }
    // Strips "PTY " and the line break: "PTY /dev/pts/3\n" (15 characters) gives substr(4, 10) =
    // "/dev/pts/3".
    m_path = line.substr(4, line.size() - 5);
}

// Resets the pid and descriptor to -1, so a later call or the destructor does nothing more and
// returns -1.
int SimulatedDevice::stop() {
    int status = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        status = waitFor(m_pid, std::chrono::seconds(10));
        if (status < 0) {
            kill(m_pid, SIGKILL);
            waitFor(m_pid, std::chrono::seconds(10));
        }
        m_pid = -1;
    }
    if (m_stdout >= 0) close(m_stdout);
    m_stdout = -1;
    return status;
}

SimulatedDevice::~SimulatedDevice() { stop(); }

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, std::chrono::seconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    const Pipe out = makePipe();
    const Pipe err = makePipe();
    const pid_t pid = spawn(program, arguments, out.write, err.write);
    close(out.write);
    close(err.write);

    ProgramRun run;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    const auto deadline = start + timeout;
    // A closed stream gets descriptor -1, which poll skips, and `open` counts the streams still to
    // finish.
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so the last read, which returns 0, is made and closes that
            // stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // If a stream was still open at the deadline, waitpid is checked once and a running child is
    // killed; after both streams closed, the child has up to 10 s to exit.
    run.exitCode = waitFor(pid, open > 0 ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000));
    if (run.exitCode < 0) {
        kill(pid, SIGKILL);
        waitFor(pid, std::chrono::seconds(10));
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    // Elapsed time includes the reaping and any kill.
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty range, so the result is "".
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
