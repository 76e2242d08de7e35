// SPDX-License-Identifier: MIT
#pragma once
// Child processes: a program started with its arguments and environment changes, or a function
// run in a forked copy of the caller. The caller's ends of the child's pipes are descriptor owners
// (close-on-exec, so no later child inherits them), and the child itself is owned by a
// ChildProcess, which never leaves it unreaped.

#include "base/UniqueFd.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kv {

// How a child ended.
struct ExitStatus {
    enum class End : unsigned char { Exited, Signaled };
    End end = End::Exited;
    int value = 0;  // the exit code (0 to 255), or the number of the signal that ended it

    static ExitStatus exited(int code) noexcept { return {End::Exited, code}; }
    static ExitStatus signaled(int signal) noexcept { return {End::Signaled, signal}; }

    bool succeeded() const noexcept { return end == End::Exited && value == 0; }
    // As a shell reports it: the exit code, or 128 + the signal's number.
    int shellCode() const noexcept { return end == End::Exited ? value : 128 + value; }
    // "exit code 3", "signal 9".
    std::string text() const;
    bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// Where one of the child's standard streams comes from or goes to.
class Stream {
public:
    static Stream inherit() noexcept { return Stream(Kind::Inherit); }
    static Stream null() noexcept { return Stream(Kind::Null); }
    // A new pipe; the caller's end is ChildProcess::input(), output() or error().
    static Stream pipe() noexcept { return Stream(Kind::Pipe); }
    // A descriptor the caller keeps owning (a file, a terminal's side), copied onto the stream.
    static Stream to(int fd) noexcept { return Stream(Kind::Descriptor, fd); }

    enum class Kind : unsigned char { Inherit, Null, Pipe, Descriptor };
    Kind kind() const noexcept { return m_kind; }
    int fd() const noexcept { return m_fd; }

private:
    explicit Stream(Kind kind, int fd = -1) noexcept : m_kind(kind), m_fd(fd) {}
    Kind m_kind;
    int m_fd;
};

struct ChildSetup {
    Stream input = Stream::inherit();
    Stream output = Stream::inherit();
    Stream error = Stream::inherit();
    // Pipes from the child to the caller, read through ChildProcess::report(i). A program finds
    // their write ends as descriptors 3, 4, ...; a function gets them as its argument.
    int reportPipes = 0;
    // The child gets SIGKILL when the thread that started it ends, so a test killed by its time
    // limit leaves nothing behind. Start such children from a thread that outlives them.
    bool endWithCaller = false;
    // How the owner ends a child still running when the owner goes: zero sends SIGKILL at once;
    // more sends SIGTERM and allows the child that long to end before SIGKILL.
    std::chrono::milliseconds stopGrace{0};
};

// A child that could not be started, with the step that failed and the system's error number.
// Nothing is left running or unreaped when it is thrown.
class SpawnError : public std::runtime_error {
public:
    enum class Step : unsigned char {
        Prepare,  // pipes or /dev/null in the caller
        Fork,
        Setup,  // the child's descriptors or its parent-death signal
        Exec,   // the program itself: missing, not executable, not a program
    };
    SpawnError(Step step, int error, const std::string& what)
        : std::runtime_error(what), m_step(step), m_error(error) {}
    Step step() const noexcept { return m_step; }
    int error() const noexcept { return m_error; }  // an errno value

private:
    Step m_step;
    int m_error;
};

// Owns one child. Move-only. The destructor first closes the caller's ends of the pipes (a child
// blocked on one of them sees the end of the file or a broken pipe), then ends a child that is
// still running as ChildSetup::stopGrace says and reaps it. It never throws and waits at most
// the grace plus the time SIGKILL takes.
class ChildProcess {
public:
    ChildProcess() noexcept = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // -1 for an owner without a child.
    pid_t pid() const noexcept { return m_pid; }

    // The caller's ends of the pipes the setup asked for (invalid otherwise). Closing input()
    // gives the child the end of its input.
    UniqueFd& input() noexcept { return m_input; }
    UniqueFd& output() noexcept { return m_output; }
    UniqueFd& error() noexcept { return m_error; }
    UniqueFd& report(std::size_t index) { return m_reports.at(index); }

    // Waits for the end (signals to the caller do not cut it short). Once the child is reaped the
    // same status comes back every time. Throws std::system_error (ECHILD) when there is no child
    // or someone else reaped it.
    ExitStatus wait();
    // The status once the child has ended within `timeout` (zero: just look), else nullopt.
    std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
    // Sends a signal to a child not yet reaped; does nothing after (its number may be reused).
    void signal(int number) noexcept;
    // Ends the child unless it has ended already: SIGTERM (and SIGCONT, should it be stopped),
    // up to `grace` for it to end, then SIGKILL. Returns how it ended.
    ExitStatus stop(std::chrono::milliseconds grace);

private:
    friend class Spawner;
    std::optional<ExitStatus> reap(bool block);
    void finish() noexcept;

    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
    std::chrono::milliseconds m_stopGrace{0};
    UniqueFd m_input;
    UniqueFd m_output;
    UniqueFd m_error;
    std::vector<UniqueFd> m_reports;
};

// Starts `program` (a path: there is no search of PATH) with `arguments` after its name.
// `environment` holds "NAME=value" entries added to or replacing the caller's and bare "NAME"
// entries removing one. Descriptors of the caller that are not close-on-exec stay open in it.
// Throws SpawnError when the program cannot be started, a failed exec included.
ChildProcess spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const ChildSetup& setup = {}, const std::vector<std::string>& environment = {});

// Exit code of a forked child whose function let an exception escape.
inline constexpr int kChildThrewExitCode = 70;

// Runs `body` in a forked copy of the caller and ends the copy with its result as the exit code
// (kChildThrewExitCode when it throws). `body` gets the write ends of the report pipes. Buffered
// C streams are flushed before the fork and in the copy before it ends; the copy runs none of the
// caller's destructors or exit handlers. The copy holds only the calling thread, so this is for
// callers without other threads (the gang's parent, a test). Throws SpawnError.
ChildProcess forkChild(const ChildSetup& setup, const std::function<int(std::span<UniqueFd>)>& body);

}  // namespace kv
