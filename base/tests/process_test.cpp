// SPDX-License-Identifier: MIT
#include "base/Process.h"
#include "base/testsupport/ScopedEnvironment.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using kv::ChildProcess;
using kv::ChildSetup;
using kv::ExitStatus;
using kv::Stream;

const std::string kShell = "/bin/sh";

// Runs the script with sh -c. The environment list holds changes to the caller's variables:
// NAME=value adds or replaces a variable, and a bare NAME removes it.
ChildProcess shell(const std::string& script, const ChildSetup& setup = {},
                   const std::vector<std::string>& environment = {}) {
    return kv::spawnProgram(kShell, {"-c", script}, setup, environment);
}

// What comes through `fd` until its end, `wanted` or 10 s.
std::string readFrom(const kv::UniqueFd& fd, const std::string& wanted = "") {
    // The deadline is checked once per pass, and poll waits at most 100 ms, so a silent descriptor
    // cannot hold the loop past about 10 s.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((wanted.empty() || text.find(wanted) == std::string::npos) && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd.get(), POLLIN, 0};
        if (::poll(&watch, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A read cut off by a signal is tried again. End of stream (0) or any other error ends the
        // loop with what was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Loops because write may take only part of the data. On failure, ASSERT_GT returns from this
// function, leaving the rest unwritten.
void writeAll(const kv::UniqueFd& fd, const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t written = ::write(fd.get(), data.data() + done, data.size() - done);
        ASSERT_GT(written, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(written);
    }
}

// True when this process has no child at all, ended or not.
bool noChildren() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// waitpid with ECHILD shows the pid is no child left to reap, and a failing kill(pid, 0) shows no
// process with that pid remains, not even a zombie.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD && ::kill(pid, 0) != 0; }

// The state letter of /proc/<pid>/stat ('T' when stopped), waiting up to 10 s for `wanted`.
bool reachesState(pid_t pid, char wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The command name in parentheses may itself contain blanks or ')', so the search starts
        // from the last ')'. The state letter follows ") ", two characters on.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == wanted) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(Process, HowAChildEnds) {
    struct Case {
        const char* name;
        std::function<ChildProcess()> start;
        ExitStatus expected;
    };
    // A forked function's return value becomes its exit code, and a function that throws exits
    // with kChildThrewExitCode. A signal raised inside the function ends the child by that signal.
    const Case cases[] = {
        {"program exits 0", [] { return shell("exit 0"); }, ExitStatus::exited(0)},
        {"program exits 3", [] { return shell("exit 3"); }, ExitStatus::exited(3)},
        {"program killed by SIGTERM", [] { return shell("kill -TERM $$"); }, ExitStatus::signaled(SIGTERM)},
        {"program killed by SIGKILL", [] { return shell("kill -KILL $$"); }, ExitStatus::signaled(SIGKILL)},
        {"function returns 5", [] { return kv::forkChild({}, [](auto) { return 5; }); }, ExitStatus::exited(5)},
        {"function throws", [] { return kv::forkChild({}, [](auto) -> int { throw std::runtime_error("no"); }); },
         ExitStatus::exited(kv::kChildThrewExitCode)},
        {"function raises SIGUSR1", [] { return kv::forkChild({}, [](auto) { return ::raise(SIGUSR1); }); },
         ExitStatus::signaled(SIGUSR1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child = c.start();
        EXPECT_GT(child.pid(), 0);
        EXPECT_EQ(child.wait(), c.expected);
        // The status stays stored after the first wait reaps the child, so later waits and
        // waitFor(0ms) return it without blocking.
        EXPECT_EQ(child.wait(), c.expected) << "the same status again";
        EXPECT_EQ(child.waitFor(0ms), c.expected);
        EXPECT_TRUE(reaped(child.pid()));
    }
    // A signal maps to 128 plus its number, so 128 + 9 = 137, while a normal exit keeps its own
    // code.
    EXPECT_EQ(ExitStatus::signaled(SIGKILL).shellCode(), 137);
    EXPECT_EQ(ExitStatus::exited(3).shellCode(), 3);
    EXPECT_EQ(ExitStatus::signaled(SIGKILL).text(), "signal 9");
}

TEST(Process, PipesCarryEveryByteToTheirOwnEnds) {
    std::string bytes;
    // 1024 bytes, every byte value four times, to show that no value is altered on the way through
    // cat.
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    ChildSetup setup;
    setup.input = setup.output = setup.error = Stream::pipe();
    // The two report pipes appear in the child as descriptors 3 and 4, which the script writes
    // with >&3 and >&4.
    setup.reportPipes = 2;
    ChildProcess child = shell("cat; printf 'to error' >&2; printf three >&3; printf four >&4", setup);
    for (const kv::UniqueFd* end :
         {&child.input(), &child.output(), &child.error(), &child.report(0), &child.report(1)})
        EXPECT_EQ(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "no later child inherits it";
    writeAll(child.input(), bytes);
    // Closing the write end is what lets cat see the end of its input. Without it, readFrom on
    // output would run until its 10 s deadline.
    child.input().reset();
    EXPECT_EQ(readFrom(child.output()), bytes);
    EXPECT_EQ(readFrom(child.error()), "to error");
    EXPECT_EQ(readFrom(child.report(0)), "three");
    EXPECT_EQ(readFrom(child.report(1)), "four");
    EXPECT_EQ(child.wait(), ExitStatus::exited(0));
    // Only indexes below reportPipes exist; index 2 throws out_of_range.
    EXPECT_THROW(child.report(2), std::out_of_range);
}

// The copy must not hold the caller's end of its own input, or it would never see the end.
TEST(Process, AForkedFunctionReportsAndSeesTheEndOfItsInput) {
    ChildSetup setup;
    setup.input = Stream::pipe();
    setup.reportPipes = 1;
    ChildProcess child = kv::forkChild(setup, [](std::span<kv::UniqueFd> reports) {
        std::string input;
        char buffer[64];
        // The loop ends only when read returns 0, at the end of input; a negative result just goes
        // round again.
        for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;)
            if (got > 0) input.append(buffer, static_cast<std::size_t>(got));
        const std::string report = "read " + input;
        return ::write(reports[0].get(), report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
    });
    writeAll(child.input(), "abc");
    child.input().reset();
    // A bounded wait makes a child that never sees its input end fail the test instead of hanging
    // it.
    ASSERT_EQ(child.waitFor(10s), ExitStatus::exited(0)) << "the function never saw the end of its input";
    EXPECT_EQ(readFrom(child.report(0)), "read abc");
}

// With the caller's standard descriptors closed, the new pipes take the numbers 0, 1 and 2
// themselves, so each copy onto a child's stream could overwrite another one still to be made.
TEST(Process, StreamsLandRightWhenTheCallersStandardDescriptorsAreClosed) {
    struct StandardStreamsClosed {
        kv::UniqueFd saved[3];
        StandardStreamsClosed() {
            for (int fd = 0; fd < 3; ++fd) {
                // Each standard descriptor is first copied to a close-on-exec number of at least
                // 10, then closed, so the next pipes are given 0, 1 and 2.
                saved[fd].reset(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
                kv::UniqueFd(fd).close();
            }
        }
        ~StandardStreamsClosed() {
            // Puts the saved descriptors back on 0, 1 and 2 when the block ends.
            for (int fd = 0; fd < 3; ++fd) ::dup2(saved[fd].get(), fd);
        }
    };
    ChildSetup setup;
    setup.input = setup.output = setup.error = Stream::pipe();
    setup.reportPipes = 1;
    std::string program[3], function;
    std::optional<ExitStatus> programEnd, functionEnd;
    {
        const StandardStreamsClosed closed;
        ChildProcess child = shell("cat; printf err >&2; printf report >&3", setup);
        ::write(child.input().get(), "in", 2);
        child.input().reset();
        program[0] = readFrom(child.output());
        program[1] = readFrom(child.error());
        program[2] = readFrom(child.report(0));
        programEnd = child.waitFor(10s);

        // The same setup, with three pipes and one report pipe, is reused to show the forked path
        // lands its streams correctly too.
        ChildProcess copy = kv::forkChild(setup, [](std::span<kv::UniqueFd> reports) {
            char buffer[16];
            ssize_t total = 0;
            for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) total += got;
            const std::string text = std::to_string(total) + " bytes";
            return ::write(STDOUT_FILENO, text.data(), text.size()) > 0 && ::write(reports[0].get(), "r", 1) == 1 ? 0
                                                                                                                  : 1;
        });
        ::write(copy.input().get(), "abc", 3);
        copy.input().reset();
        function = readFrom(copy.output()) + "," + readFrom(copy.report(0));
        functionEnd = copy.waitFor(10s);
    }
    // Checked after the block, once the standard descriptors are back, so gtest can print any
    // failure message.
    EXPECT_EQ(program[0], "in");
    EXPECT_EQ(program[1], "err");
    EXPECT_EQ(program[2], "report");
    EXPECT_EQ(programEnd, ExitStatus::exited(0));
    EXPECT_EQ(function, "3 bytes,r");
    EXPECT_EQ(functionEnd, ExitStatus::exited(0));
}

TEST(Process, ALaterChildInheritsNoneOfTheCallersEnds) {
    ChildSetup piped;
    piped.input = piped.output = Stream::pipe();
    ChildProcess first = kv::spawnProgram("/bin/cat", {}, piped);
    // Started with no pipes of its own. If it inherited the first child's input end, cat would
    // never see its input end and the wait below would time out.
    ChildProcess second = kv::spawnProgram("/bin/sleep", {"30"});
    first.input().reset();
    EXPECT_EQ(first.waitFor(10s), ExitStatus::exited(0)) << "the second child holds the first one's input open";
}

TEST(Process, NullAndDescriptorStreams) {
    kvtest::ScratchFolder folder;
    const std::string path = folder.path("out.txt");
    {
        kv::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        ChildSetup setup;
        setup.input = Stream::null();
        // Output and error share one descriptor, so both lines land in the same file, in the order
        // they are written.
        setup.output = setup.error = Stream::to(file.get());
        ChildProcess child = shell("cat; echo done; echo also >&2", setup);
        ASSERT_EQ(child.waitFor(10s), ExitStatus::exited(0)) << "reading /dev/null ends at once";
    }
    EXPECT_EQ(kvtest::readText(path), "done\nalso\n");
}

TEST(Process, EnvironmentChangesAddReplaceAndRemove) {
    kvtest::ScopedEnvironment environment(
        {{"KV_PROCESS_KEPT", "kept"}, {"KV_PROCESS_REPLACED", "old"}, {"KV_PROCESS_GONE", "here"}});
    ChildSetup setup;
    setup.output = Stream::pipe();
    ChildProcess child = shell(
        "printf '%s|%s|%s|%s' \"$KV_PROCESS_KEPT\" \"$KV_PROCESS_REPLACED\" \"${KV_PROCESS_GONE-unset}\" "
        "\"$KV_PROCESS_ADDED\"",
        setup, {"KV_PROCESS_REPLACED=new", "KV_PROCESS_GONE", "KV_PROCESS_ADDED=a=b", "KV_PROCESS"});
    EXPECT_EQ(readFrom(child.output()), "kept|new|unset|a=b") << "a bare name removes only its own variable";
    EXPECT_EQ(child.wait(), ExitStatus::exited(0));
}

TEST(Process, AChildThatCannotStartIsATypedFailureAndLeavesNothingBehind) {
    kvtest::ScratchFolder folder;
    const std::string notExecutable = folder.path("plain.txt");
    kvtest::writeText(notExecutable, "#!/bin/sh\nexit 0\n");
    // Mode 0644 drops every execute bit, so exec fails with EACCES even though the file starts
    // with a #! line.
    ASSERT_EQ(::chmod(notExecutable.c_str(), 0644), 0);
    const int closed = 1000;
    // Checks that descriptor 1000 is really closed, so the Setup case fails with EBADF.
    ASSERT_EQ(::fcntl(closed, F_GETFD), -1);
    ChildSetup badStream;
    badStream.output = Stream::to(closed);

    struct Case {
        const char* name;
        std::string program;
        ChildSetup setup;
        kv::SpawnError::Step step;
        int error;
    };
    const Case cases[] = {
        {"missing program", "/nonexistent/program", {}, kv::SpawnError::Step::Exec, ENOENT},
        {"file without execute permission", notExecutable, {}, kv::SpawnError::Step::Exec, EACCES},
        {"a folder", folder.path(), {}, kv::SpawnError::Step::Exec, EACCES},
        {"a closed descriptor for its output", "/bin/true", badStream, kv::SpawnError::Step::Setup, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            kv::spawnProgram(c.program, {}, c.setup);
            ADD_FAILURE() << "started";
        } catch (const kv::SpawnError& failure) {
            EXPECT_EQ(failure.step(), c.step);
            EXPECT_EQ(failure.error(), c.error) << failure.what();
            EXPECT_NE(std::string(failure.what()).find(c.program), std::string::npos) << failure.what();
        }
        // No child may be left behind, not even an unreaped zombie, after a start fails.
        EXPECT_TRUE(noChildren());
    }
}

TEST(Process, TheOwnerEndsAndReapsAChildStillRunning) {
    pid_t killed = -1, terminated = -1;
    const auto start = std::chrono::steady_clock::now();
    {
        ChildProcess sleeper = kv::spawnProgram("/bin/sleep", {"30"});
        killed = sleeper.pid();
        ChildSetup graceful;
        graceful.stopGrace = 20s;
        // The pause child does not catch SIGTERM, so it ends at the first signal. The elapsed-time
        // check below shows the owner did not wait out the 20 s grace.
        ChildProcess waiter = kv::forkChild(graceful, [](auto) { return ::pause(); });
        terminated = waiter.pid();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "SIGTERM ends a child that does not catch it";
    EXPECT_TRUE(reaped(killed));
    EXPECT_TRUE(reaped(terminated));
    EXPECT_TRUE(noChildren());
}

TEST(Process, StopAsksFirstAndKillsAfterTheGrace) {
    struct Case {
        const char* name;
        const char* script;
        std::chrono::milliseconds grace;
        ExitStatus expected;
        char stateBeforeStop;  // 'T': stopped by a signal; 0: running
    };
    // The stopped case expects exit 7, so stop has to resume a stopped child for its TERM trap to
    // run. The ended-already case waits for the zombie state 'Z' and expects stop to return the
    // stored exit 0.
    const Case cases[] = {
        {"ends on SIGTERM", "trap 'exit 7' TERM; echo ready; while :; do sleep 0.05; done", 10s, ExitStatus::exited(7),
         0},
        {"ignores SIGTERM", "trap '' TERM; echo ready; while :; do sleep 0.05; done", 300ms,
         ExitStatus::signaled(SIGKILL), 0},
        {"stopped", "trap 'exit 7' TERM; echo ready; kill -STOP $$; while :; do sleep 0.05; done", 10s,
         ExitStatus::exited(7), 'T'},
        {"no grace", "echo ready; while :; do sleep 0.05; done", 0ms, ExitStatus::signaled(SIGKILL), 0},
        {"ended already", "echo ready", 10s, ExitStatus::exited(0), 'Z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildSetup setup;
        setup.output = Stream::pipe();
        ChildProcess child = shell(c.script, setup);
        // Waiting for "ready" ensures the trap is in place before stop sends anything.
        ASSERT_EQ(readFrom(child.output(), "ready\n"), "ready\n");
        if (c.stateBeforeStop) {
            ASSERT_TRUE(reachesState(child.pid(), c.stateBeforeStop));
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(child.stop(c.grace), c.expected);
        if (c.expected == ExitStatus::signaled(SIGKILL)) {
            // A child that ends by SIGKILL must have been given the full grace first.
            EXPECT_GE(std::chrono::steady_clock::now() - start, c.grace);
        }
        EXPECT_TRUE(reaped(child.pid()));
    }
}

TEST(Process, MovingHandsOverTheChild) {
    ChildProcess first = kv::spawnProgram("/bin/sleep", {"30"});
    const pid_t pid = first.pid();
    ChildProcess second = std::move(first);
    // The moved-from owner keeps pid -1, and waiting on it throws system_error with
    // no_child_process.
    EXPECT_EQ(first.pid(), -1);
    EXPECT_EQ(second.pid(), pid);
    try {
        first.wait();
        ADD_FAILURE() << "a moved-from owner waited";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::no_child_process);
    }
    // Assigning a new child ends and reaps the one second held before.
    second = kv::spawnProgram("/bin/true", {});
    EXPECT_TRUE(reaped(pid)) << "the child it held before";
    EXPECT_EQ(second.wait(), ExitStatus::exited(0));
}

TEST(Process, AChildThatEndsWithItsCallerDiesWithTheStartingThread) {
    ChildSetup setup;
    setup.endWithCaller = true;
    ChildProcess child;
    // The starting thread ends at once with join, and the test expects the child, started with
    // endWithCaller, to be killed with SIGKILL when that thread ends.
    std::thread([&] { child = kv::spawnProgram("/bin/sleep", {"30"}, setup); }).join();
    EXPECT_EQ(child.waitFor(10s), ExitStatus::signaled(SIGKILL));
}

}  // namespace
