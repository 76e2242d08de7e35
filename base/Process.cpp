// SPDX-License-Identifier: MIT
#include "base/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <system_error>
#include <thread>

extern char** environ;

namespace kv {

std::string ExitStatus::text() const { return (end == End::Exited ? "exit code " : "signal ") + std::to_string(value); }

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) { return out << status.text(); }

namespace {

// What a child that could not become what was asked sends back before it ends.
struct ChildFailure {
    SpawnError::Step step;
    int error;
};

void sendFailure(int fd, SpawnError::Step step, int error) noexcept {
    const ChildFailure failure{step, error};
    // A pipe takes a write this small whole.
    while (::write(fd, &failure, sizeof failure) < 0 && errno == EINTR) {}
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    auto nameOf = [](const std::string& entry) { return std::string_view(entry).substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const bool changed = std::any_of(changes.begin(), changes.end(),
                                         [&](const std::string& change) { return nameOf(change) == nameOf(text); });
        if (!changed) merged.push_back(text);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos) merged.push_back(change);
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

ExitStatus statusOf(int raw) noexcept {
    return WIFSIGNALED(raw) ? ExitStatus::signaled(WTERMSIG(raw)) : ExitStatus::exited(WEXITSTATUS(raw));
}

}  // namespace

// Everything a child needs, made in the caller before the fork, so that the child between fork
// and exec only copies descriptors and makes system calls (a multi-threaded caller's child may
// not allocate).
class Spawner {
public:
    Spawner(const ChildSetup& setup, std::string who) : m_setup(setup), m_who(std::move(who)) {
        m_status = makePipe(m_who);
        const Stream* streams[3] = {&setup.input, &setup.output, &setup.error};
        for (int i = 0; i < 3; ++i) {
            switch (streams[i]->kind()) {
                case Stream::Kind::Inherit:
                    break;
                case Stream::Kind::Null:
                    addSource(i, nullDevice());
                    break;
                case Stream::Kind::Descriptor:
                    addSource(i, streams[i]->fd());
                    break;
                case Stream::Kind::Pipe: {
                    Pipe pipe = makePipe(m_who);
                    // The child reads its input and writes the others.
                    UniqueFd& childEnd = i == 0 ? pipe.read : pipe.write;
                    addSource(i, childEnd.get());
                    m_childEnds.push_back(std::move(childEnd));
                    m_callerEnds[i] = std::move(i == 0 ? pipe.write : pipe.read);
                    break;
                }
            }
        }
        for (int i = 0; i < setup.reportPipes; ++i) {
            Pipe pipe = makePipe(m_who);
            m_reportEnds.push_back(std::move(pipe.write));
            m_reports.push_back(std::move(pipe.read));
        }
    }

    // The program's report pipes go onto 3, 4, ...; a forked function keeps them where they are.
    void reportsOntoFixedNumbers() {
        for (std::size_t i = 0; i < m_reportEnds.size(); ++i) addSource(static_cast<int>(3 + i), m_reportEnds[i].get());
    }

    // Forks; in the child, arranges the descriptors and returns 0 (or reports and ends).
    pid_t fork() {
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int error = errno;
            throw SpawnError(SpawnError::Step::Fork, error,
                             "cannot start " + m_who + ": fork: " + std::strerror(error));
        }
        if (pid == 0) arrangeChild(parent);
        return pid;
    }

    // In the child: reports a failure of `step` to the caller and ends.
    [[noreturn]] void failInChild(SpawnError::Step step, int error) noexcept {
        sendFailure(m_status.write.get(), step, error);
        ::_exit(127);
    }

    // In a forked function's child: the descriptors it does not use, through their owners.
    std::span<UniqueFd> childReady() noexcept {
        m_status.write.reset();
        m_status.read.reset();
        m_sources.clear();
        m_childEnds.clear();
        for (UniqueFd& end : m_callerEnds) end.reset();
        m_reports.clear();
        m_null.reset();
        return m_reportEnds;
    }

