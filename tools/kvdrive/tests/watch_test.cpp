// SPDX-License-Identifier: MIT
// Watch mode: boards programmed as their devices appear in a folder, or as they are put into a
// fixture, against the simulated device.

#include "tools/kvdrive/Watch.h"

#include "base/Failure.h"
#include "base/Process.h"
#include "base/testsupport/PtyPair.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Change = kvdrive::FolderWatch::Change;
using Kind = Change::Kind;

// The same text goes to every simulated board and to each kvdrive run, so the program and the
// boards agree on it.
const std::string kPassword = "3A 91 5C 07 D2 ";

// Builds an Intel HEX text of `size` bytes. Each data record holds at most 16 bytes and is written
// as ':', the count, a 16-bit address, type 00, the data and a checksum. The end-of-file record
// comes last. For 600 bytes that gives 37 full records and one of 8 bytes at address 0x250.
std::string hexImage(std::uint32_t size) {
    std::string text;
    for (std::uint32_t address = 0; address < size; address += 16) {
        // The last record takes what is left: 600 - 592 = 8.
        const std::uint32_t count = std::min<std::uint32_t>(16, size - address);
        // The checksum covers the count, both address bytes and the data; record type 00 adds
        // nothing to it.
        unsigned sum = count + (address >> 8) + (address & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":%02X%04X00", count, address);
        text += line;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each byte depends only on its address, so two images of the same size are byte for
            // byte the same.
            const unsigned byte = (address + i) * 7 & 0xFF;
            std::snprintf(line, sizeof line, "%02X", byte);
            text += line;
            sum += byte;
        }
        // Two's complement of the sum's low byte, so all bytes of the record add up to 0 modulo
        // 256. In the first record the sum is 16 + 7×(0+…+15) = 856, the low byte is 0x58 and the
        // checksum is 0xA8.
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\n";
}

// Makes `path` a symbolic link that points at `target`, the argument order of ln -s.
void link(const std::string& target, const std::string& path) { fs::create_symlink(target, path); }

// One folder's life, step by step: what the test does and what the watch must report after it.
TEST(FolderWatch, FollowsEntriesAndTheFolderItself) {
    kvtest::ScratchFolder root;
    // The folder is two levels below the scratch folder, so the watch starts before the folder or
    // its parent exists.
    const std::string folder = root.path("serial/by-id");
    // Every link points at /dev/null, because these steps test names only, not devices.
    const std::string tty = "/dev/null";
    // Each step runs `act`, then compares the watch's next batch of changes with `expected`, in
    // order.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Change> expected;
    };
    // The steps share one folder and build on each other's results, so their order matters.
    const Step steps[] = {
        {"the folder's parent is made", [&] { fs::create_directory(root.path("serial")); }, {}},
        {"the folder is made", [&] { fs::create_directory(folder); }, {}},
        {"a link appears", [&] { link(tty, folder + "/one"); }, {{Kind::Arrived, "one"}}},
        {"a link is renamed into place from a hidden name",
         [&] {
             // The link is first made under a name starting with a dot; only the rename to a
             // visible name counts as the arrival.
             link(tty, folder + "/.#two123");
             fs::rename(folder + "/.#two123", folder + "/two");
         },
         {{Kind::Arrived, "two"}}},
        {"a present link is replaced under its name",
         [&] {
             // Renaming over the present "two" never leaves the name absent, so the test expects
             // no change.
             link(tty, folder + "/.#two456");
             fs::rename(folder + "/.#two456", folder + "/two");
         },
         {}},
        {"a link goes", [&] { fs::remove(folder + "/one"); }, {{Kind::Left, "one"}}},
        {"a link goes and comes back between two looks",
         [&] {
             // Both happen before changes() is called. The test expects the removal and the return
             // as two changes, in that order, not merged into nothing.
             fs::remove(folder + "/two");
             link(tty, folder + "/two");
         },
         {{Kind::Left, "two"}, {Kind::Arrived, "two"}}},
        {"a link is moved out", [&] { fs::rename(folder + "/two", root.path("moved")); }, {{Kind::Left, "two"}}},
        {"a hidden name alone", [&] { link(tty, folder + "/.hidden"); }, {}},
        {"the folder goes with its parent",
         [&] {
             // The link made just before the removal still shows up as an arrival, and then as a
             // departure.
             link(tty, folder + "/three");
             fs::remove_all(root.path("serial"));
         },
         {{Kind::Arrived, "three"}, {Kind::Left, "three"}}},
        {"both come back with a link already inside",
         [&] {
             // Both levels are made again. The watch is expected to find the folder and report the
             // link already inside it.
             fs::create_directories(folder);
             link(tty, folder + "/three");
         },
         {{Kind::Arrived, "three"}}},
        {"the folder is renamed away", [&] { fs::rename(folder, root.path("serial/old")); }, {{Kind::Left, "three"}}},
    };
    // The watch is built while the folder is missing; it must report no folder and no entries
    // rather than fail.
    kvdrive::FolderWatch watch(folder);
    EXPECT_FALSE(watch.exists());
    EXPECT_TRUE(watch.entries().empty());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // inotify queues an event before the call that caused it returns.
        std::vector<Change> seen = watch.changes();
        // Comparing the sizes first and then only the common prefix keeps a length mismatch from
        // reading past either vector.
        EXPECT_EQ(seen.size(), step.expected.size());
        for (std::size_t i = 0; i < std::min(seen.size(), step.expected.size()); ++i) {
            EXPECT_EQ(seen[i].kind, step.expected[i].kind) << i;
            EXPECT_EQ(seen[i].name, step.expected[i].name) << i;
        }
    }
    // The last step renamed the folder away, so the watch no longer finds it.
    EXPECT_FALSE(watch.exists());
}

