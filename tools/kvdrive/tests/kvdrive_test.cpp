// kvdrive as a user runs it, against the simulated device.

#include "base/testsupport/AsUser.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/PtyPair.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::ProgramRun;
using kvtest::readText;
using kvtest::runProgram;

const std::string kFixtures = std::string(KORVID_ENGINE_FIXTURES) + "/";
const std::string kPassword = "3A 91 5C 07 D2 ";

TEST(Kvdrive, ProgramsVerifiesAndResets) {
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace"});
    const ProgramRun run =
        runProgram(KVDRIVE_PROGRAM,
                   {"--device", sim.path(), "--baud", "115200", "--mhz", "3686400", "--password", kPassword, "--flash",
                    kFixtures + "table_m16.hex", "--eeprom", kFixtures + "table_m16.eep", "--verify", "--reset"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::regex expected(
        "\\[I\\] Opening Port\n"
        "\\[I\\] Detected device ATMega16\n"
        "\\[I\\] Downloading device program\n"
        "\\[I\\] Downloading device program took [0-9]+\\.[0-9]s\n"
        "\\[I\\] Verifying device program\n"
        "\\[I\\] Verifying device program took [0-9]+\\.[0-9]s\n"
        "\\[I\\] Resetting target device\n");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
    EXPECT_EQ(run.err, "") << "no progress drawing when standard error is not a terminal";
}

TEST(Kvdrive, StopsAtTheFirstFailureWithTheEnginesMessage) {
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace", "--fail-at", "300"});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--flash",
                                                        kFixtures + "table_m16.hex", "--verify", "--reset"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "[I] Opening Port\n"
              "[I] Detected device ATMega16\n"
              "[I] Downloading device program\n"
              "[E] Error at address 300\n");
}

TEST(Kvdrive, LogsOutWhenNotResetting) {
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun run =
        runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--baud", "38400"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "[I] Opening Port\n[I] Detected device ATMega8\n");
}

TEST(Kvdrive, ReportsAPortThatCannotBeOpened) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", "/nonexistent/tty", "--password", kPassword});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("[I] Opening Port\n[E] Error opening port COM1 at 9600 baud: Error (", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << "no login hint when the port never opened";
}

const char kLoginHint[] =
    "kvdrive: hint: check the password (--password) and that the clock and baud rate (--mhz, --baud) suit the device\n";

TEST(Kvdrive, AFailedLoginAddsOneHintAfterTheEnginesExactMessage) {
    struct Case {
        std::vector<std::string> faults;
        const char* message;
    };
    const Case cases[] = {
        {{"--signature", "1E9999"}, "[E] Error reading the device type, output was 2005401\n"},
        {{"--refuse-baud"}, "[E] Error setting baud rate, output was 0x66\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--device", "ATMega16", "--password", kPassword, "--no-pace"};
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        SimulatedDevice sim(args);
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, std::string("[I] Opening Port\n") + c.message);
        EXPECT_EQ(run.err, kLoginHint);
    }
}

TEST(Kvdrive, TraceShowsTheWireOnStandardError) {
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--trace"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("serial [0-9]+\\.[0-9]{3} port 1 TX: 52 53 49\n"))) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("port 1 RX: 31 45 39 33 30 37 61\n"))) << run.err;
}

TEST(Kvdrive, BadCommandLinesExitWithTwoAndTheUsage) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--port", "1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kvdrive: --password is missing\n\nUsage: kvdrive", 0), 0u) << run.err;
}

TEST(Kvdrive, HelpExitsWithZero) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: kvdrive", 0), 0u);
}

// Reads what the child writes to `fd` until `wanted` shows up or 10 s pass.
std::string readUntil(int fd, const std::string& wanted) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The exclusive use of the terminal binds only ordinary users, so kvdrive runs as one here. A
// signal during the login (a device that never answers) must end the job cleanly, leaving the
// port open to the next program.
TEST(Kvdrive, ASignalStopsTheJobAndLeavesThePortUsable) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        kvtest::PtyPair silent;
        ASSERT_EQ(::chown(silent.path().c_str(), kvtest::ordinaryUser(), static_cast<gid_t>(-1)), 0);
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            if (::geteuid() == 0 && (::setgid(kvtest::kNobody) != 0 || ::setuid(kvtest::kNobody) != 0)) ::_exit(120);
            ::execl(KVDRIVE_PROGRAM, KVDRIVE_PROGRAM, "--device", silent.path().c_str(), "--password",
                    kPassword.c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        ::close(out[1]);
        ::close(err[1]);
        const std::string started = readUntil(out[0], "[I] Opening Port\n");
        ASSERT_NE(started.find("[I] Opening Port"), std::string::npos) << started;
        silent.receive(kPassword.size() / 3, std::chrono::seconds(5));  // the port is open: the password came
        ::kill(pid, signal);
        const std::string errText = readUntil(err[0], "interrupted\n");
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(out[0]);
        ::close(err[0]);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(errText.find("kvdrive: interrupted"), std::string::npos) << errText;

        const std::string path = silent.path();
        EXPECT_EQ(kvtest::runAsOrdinaryUser([&] {
                      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                      if (fd < 0) return errno == EBUSY ? 1 : 2;
                      ::close(fd);
                      return 0;
                  }),
                  0)
            << "the port stayed marked in use";
    }
}

}  // namespace