    // In the caller after the fork: waits for the child's word (none when it got through) and
    // hands over the caller's ends.
    ChildProcess finish(pid_t pid) {
        ChildProcess child;
        child.m_pid = pid;
        child.m_stopGrace = m_setup.stopGrace;
        m_status.write.reset();
        m_childEnds.clear();
        m_reportEnds.clear();
        m_null.reset();
        ChildFailure failure{};
        ssize_t got;
        while ((got = ::read(m_status.read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {}
        if (got == static_cast<ssize_t>(sizeof failure)) {
            child.wait();
            const std::string what = failure.step == SpawnError::Step::Exec
                                         ? "cannot run " + m_who + ": " + std::strerror(failure.error)
                                         : "cannot start " + m_who + ": " + std::strerror(failure.error);
            throw SpawnError(failure.step, failure.error, what);
        }
        child.m_input = std::move(m_callerEnds[0]);
        child.m_output = std::move(m_callerEnds[1]);
        child.m_error = std::move(m_callerEnds[2]);
        child.m_reports = std::move(m_reports);
        return child;
    }

private:
    struct Source {
        int target;
        int fd;
        UniqueFd copy;  // made in the child when `fd` is among the targets
    };

    struct Pipe {
        UniqueFd read;
        UniqueFd write;
    };

    // Both ends close-on-exec: only the copies made onto the child's own numbers survive its exec.
    static Pipe makePipe(const std::string& who) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            const int error = errno;
            throw SpawnError(SpawnError::Step::Prepare, error,
                             "cannot start " + who + ": pipe: " + std::strerror(error));
        }
        return {UniqueFd(ends[0]), UniqueFd(ends[1])};
    }

    void addSource(int target, int fd) { m_sources.push_back({target, fd, UniqueFd()}); }

    int nullDevice() {
        if (!m_null) {
            m_null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
            if (!m_null) {
                const int error = errno;
                throw SpawnError(SpawnError::Step::Prepare, error,
                                 "cannot start " + m_who + ": /dev/null: " + std::strerror(error));
            }
        }
        return m_null.get();
    }

    // Copies every source onto its number. With the caller's standard descriptors closed, our
    // own descriptors may have numbers among the targets: the sources are first copied above
    // every target, then each owner below them moves up too (closing its old number), so that no
    // copy overwrites a source still to be copied and no owner later closes a stream it lost.
    void arrangeChild(pid_t parent) noexcept {
        if (m_setup.endWithCaller) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(SpawnError::Step::Setup, errno);
            // The caller may have ended before the signal was asked for.
            if (::getppid() != parent) ::_exit(127);
        }
        int floor = 3;
        for (const Source& source : m_sources) floor = std::max(floor, source.target + 1);
        for (Source& source : m_sources) {
            if (source.fd >= floor) continue;
            source.copy.reset(::fcntl(source.fd, F_DUPFD_CLOEXEC, floor));
            if (!source.copy) failInChild(SpawnError::Step::Setup, errno);
            source.fd = source.copy.get();
        }
        auto moveUp = [&](UniqueFd& owner) {
            if (!owner || owner.get() >= floor) return;
            const int fd = ::fcntl(owner.get(), F_DUPFD_CLOEXEC, floor);
            if (fd < 0) failInChild(SpawnError::Step::Setup, errno);
            owner.reset(fd);
        };
        moveUp(m_status.write);
        moveUp(m_status.read);
        moveUp(m_null);
        for (UniqueFd& owner : m_childEnds) moveUp(owner);
        for (UniqueFd& owner : m_callerEnds) moveUp(owner);
        for (UniqueFd& owner : m_reportEnds) moveUp(owner);
        for (UniqueFd& owner : m_reports) moveUp(owner);
        for (const Source& source : m_sources) {
            int copied;
            while ((copied = ::dup2(source.fd, source.target)) < 0 && errno == EINTR) {}
            if (copied < 0) failInChild(SpawnError::Step::Setup, errno);
        }
    }