TEST(FolderWatch, ListsWhatIsThereAndRefusesAFile) {
    kvtest::ScratchFolder root;
    // The links are made out of order and one is hidden. The test expects a sorted list without
    // the hidden name.
    link("/dev/null", root.path("b"));
    link("/dev/null", root.path("a"));
    link("/dev/null", root.path(".a"));
    // The trailing slash is expected to be dropped in folder().
    const kvdrive::FolderWatch watch(root.path() + "/");
    EXPECT_TRUE(watch.exists());
    EXPECT_EQ(watch.folder(), root.path());
    EXPECT_EQ(watch.entries(), (std::vector<std::string>{"a", "b"}));
    kvtest::writeText(root.path("file"), "");
    // A regular file must be refused when the watch is built, with a failure whose text names the
    // --watch option.
    try {
        kvdrive::FolderWatch file(root.path("file"));
        ADD_FAILURE() << "a file was watched as a folder";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.description(), "--watch: " + root.path("file") + " is not a folder");
    }
}

// The program itself, its standard output and error on pipes that the test reads as it goes.
class Watcher {
public:
    // Starts kvdrive with standard output and error each readable through their own stream.
    // `input`, when not negative, becomes its standard input.
    explicit Watcher(const std::vector<std::string>& arguments, int input = -1) {
        kv::ChildSetup setup;
        setup.output = setup.error = kv::Stream::pipe();
        if (input >= 0) setup.input = kv::Stream::to(input);
        m_process = kv::spawnProgram(KVDRIVE_PROGRAM, arguments, setup);
    }
    // Reads until `wanted` has shown up `times` times in all that came, or 20 s pass.
    bool outUntil(const std::string& wanted, int times = 1) {
        // Counts over everything read so far, so `times` 2 waits for a second occurrence in all,
        // not two new ones.
        return until(m_process.output().get(), m_out, wanted, times);
    }
    bool errUntil(const std::string& wanted) { return until(m_process.error().get(), m_err, wanted, 1); }
    // Sends the signal, reads both streams to their end, and gives how the program ended.
    kv::ExitStatus stop(int signal) {
        // A signal of 0 sends nothing; it is used for a program expected to end by itself.
        if (signal) m_process.signal(signal);
        // The control character searched for is text not expected in the output. Each read
        // therefore goes on until its stream ends or the 20 s deadline passes. Standard output is
        // drained first, then standard error.
        until(m_process.output().get(), m_out, "\x04", 1);
        until(m_process.error().get(), m_err, "\x04", 1);
        // The wait comes only after both streams are drained.
        return m_process.wait();
    }
    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

private:
    // Overlapping occurrences count too, since the next search starts one past the last hit: "aa"
    // in "aaa" counts 2.
    static int count(const std::string& text, const std::string& wanted) {
        int found = 0;
        for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++found;
        return found;
    }
    // Reads in 100 ms polls, so the deadline is checked at least that often; a poll that times out
    // or fails just loops. A read that gives 0 or an error stops early, and the result is whatever
    // count was reached.
    static bool until(int fd, std::string& text, const std::string& wanted, int times) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (count(text, wanted) < times && std::chrono::steady_clock::now() < deadline) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return count(text, wanted) >= times;
    }

    // m_out and m_err keep everything read, so later calls and out()/err() see the whole history.
    kv::ChildProcess m_process;
    std::string m_out;
    std::string m_err;
};

// A row of simulated ATMega8 boards. Each writes its flash to flash<i>.hex in the scratch folder,
// so the test can compare what was programmed.
struct Boards {
    Boards(int count, const kvtest::ScratchFolder& scratch, std::vector<std::string> extra = {}) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args = {"--device",    "ATMega8",
                                             "--password",  kPassword,
                                             "--flash-out", scratch.path("flash" + std::to_string(i) + ".hex")};
            // `extra` options go after the defaults.
            args.insert(args.end(), extra.begin(), extra.end());
            sims.push_back(std::make_unique<SimulatedDevice>(args));
        }
    }
    // The simulator's device path, used as a link target or as a --device argument.
    const std::string& path(int i) const { return sims[static_cast<std::size_t>(i)]->path(); }
    std::vector<std::unique_ptr<SimulatedDevice>> sims;
};

// Three boards whose links appear one after another are each programmed once; the first is
// programmed again only once its link has gone and come back; SIGTERM then ends the watch with
// the summary of all four jobs.
TEST(WatchMode, ProgramsEachArrivalAndABoardAgainOnlyAfterItCameBack) {
    kvtest::ScratchFolder scratch;
    const std::string folder = scratch.path("by-id");
    fs::create_directory(folder);
    const std::string image = scratch.path("small.hex");
    // 600 bytes, the size each expected ok line names.
    kvtest::writeText(image, hexImage(600));
    Boards boards(3, scratch);
    Watcher kvdrive({"--watch", folder, "--password", kPassword, "--flash", image});
    // Links are made only after the program has written its startup line, which ends in "ends the
    // watch", to standard error.
    ASSERT_TRUE(kvdrive.errUntil("ends the watch\n")) << kvdrive.err();
    auto ok = [&](int i) { return "board" + std::to_string(i) + " (" + boards.path(i) + "): ok, ATMega8, 600 bytes"; };
    for (int i = 0; i < 3; ++i) {
        // Each link is made only after the previous board's ok line, so the jobs never overlap and
        // arrive in the order 0, 1, 2.
        link(boards.path(i), folder + "/board" + std::to_string(i));
        ASSERT_TRUE(kvdrive.outUntil(ok(i))) << kvdrive.out() << kvdrive.err();
    }
    // The first board's job is long over: only its return may start another.
    link(boards.path(0), folder + "/.#board0tmp");
    fs::rename(folder + "/.#board0tmp", folder + "/board0");
    fs::remove(folder + "/board0");
    link(boards.path(0), folder + "/board0");
    // Waits for a second ok line for board0, the one from its return.
    ASSERT_TRUE(kvdrive.outUntil(ok(0), 2)) << kvdrive.out() << kvdrive.err();
    // SIGTERM comes between jobs, so the program must exit 0 and not report an interruption.
    EXPECT_EQ(kvdrive.stop(SIGTERM), kv::ExitStatus::exited(0)) << kvdrive.out() << kvdrive.err();
    const std::string& out = kvdrive.out();
    EXPECT_NE(out.find("4 of 4 succeeded\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    // Summary rows in the order the boards arrived.
    const std::size_t table = out.find("port ");
    ASSERT_NE(table, std::string::npos) << out;
    std::size_t at = table;
    for (int i : {0, 1, 2, 0}) {
        at = out.find("\nboard" + std::to_string(i) + " (" + boards.path(i) + ")", at);
        ASSERT_NE(at, std::string::npos) << "row for board" << i << ":\n" << out;
        ++at;
    }
    EXPECT_EQ(kvdrive.err().find("interrupted"), std::string::npos) << kvdrive.err();
    // Each simulator is stopped before its flash file is read.
    for (auto& sim : boards.sims) sim->stop();
    // All three boards got the same image, so each flash file must equal board0's, which was
    // programmed twice.
    const std::string written = kvtest::readText(scratch.path("flash0.hex"));
    EXPECT_FALSE(written.empty());
    for (int i : {1, 2}) EXPECT_EQ(kvtest::readText(scratch.path("flash" + std::to_string(i) + ".hex")), written);
}

// Devices there before the watch starts wait for their return, unless asked for.
TEST(WatchMode, DevicesAlreadyPresentOnlyWhenAskedFor) {
    // Runs once without and once with --watch-present, each time in a fresh scratch folder.
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "--watch-present" : "arrivals only");
        kvtest::ScratchFolder scratch;
        // Both simulators get --no-pace; no --flash is given to kvdrive in this test.
        Boards boards(2, scratch, {"--no-pace"});
        // "early" exists before kvdrive starts; "late" is made only after its startup line.
        link(boards.path(0), scratch.path("early"));
        std::vector<std::string> args = {"--watch", scratch.path(), "--password", kPassword};
        if (present) args.push_back("--watch-present");
        Watcher kvdrive(args);
        ASSERT_TRUE(kvdrive.errUntil("ends the watch\n")) << kvdrive.err();
        link(boards.path(1), scratch.path("late"));
        ASSERT_TRUE(kvdrive.outUntil("late (" + boards.path(1) + "): ok")) << kvdrive.out();
        // Only with --watch-present is the early board programmed too, which makes the counts
        // below 2 of 2 against 1 of 1.
        if (present) {
            ASSERT_TRUE(kvdrive.outUntil("early (" + boards.path(0) + "): ok")) << kvdrive.out();
        }
        // SIGINT ends this watch with exit 0, as SIGTERM does in the previous test.
        EXPECT_EQ(kvdrive.stop(SIGINT), kv::ExitStatus::exited(0)) << kvdrive.out() << kvdrive.err();
        EXPECT_NE(kvdrive.out().find(present ? "2 of 2 succeeded\n" : "1 of 1 succeeded\n"), std::string::npos)
            << kvdrive.out();
    }
}