    const ChildSetup& m_setup;
    std::string m_who;
    Pipe m_status;
    UniqueFd m_null;
    std::vector<Source> m_sources;
    std::vector<UniqueFd> m_childEnds;
    UniqueFd m_callerEnds[3];
    std::vector<UniqueFd> m_reportEnds;
    std::vector<UniqueFd> m_reports;
};

ChildProcess spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const ChildSetup& setup, const std::vector<std::string>& environment) {
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStrings = mergedEnvironment(environment);
    const std::vector<char*> argv = pointers(argvStrings);
    const std::vector<char*> envp = pointers(envStrings);

    Spawner spawner(setup, program);
    spawner.reportsOntoFixedNumbers();
    const pid_t pid = spawner.fork();
    if (pid == 0) {
        ::execve(program.c_str(), argv.data(), envp.data());
        spawner.failInChild(SpawnError::Step::Exec, errno);
    }
    return spawner.finish(pid);
}

ChildProcess forkChild(const ChildSetup& setup, const std::function<int(std::span<UniqueFd>)>& body) {
    Spawner spawner(setup, "a child process");
    // Whatever is still buffered would otherwise be written twice, by the caller and the copy.
    std::fflush(nullptr);
    const pid_t pid = spawner.fork();
    if (pid == 0) {
        const std::span<UniqueFd> reports = spawner.childReady();
        int code = kChildThrewExitCode;
        try {
            code = body(reports);
        } catch (...) {}
        std::fflush(nullptr);
        ::_exit(code);
    }
    return spawner.finish(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_status(std::exchange(other.m_status, std::nullopt)),
      m_stopGrace(other.m_stopGrace),
      m_input(std::move(other.m_input)),
      m_output(std::move(other.m_output)),
      m_error(std::move(other.m_error)),
      m_reports(std::move(other.m_reports)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        finish();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
        m_stopGrace = other.m_stopGrace;
        m_input = std::move(other.m_input);
        m_output = std::move(other.m_output);
        m_error = std::move(other.m_error);
        m_reports = std::move(other.m_reports);
    }
    return *this;
}

ChildProcess::~ChildProcess() { finish(); }

void ChildProcess::finish() noexcept {
    m_input.reset();
    m_output.reset();
    m_error.reset();
    m_reports.clear();
    if (m_pid > 0 && !m_status) {
        try {
            stop(m_stopGrace);
        } catch (...) {
            // Reaped by someone else: nothing is left to wait for.
        }
    }
    m_pid = -1;
    m_status.reset();
}

std::optional<ExitStatus> ChildProcess::reap(bool block) {
    if (m_status) return m_status;
    if (m_pid <= 0) throw std::system_error(ECHILD, std::generic_category(), "waitpid");
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(m_pid, &raw, block ? 0 : WNOHANG);
        if (done == m_pid) return m_status = statusOf(raw);
        if (done == 0) return std::nullopt;
        if (errno != EINTR) {
            const int error = errno;
            m_pid = -1;
            throw std::system_error(error, std::generic_category(), "waitpid");
        }
    }
}

ExitStatus ChildProcess::wait() { return *reap(true); }

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Short naps first: most children asked to end do so within a millisecond or two.
    std::chrono::milliseconds nap(1);
    for (;;) {
        if (std::optional<ExitStatus> status = reap(false)) return status;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, deadline - now));
        nap = std::min(nap * 2, std::chrono::milliseconds(20));
    }
}

void ChildProcess::signal(int number) noexcept {
    if (m_pid > 0 && !m_status) ::kill(m_pid, number);
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
    if (std::optional<ExitStatus> status = reap(false)) return *status;
    if (grace.count() > 0) {
        signal(SIGTERM);
        signal(SIGCONT);
        if (std::optional<ExitStatus> status = waitFor(grace)) return *status;
    }
    signal(SIGKILL);
    return wait();
}

}  // namespace kv