// How a watch ends: its own exit code, whatever happened to the boards, and bad input.
TEST(WatchMode, EndsWithTheCodeOfWhatHappened) {
    struct Case {
        const char* what;
        std::vector<std::string> board;  // bootsim's faults; none: no board arrives
        std::string waitFor;             // in the output, before the signal
        int signal;
        int code;
        std::string line;  // in the output
        std::string errLine;
    };
    // "no board came" ends on SIGHUP with no job run. "a board failed" uses bootsim's --fail-at
    // fault and expects exit 7. "the stop cut a job short" slows pages to 500 ms so that SIGTERM
    // lands during the download, and expects exit 1.
    const Case cases[] = {
        {"no board came", {}, "", SIGHUP, 0, "0 of 0 succeeded\n", ""},
        {"a board failed", {"--fail-at", "100"}, "failed (6)", SIGTERM, 7, ": failed (6): Error at address 100\n", ""},
        {"the stop cut a job short",
         {"--page-ms", "500"},
         ": download\n",
         SIGTERM,
         1,
         ": failed (1): interrupted\n",
         "kvdrive: interrupted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::ScratchFolder scratch;
        const std::string image = scratch.path("image.hex");
        kvtest::writeText(image, hexImage(4096));
        // The watched folder "ports" does not exist when kvdrive starts; it is made only when a
        // case has a board, after the startup line.
        Watcher kvdrive({"--watch", scratch.path("ports"), "--password", kPassword, "--flash", image});
        ASSERT_TRUE(kvdrive.errUntil("ends the watch\n")) << kvdrive.err();
        // Left empty when the case has no board, so no simulator is started.
        std::optional<Boards> boards;
        if (!c.board.empty()) {
            boards.emplace(1, scratch, c.board);
            fs::create_directory(scratch.path("ports"));
            link(boards->path(0), scratch.path("ports/b"));
            ASSERT_TRUE(kvdrive.outUntil(c.waitFor)) << kvdrive.out() << kvdrive.err();
        }
        // The exit code must follow the jobs: 0 with none, 7 after a failed board, 1 when a job
        // was interrupted.
        EXPECT_EQ(kvdrive.stop(c.signal), kv::ExitStatus::exited(c.code)) << kvdrive.out() << kvdrive.err();
        EXPECT_NE(kvdrive.out().find(c.line), std::string::npos) << kvdrive.out();
        const std::string& err = kvdrive.err();
        if (!c.errLine.empty()) {
            EXPECT_NE(err.find(c.errLine), std::string::npos) << err;
        } else {
            // Without an expected error line, standard error must not mention an interruption.
            EXPECT_EQ(err.find("interrupted"), std::string::npos) << err;
        }
    }
}

TEST(WatchMode, NamesAreEscapedAndWhatIsNoDeviceIsLeftAlone) {
    kvtest::ScratchFolder scratch;
    Boards boards(1, scratch, {"--no-pace"});
    fs::create_directory(scratch.path("w"));
    Watcher kvdrive({"--watch", scratch.path("w"), "--password", kPassword, "--json"});
    ASSERT_TRUE(kvdrive.errUntil("ends the watch\n")) << kvdrive.err();
    // A plain file in the watched folder; the program must leave it alone and say so on standard
    // error.
    kvtest::writeText(scratch.path("w/notes.txt"), "");
    link(boards.path(0), scratch.path("w/x\x1b[2Jy"));
    ASSERT_TRUE(kvdrive.outUntil("\"result\":")) << kvdrive.out();
    EXPECT_EQ(kvdrive.stop(SIGTERM), kv::ExitStatus::exited(0)) << kvdrive.out() << kvdrive.err();
    EXPECT_NE(kvdrive.out().find("{\"port\":\"" + boards.path(0) + "\",\"label\":\"x\\u001b[2Jy\","), std::string::npos)
        << kvdrive.out();
    // Exactly one newline means the plain file gave no JSON object, only the board did.
    EXPECT_EQ(std::count(kvdrive.out().begin(), kvdrive.out().end(), '\n'), 1) << "one object only: " << kvdrive.out();
    EXPECT_NE(kvdrive.err().find("kvdrive: " + scratch.path("w/notes.txt") + " is no serial device: left alone\n"),
              std::string::npos)
        << kvdrive.err();
    EXPECT_EQ(kvdrive.err().find('\x1b'), std::string::npos) << kvdrive.err();

    kvtest::writeText(scratch.path("file"), "");
    // With a regular file given as the folder, the program ends by itself with exit 3, so stop(0)
    // only drains and waits.
    Watcher refused({"--watch", scratch.path("file"), "--password", kPassword});
    EXPECT_EQ(refused.stop(0), kv::ExitStatus::exited(3));
    EXPECT_EQ(refused.err(), "kvdrive: --watch: " + scratch.path("file") + " is not a folder\n");
}

// Fixtures whose adapter stays plugged in: Enter on the terminal starts a job on every fixture
// without one; the end of the input ends the watch once those jobs are done.
TEST(WatchMode, EnterStartsTheFixturesBoards) {
    kvtest::ScratchFolder scratch;
    Boards boards(2, scratch);
    // A pseudo-terminal whose slave end becomes kvdrive's standard input.
    kvtest::PtyPair terminal;
    // Only the slave side goes to kvdrive: the test's hang-up must be the last close of the master.
    ASSERT_EQ(::fcntl(terminal.master(), F_SETFD, FD_CLOEXEC), 0);
    // --watch with two --device fixtures and no folder, so jobs start on Enter, not on arrivals.
    Watcher kvdrive({"--watch", "--device", boards.path(0), "--device", boards.path(1), "--password", kPassword},
                    terminal.slave());
    ASSERT_TRUE(kvdrive.errUntil("ends the watch\n")) << kvdrive.err();
    EXPECT_EQ(kvdrive.out(), "") << "nothing starts before Enter";
    // Each Enter starts one job per fixture. In round r each board must have r ok lines, counted
    // over all output read so far.
    for (int round = 1; round <= 2; ++round) {
        terminal.send("\n");
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(kvdrive.outUntil(boards.path(i) + ": ok", round)) << kvdrive.out();
    }
    // Closing the master gives kvdrive the end of its input. It finishes the running jobs and
    // exits by itself, hence stop(0).
    terminal.hangUp();
    EXPECT_EQ(kvdrive.stop(0), kv::ExitStatus::exited(0)) << kvdrive.out() << kvdrive.err();
    // Two rounds of two fixtures make 4 jobs.
    EXPECT_NE(kvdrive.out().find("4 of 4 succeeded\n"), std::string::npos) << kvdrive.out();
    EXPECT_NE(kvdrive.err().find("kvdrive: standard input ended; no more boards start\n"), std::string::npos)
        << kvdrive.err();
}

// A board-present line as a test plays it: each read gives the next sample of its script; once
// every script is used up, the watch is told to stop as a user would.
class ScriptedLines : public kvdrive::PresentLines {
public:
    // One script per fixture; m_next holds each script's read position, and all of them start at
    // 0.
    explicit ScriptedLines(std::vector<std::vector<std::optional<bool>>> scripts) : m_scripts(std::move(scripts)) {
        m_next.resize(m_scripts.size());
    }
    // Example with one script {off, on}: the first read gives off and the second gives on. The
    // third finds every script used up, raises SIGTERM in the current process and gives on again,
    // the last sample. An empty script gives a sample with no value.
    std::optional<bool> read(std::size_t fixture, std::ostream&) override {
        if (m_next[fixture] < m_scripts[fixture].size()) return m_scripts[fixture][m_next[fixture]++];
        bool done = true;
        for (std::size_t i = 0; i < m_scripts.size(); ++i) done = done && m_next[i] == m_scripts[i].size();
        if (done) std::raise(SIGTERM);
        return m_scripts[fixture].empty() ? std::optional<bool>() : m_scripts[fixture].back();
    }
    // These scripted lines hold nothing, so there is nothing to release or forget.
    void release(std::size_t) override {}
    void forgetInherited() override {}

private:
    std::vector<std::vector<std::optional<bool>>> m_scripts;
    std::vector<std::size_t> m_next;
};

// What the watch printed and returned, run in a process of its own: a stop signal, once noted,
// stays noted for the rest of the process.
struct WatchRun {
    int code = -1;
    std::string out;
};

// Forks a child that parses `arguments` and runs the watch with `lines` as its present-line
// source. The child writes its captured standard output down its one report pipe and exits with
// the watch's code, or with 100 if the write came up short. Standard error is captured but
// dropped.
WatchRun runWatchApart(const std::vector<std::string>& arguments, kvdrive::PresentLines& lines) {
    kv::ChildSetup setup;
    setup.reportPipes = 1;
    kv::ChildProcess child = kv::forkChild(setup, [&](std::span<kv::UniqueFd> report) {
        std::ostringstream out, err;
        const kvdrive::DriveOptions options = kvdrive::parseDriveOptions(arguments);
        kvdrive::WatchSources sources;
        sources.lines = &lines;
        const int code = kvdrive::runWatch(options, out, err, kvdrive::Display::Log, sources);
        const std::string text = out.str();
        if (::write(report[0].get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 100;
        return code;
    });
    WatchRun run;
    char buffer[4096];
    // Reading to the end before wait() lets output larger than the pipe buffer through without the
    // child blocking on its write.
    for (ssize_t got; (got = ::read(child.report(0).get(), buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    const kv::ExitStatus status = child.wait();
    // A child killed by a signal is reported as the signal number negated, e.g. -SIGTERM, which no
    // exit code can equal.
    run.code = status.end == kv::ExitStatus::End::Exited ? status.value : -status.value;
    return run;
}

// Counts the ": ok, " texts, which the expected counts below treat as one per successful job.
int jobsIn(const std::string& out) {
    int jobs = 0;
    for (std::size_t at = out.find(": ok, "); at != std::string::npos; at = out.find(": ok, ", at + 1)) ++jobs;
    return jobs;
}

// A board arrives when its fixture's line comes on, and the next one only after the line was off.
TEST(WatchMode, APresentLineStartsABoardOncePerInsertion) {
    // In these cases an insertion is an off-to-on change. Without --watch-present, a line that
    // starts on counts only after it has been off. An unreadable sample is neither on nor off, so
    // {on, unreadable, on, unreadable, on} never inserts.
    constexpr std::optional<bool> on = true, off = false, unreadable = std::nullopt;
    struct Case {
        const char* what;
        std::vector<std::optional<bool>> line;
        bool watchPresent;
        int jobs;
    };
    // {off, on, on, on, off, on} has two off-to-on changes and so 2 jobs. {on, on, off, on} has
    // one, plus the initial on when --watch-present is given.
    const Case cases[] = {
        {"put in, held, taken out, put in", {off, on, on, on, off, on}, false, 2},
        {"there from the start", {on, on, off, on}, false, 1},
        {"there from the start, taken too", {on, on, off, on}, true, 2},
        {"a line that cannot be read is no insertion", {on, unreadable, on, unreadable, on}, false, 0},
        {"a read failure between two insertions", {off, on, unreadable, off, unreadable, on}, false, 2},
    };
    // One board serves all cases; each case runs its watch in its own child process.
    SimulatedDevice board({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLines lines({c.line});
        std::vector<std::string> arguments = {"--watch", "--device",   board.path(), "--present-line",
                                              "CTS",     "--password", kPassword};
        if (c.watchPresent) arguments.push_back("--watch-present");
        // Each run ends on the SIGTERM that ScriptedLines raises once its script runs out, and
        // must still exit 0.
        const WatchRun run = runWatchApart(arguments, lines);
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(jobsIn(run.out), c.jobs) << run.out;
        EXPECT_NE(run.out.find(std::to_string(c.jobs) + " of " + std::to_string(c.jobs) + " succeeded\n"),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace

namespace {

// A board that sits in its application for 6 s before its bootloader answers: longer than the
// engine offers the password in one job. While the fixture's line says the board is still in,
// the job offers it again; once the line is off, the job's failure stands.
TEST(WatchMode, ThePasswordIsOfferedAgainWhileTheBoardStaysIn) {
    constexpr std::optional<bool> on = true, off = false;
    struct Case {
        const char* what;
        std::vector<std::optional<bool>> line;  // the third sample is read by the job
        int code;
        std::string status;
    };
    // Only the third sample differs. With on, the job offers the password again until the board
    // answers. With off, the no-reply failure stands and the exit code is 7.
    const Case cases[] = {
        {"the board stays in", {off, on, on}, 0, ": ok, ATMega8"},
        {"the board was taken out", {off, on, off}, 7, ": failed (4): No reply from the device to the password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDevice board({"--device", "ATMega8", "--password", kPassword, "--no-pace", "--app-text", "T",
                               "--app-period-ms", "3600000", "--reset-after-ms", "6000"});
        ScriptedLines lines({c.line});
        const WatchRun run = runWatchApart(
            {"--watch", "--device", board.path(), "--present-line", "DCD", "--password", kPassword}, lines);
        EXPECT_EQ(run.code, c.code) << run.out;
        EXPECT_NE(run.out.find(board.path() + c.status), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.code == 0 ? "1 of 1 succeeded\n" : "0 of 1 succeeded\n"), std::string::npos)
            << run.out;
    }
}

// Applies what a terminal does with the characters the live block uses, and gives the screen.
std::string screenOf(const std::string& written) {
    // The cursor is `row` and `column`; rows are added as the cursor moves below the last one.
    std::vector<std::string> rows(1);
    std::size_t row = 0, column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        // A carriage return goes back to column 0 of the same row, so later text overwrites what
        // is there.
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            // A new row is added only when moving below the last one; after a cursor-up, a newline
            // reuses the rows already there.
            if (++row == rows.size()) rows.emplace_back();
            column = 0;
        } else if (c == '\x1b' && i + 1 < written.size() && written[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < written.size() && std::isdigit(static_cast<unsigned char>(written[end]))) ++end;
            const int count = end > i + 2 ? std::stoi(written.substr(i + 2, end - i - 2)) : 1;
            if (written[end] == 'A') row -= std::min<std::size_t>(row, static_cast<std::size_t>(count));
            if (written[end] == 'K') rows[row].erase(std::min(column, rows[row].size()));
            if (written[end] == 'J') {
                rows[row].erase(std::min(column, rows[row].size()));
                rows.resize(row + 1);
            }
            // Skips to the final letter; letters other than A, K and J have no effect.
            i = end;
        } else {
            // Writing past the end of a row pads it with spaces; otherwise the character
            // overwrites. "ab\rc" gives "cb", and "ab\r ESC[K c" gives "c".
            if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
            rows[row][column++] = c;
        }
    }
    std::string screen;
    // Every row, the last included, ends with a newline.
    for (const std::string& line : rows) screen += line + "\n";
    return screen;
}

// On a terminal, a watch's block holds the jobs running; each one that ends leaves it as its
// status line, for good, and what is left on the screen reads as a log.
TEST(WatchMode, TheLiveBlockKeepsOnlyTheRunningJobs) {
    SimulatedDevice quick({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    // quick has --no-pace and slow does not, so slow's job takes longer.
    SimulatedDevice slow({"--device", "ATMega8", "--password", kPassword});
    kvtest::ScratchFolder scratch;
    const std::string image = scratch.path("image.hex");
    kvtest::writeText(image, hexImage(2048));
    const kvdrive::DriveOptions options =
        kvdrive::parseDriveOptions(std::vector<std::string>{"--watch", "--password", kPassword, "--flash", image});
    std::ostringstream out, err;
    {
        kvdrive::Gang::Setup setup;
        setup.display = kvdrive::Display::Terminal;
        setup.layout = kvdrive::Layout::Rolling;
        setup.stop = kvdrive::StopMeans::End;
        kvdrive::Gang gang(options, out, err, setup);
        gang.add(slow.path(), "slow");
        // Gives the slow job time to start before the quick one is added.
        gang.poll(std::chrono::milliseconds(200));
        // Added while the other runs.
        gang.add(quick.path(), "quick");
        // Still busy, so the two jobs overlap.
        EXPECT_TRUE(gang.busy(slow.path()));
        // finish is expected to wait for both jobs and return 0.
        EXPECT_EQ(gang.finish(), 0) << err.str();
    }
    const std::string screen = screenOf(out.str());
    const std::size_t quickLine = screen.find("quick (" + quick.path() + "): ok, ATMega8, 2048 bytes");
    const std::size_t slowLine = screen.find("slow (" + slow.path() + "): ok, ATMega8, 2048 bytes");
    ASSERT_NE(quickLine, std::string::npos) << screen;
    ASSERT_NE(slowLine, std::string::npos) << screen;
    // Status lines stay in the order the jobs ended, quick first.
    EXPECT_LT(quickLine, slowLine) << "in the order they ended:\n" << screen;
    // Nothing stands above the first status line, so nothing of the block remains there.
    EXPECT_EQ(screen.substr(0, quickLine), "") << screen;
    // Nothing of the block is left: the lines end with the summary.
    const std::size_t summary = screen.find("port ");
    ASSERT_NE(summary, std::string::npos) << screen;
    // Between slow's line and the summary there is only the newline that ends slow's line.
    EXPECT_EQ(screen.substr(slowLine, summary - slowLine).find('\n'),
              screen.substr(slowLine, summary - slowLine).size() - 1)
        << screen;
    // The block's progress words must not remain anywhere on the screen.
    EXPECT_EQ(screen.find("download"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("waiting"), std::string::npos) << screen;
}

}  // namespace
