// SPDX-License-Identifier: MIT
// kvdrive as a user runs it, against the simulated device.

#include "base/Process.h"
#include "base/testsupport/AsUser.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/PtyPair.h"
#include "base/testsupport/HexImage.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

// The trailing slash lets fixture names be appended directly.
const std::string kFixtures = std::string(KORVID_ENGINE_FIXTURES) + "/";
const std::string kPassword = "3A 91 5C 07 D2 ";

// Every info line is matched in order. Only the durations vary, so they are matched as digits with
// one decimal.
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
        "\\[I\\] Resetting target device\n"
        "\\[I\\] Done: ATMega16, 10950 bytes written, verified, reset, in [0-9]+\\.[0-9]s\n");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
    // runOne draws progress only WhenTerminal, and the test's standard error is a pipe, so nothing
    // is drawn.
    EXPECT_EQ(run.err, "") << "no progress drawing when standard error is not a terminal";
}

TEST(Kvdrive, StopsAtTheFirstFailureWithTheEnginesMessage) {
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace", "--fail-at", "300"});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--flash",
                                                        kFixtures + "table_m16.hex", "--verify", "--reset"});
    // Exit code 6 is a write failure. The output must end at the engine's error line, with no
    // verify or reset step after it.
    EXPECT_EQ(run.exitCode, 6) << "writing failed";
    EXPECT_EQ(run.out,
              "[I] Opening Port\n"
              "[I] Detected device ATMega16\n"
              "[I] Downloading device program\n"
              "[E] Error at address 300\n");
}

// With --logout and no reset, the Done line reports the line back at 9600 baud instead of a reset.
TEST(Kvdrive, LogsOutWhenNotResetting) {
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun run =
        runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--baud", "38400", "--logout"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("\\[I\\] Opening Port\n\\[I\\] Detected device ATMega8\n"
                                                     "\\[I\\] Done: ATMega8, line back at 9600 baud, in [0-9.]+s\n")))
        << run.out;
}

TEST(Kvdrive, ReportsAPortThatCannotBeOpened) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", "/nonexistent/tty", "--password", kPassword});
    // Only a prefix is checked, with rfind at position 0, because the system's error text follows
    // "Error (".
    EXPECT_EQ(run.exitCode, 3) << "the port could not be opened";
    // A device given by its path is named by it, not by the port slot it happens to use.
    EXPECT_EQ(run.out.rfind("[I] Opening Port\n[E] Error opening port /nonexistent/tty at 9600 baud: Error (", 0), 0u)
        << run.out;
    // Standard error must hold exactly the port's hint. Because the port never opened, no login
    // hint is added.
    EXPECT_EQ(run.err,
              "kvdrive: hint: /nonexistent/tty does not exist: plug the adapter in, or map the port to its device in "
              "section \"Ports\" of the settings file (ls -l /dev/serial/by-id/ lists the adapters)\n")
        << "the port's own hint, no login hint when the port never opened";
}


// Each fault makes the login fail with exit code 4. Standard output is then exactly "Opening Port"
// plus the engine's message, and standard error holds one hint line.
TEST(Kvdrive, AFailedLoginAddsOneHintAfterTheEnginesExactMessage) {
    struct Case {
        std::vector<std::string> faults;
        const char* message;
        std::string hint;
    };
    const Case cases[] = {
        {{"--signature", "1E9999"},
         "[E] Error reading the device type, output was 2005401\n",
         "kvdrive: hint: the device's signature is 1E9999 (hexadecimal); the known ones are 1E9307 (ATMega8), "
         "1E9403 (ATMega16), 1E9404 (ATMega162) and 1E9501 (ATMega323)\n"},
        {{"--refuse-baud"},
         "[E] Error setting baud rate, output was 0x66\n",
         "kvdrive: hint: the working rate was not set: --mhz must be the target's clock in Hz, and the device and the "
         "adapter must take --baud; a lower rate may help\n"},
    };
    for (const Case& c : cases) {
        // A fresh simulated device per case, with that case's fault options appended after the
        // common ones.
        std::vector<std::string> args = {"--device", "ATMega16", "--password", kPassword, "--no-pace"};
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        SimulatedDevice sim(args);
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword});
        EXPECT_EQ(run.exitCode, 4) << "the login failed";
        EXPECT_EQ(run.out, std::string("[I] Opening Port\n") + c.message);
        EXPECT_EQ(run.err, c.hint);
    }
}

// --trace makes main set KORVID_TRACE=1 before any job runs. The wire lines then appear on
// standard error with a timestamp and port 1.
TEST(Kvdrive, TraceShowsTheWireOnStandardError) {
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--trace"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("serial [0-9]+\\.[0-9]{3} port 1 TX: 52 53 49\n"))) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("port 1 RX: 31 45 39 33 30 37 61\n"))) << run.err;
}

// The failure thrown by parseDriveOptions is caught in main and ends the run with exit code 2.
// Nothing is printed on standard output and one line goes to standard error.
TEST(Kvdrive, BadCommandLinesExitWithTwoAndOneLine) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--port", "1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kvdrive: the password is missing: give --password, --password-file or KORVID_PASSWORD\n");
}

TEST(Kvdrive, ThePasswordFromAFileOrTheVariableLogsIn) {
    kvtest::ScratchFolder folder;
    // The file's trailing newline must not stop the login.
    kvtest::writeText(folder.path("password"), kPassword + "\n");
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun fromFile =
        runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password-file", folder.path("password"), "-q"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.out << fromFile.err;
    EXPECT_EQ(fromFile.out, "") << "-q prints errors only";
    // The timeout is 120 s, and the password comes only from KORVID_PASSWORD, which main reads
    // with getenv.
    const ProgramRun fromVariable = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path()}, std::chrono::seconds(120),
                                               {"KORVID_PASSWORD=" + kPassword});
    EXPECT_EQ(fromVariable.exitCode, 0) << fromVariable.out << fromVariable.err;
    // With neither --logout nor a preset, the job still ends with a reset.
    EXPECT_TRUE(std::regex_match(
        fromVariable.out, std::regex("\\[I\\] Opening Port\n\\[I\\] Detected device ATMega8\n"
                                     "\\[I\\] Resetting target device\n\\[I\\] Done: ATMega8, reset, in [0-9.]+s\n")))
        << fromVariable.out;
}

TEST(Kvdrive, VerboseAddsEachStepWithItsTime) {
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    // -v turns on Steps verbosity. Each step then goes through note() to standard error with a
    // "kvdrive: step: " prefix, which the regex below matches.
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "-v"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex("kvdrive: step: login took [0-9]+\\.[0-9]s, ATMega8 at 115200 baud\n"
                                             "kvdrive: step: reset took [0-9]+\\.[0-9]s\n")))
        << run.err;
}

// The port path does not exist, so reaching the port would end with exit code 3. Exit code 5 and
// no "Opening Port" show that the image was refused first, at its second line.
TEST(Kvdrive, ABadImageNeverOpensThePort) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("bad.hex"), ":0100000011EE\n:0100010022DD\n");
    const ProgramRun run = runProgram(
        KVDRIVE_PROGRAM, {"--device", "/nonexistent/tty", "--password", kPassword, "--flash", folder.path("bad.hex")});
    EXPECT_EQ(run.exitCode, 5) << "image refused";
    EXPECT_EQ(run.out.find("Opening Port"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[E] Error in the input file " + folder.path("bad.hex") + ", line 2"), std::string::npos)
        << run.out;
}

using kvtest::hexImage;

TEST(Kvdrive, DryRunChecksTheFitAndTouchesNoDevice) {
    kvtest::ScratchFolder folder;
    struct Case {
        const char* device;
        std::uint32_t flashBytes;
        std::uint32_t eepromBytes;
    };
    // The flash and EEPROM sizes each device type must accept exactly.
    const Case cases[] = {
        {"ATMega8", 8192, 512}, {"ATMega16", 16384, 512}, {"ATMega162", 16384, 512}, {"ATMega323", 32768, 1024}};
    // A device that would notice a byte: a dry run must not send one.
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace", "--vanish-after", "0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string flash = folder.path(std::string(c.device) + ".hex");
        const std::string eeprom = folder.path(std::string(c.device) + ".eep");
        const std::string over = folder.path(std::string(c.device) + "-over.eep");
        kvtest::writeText(flash, hexImage(std::min<std::uint32_t>(c.flashBytes, 0x8000)));
        kvtest::writeText(eeprom, hexImage(c.eepromBytes));
        // One byte more than the EEPROM holds, e.g. 513 for the ATMega8, which must fail the fit.
        kvtest::writeText(over, hexImage(c.eepromBytes + 1));
        const std::vector<std::string> base = {"--device", sim.path(), "--dry-run", "--device-type",
                                               c.device,   "--flash",  flash};
        std::vector<std::string> fits = base;
        // The fitting run adds --verify and must report an estimated time at the default 115200
        // baud.
        fits.insert(fits.end(), {"--eeprom", eeprom, "--verify"});
        const ProgramRun good = runProgram(KVDRIVE_PROGRAM, fits);
        EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
        EXPECT_NE(good.out.find("[I] The images fit the " + std::string(c.device)), std::string::npos) << good.out;
        EXPECT_NE(good.out.find("[I] Estimated time at 115200 baud: "), std::string::npos) << good.out;
        std::vector<std::string> tooLarge = base;
        tooLarge.insert(tooLarge.end(), {"--eeprom", over});
        const ProgramRun bad = runProgram(KVDRIVE_PROGRAM, tooLarge);
        // The oversized EEPROM image fails with exit code 5, naming the byte count it needs.
        EXPECT_EQ(bad.exitCode, 5) << bad.out << bad.err;
        EXPECT_NE(
            bad.out.find("[E] The EEPROM image " + over + " needs " + std::to_string(c.eepromBytes + 1) + " bytes"),
            std::string::npos)
            << bad.out;
        // Only types whose flash is below 0x8000 get an oversized flash image, so the ATMega323
        // (32768) is skipped. For example, the ATMega8 gets 8193 bytes and must be told its flash
        // has 8192.
        if (c.flashBytes < 0x8000) {
            const std::string flashOver = folder.path(std::string(c.device) + "-over.hex");
            kvtest::writeText(flashOver, hexImage(c.flashBytes + 1));
            const ProgramRun overFlash = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--dry-run",
                                                                      "--device-type", c.device, "--flash", flashOver});
            EXPECT_EQ(overFlash.exitCode, 5) << overFlash.out;
            EXPECT_NE(overFlash.out.find("flash has " + std::to_string(c.flashBytes)), std::string::npos)
                << overFlash.out;
        }
    }
    // The device was started to vanish after any byte, so its path still existing shows that no
    // dry run sent one.
    EXPECT_TRUE(std::filesystem::exists(sim.path())) << "the device never saw a byte, or it would have gone";
}

// Here the fit is checked after the login has detected the type. So "Detected device" appears
// before the refusal, and 8193 bytes end at address 2000.
TEST(Kvdrive, ARealJobRefusesAnImageTheDeviceCannotHold) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("big.hex"), hexImage(8193));
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun run = runProgram(
        KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--flash", folder.path("big.hex")});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.out, "[I] Opening Port\n[I] Detected device ATMega8\n[E] The flash image " + folder.path("big.hex") +
                           " needs 8193 bytes (up to address 2000), the ATMega8's flash has 8192\n");
}

// Three boards, where only the middle one fails partway. The gang's exit code 7 means some failed,
// while the other two still complete and are summarised.
TEST(Kvdrive, GangModeFinishesTheOtherBoardsWhenOneFailsMidJob) {
    kvtest::ScratchFolder folder;
    std::vector<std::unique_ptr<SimulatedDevice>> boards;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args = {"--device",
                                         "ATMega16",
                                         "--password",
                                         kPassword,
                                         "--no-pace",
                                         "--flash-out",
                                         folder.path("flash" + std::to_string(i) + ".hex")};
        // Board 1 alone gets the fault, so boards 0 and 2 must match each other and differ from
        // it.
        if (i == 1) args.insert(args.end(), {"--fail-at", "1200"});
        boards.push_back(std::make_unique<SimulatedDevice>(args));
    }
    const ProgramRun run = runProgram(
        KVDRIVE_PROGRAM, {"--device", boards[0]->path(), "--device", boards[1]->path(), "--device", boards[2]->path(),
                          "--password", kPassword, "--flash", kFixtures + "table_m16.hex", "--verify", "--reset"});
    EXPECT_EQ(run.exitCode, 7) << "some failed\n" << run.out << run.err;
    for (int i : {0, 2})
        EXPECT_TRUE(std::regex_search(run.out, std::regex(boards[i]->path() + ": ok, ATMega16, [0-9]+ bytes in")))
            << run.out;
    EXPECT_NE(run.out.find(boards[1]->path() + ": failed (6): Error at address 1200\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 of 3 succeeded\n"), std::string::npos) << run.out;
    // The boards that finished hold the image (written on reset), the failed one does not.
    for (auto& board : boards) board->stop();
    const std::string written0 = readText(folder.path("flash0.hex"));
    EXPECT_EQ(written0, readText(folder.path("flash2.hex")));
    EXPECT_NE(written0, readText(folder.path("flash1.hex")));
}

// One reachable board and one path that does not exist, with no image. Each gets one JSON object,
// and the unreachable port fails with exit code 3 and reason port-refused.
TEST(Kvdrive, GangModeWritesOneJsonObjectPerPort) {
    SimulatedDevice good({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    const ProgramRun run = runProgram(
        KVDRIVE_PROGRAM, {"--device", good.path(), "--device", "/nonexistent/tty", "--password", kPassword, "--json"});
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_TRUE(std::regex_search(run.out,
                                  std::regex("\\{\"port\":\"" + good.path() +
                                             "\",\"label\":\"\",\"by_id\":\"\",\"device_type\":\"ATMega8\",\"bytes\":0,"
                                             "\"seconds\":[0-9.]+,\"result\":\"ok\",\"exit_code\":0,"
                                             "\"reason\":\"\",\"message\":\"\"\\}\n")))
        << run.out;
    EXPECT_NE(
        run.out.find("{\"port\":\"/nonexistent/tty\",\"label\":\"\",\"by_id\":\"\",\"device_type\":\"\",\"bytes\":0,"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"result\":\"failed\",\"exit_code\":3,\"reason\":\"port-refused\","
                           "\"message\":\"Error opening port /nonexistent/tty"),
              std::string::npos)
        << run.out;
    // Exactly two newlines, one per object, so no step or progress line reached standard output.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << "nothing else on standard output: " << run.out;
}

TEST(Kvdrive, ListPortsSaysWhatItFound) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--list-ports"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Pseudo-terminals are not enumerated; the machine may or may not have real ports.
    EXPECT_TRUE(run.out.rfind("No serial ports found.", 0) == 0 ||
                run.out.find("\n  device:  /dev/") != std::string::npos)
        << run.out;
}

// --help prints usageText() to standard output and exits with kSucceeded.
TEST(Kvdrive, HelpExitsWithZero) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: kvdrive", 0), 0u);
}

// Reads what the child writes to `fd` until `wanted` shows up or 10 s pass.
std::string readUntil(int fd, const std::string& wanted) {
    // Polling in 100 ms slices lets the 10 s deadline be checked even when the child writes
    // nothing.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        // A timeout or an interrupted poll just loops back to the deadline check.
        if (::poll(&watch, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // End of file or a read error ends the wait early. What was read so far is returned, and
        // callers assert on it.
        if (got <= 0) break;
        // A read may take up to 256 bytes past the wanted text, and they stay in the returned
        // string.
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
        // A pseudo-terminal whose far end never answers, so the job stays in its login.
        kvtest::PtyPair silent;
        // The terminal is handed to the ordinary user so that kvdrive, running unprivileged, can
        // open it.
        ASSERT_EQ(::chown(silent.path().c_str(), kvtest::ordinaryUser(), static_cast<gid_t>(-1)), 0);
        kv::ChildSetup setup;
        setup.output = setup.error = kv::Stream::pipe();
        kv::ChildProcess kvdrive = kv::forkChild(setup, [&](auto) {
            // When the test runs as root, the child drops to kNobody before exec. Exit code 120
            // marks a failed drop, and 127 a failed exec.
            if (::geteuid() == 0 && (::setgid(kvtest::kNobody) != 0 || ::setuid(kvtest::kNobody) != 0)) return 120;
            ::execl(KVDRIVE_PROGRAM, KVDRIVE_PROGRAM, "--device", silent.path().c_str(), "--password",
                    kPassword.c_str(), "--no-records", nullptr);
            return 127;
        });
        const std::string started = readUntil(kvdrive.output().get(), "[I] Opening Port\n");
        ASSERT_NE(started.find("[I] Opening Port"), std::string::npos) << started;
        // Waits up to 5 s for kPassword.size() / 3 bytes (5 for its 15 characters) as proof the
        // port is open and the login has begun.
        silent.receive(kPassword.size() / 3, std::chrono::seconds(5));  // the port is open: the password came
        kvdrive.signal(signal);
        const std::string errText = readUntil(kvdrive.error().get(), "interrupted\n");
        // Exit code 1 comes from main's interrupted path; a process killed by the signal would not
        // report exited(1).
        EXPECT_EQ(kvdrive.wait(), kv::ExitStatus::exited(1)) << "not ended by the signal itself";
        EXPECT_NE(errText.find("kvdrive: interrupted"), std::string::npos) << errText;

        const std::string path = silent.path();
        EXPECT_EQ(kvtest::runAsOrdinaryUser([&] {
                      // O_NONBLOCK keeps the open from waiting on the terminal. EBUSY gives 1,
                      // showing the port is still held exclusively, and any other failure gives 2.
                      const kv::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
                      if (!fd) return errno == EBUSY ? 1 : 2;
                      return 0;
                  }),
                  0)
            << "the port stayed marked in use";
    }
}

// The whole gang stops as one: the signal reaches every job (sent to kvdrive alone, or to its
// process group as a terminal's Ctrl+C does), each board ends before its reset, every board's
// result is still shown, and the ports are free at once.
struct GangStop {
    // The signal sent once both downloads are under way.
    int signal;
    // True when the signal goes to kvdrive's whole process group, as a terminal's Ctrl+C does.
    bool toGroup;
    // True when the run uses --json, which prints nothing until each job ends.
    bool json;
};

// Joins the signal's abbreviation, the target and the output form with underscores, so each
// instance gets a distinct readable name.
std::string gangStopName(const testing::TestParamInfo<GangStop>& info) {
    return std::string(sigabbrev_np(info.param.signal)) + (info.param.toGroup ? "_Group" : "_Parent") +
           (info.param.json ? "_Json" : "_Lines");
}

class GangStopped : public testing::TestWithParam<GangStop> {};

TEST_P(GangStopped, EveryBoardEndsCleanlyAndIsReported) {
    const GangStop& c = GetParam();
    // Slow page writes keep both downloads going for seconds.
    std::vector<std::unique_ptr<SimulatedDevice>> boards;
    for (int i = 0; i < 2; ++i)
        boards.push_back(std::make_unique<SimulatedDevice>(
            std::vector<std::string>{"--device", "ATMega16", "--password", kPassword, "--page-ms", "60"}));
    std::vector<std::string> args = {KVDRIVE_PROGRAM, "--device",        boards[0]->path(),
                                     "--device",      boards[1]->path(), "--password",
                                     kPassword,       "--flash",         kFixtures + "table_m16.hex"};
    if (c.json) args.push_back("--json");
    kv::ChildSetup setup;
    setup.output = setup.error = kv::Stream::pipe();
    kv::ChildProcess kvdrive = kv::forkChild(setup, [&](auto) {
        // The child makes itself leader of a new group. Then kill(-pid) reaches kvdrive and the
        // processes it starts, but not the test itself.
        if (c.toGroup) ::setpgid(0, 0);
        std::vector<char*> argv;
        // args already starts with the program path, which becomes argv[0].
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(KVDRIVE_PROGRAM, argv.data());
        return 127;
    });
    if (!c.json) {
        // Both boards are past their login once both say they download.
        std::string steps = readUntil(kvdrive.output().get(), boards[0]->path() + ": download\n");
        if (steps.find(boards[1]->path() + ": download\n") == std::string::npos)
            steps += readUntil(kvdrive.output().get(), boards[1]->path() + ": download\n");
        ASSERT_NE(steps.find(boards[1]->path() + ": download"), std::string::npos) << steps;
    } else {
        // JSON output stays empty until the jobs end, so a fixed pause stands in for the download
        // lines.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    ASSERT_EQ(::kill(c.toGroup ? -kvdrive.pid() : kvdrive.pid(), c.signal), 0);
    // In JSON mode "\n{\"port\"" appears only once the second object begins. The second readUntil
    // waits for a byte the output is not expected to hold, so it reads on to end of file or 10 s.
    const std::string out = readUntil(kvdrive.output().get(), c.json ? "\n{\"port\"" : "of 2 succeeded\n") +
                            readUntil(kvdrive.output().get(), "\x04");
    const std::string err = readUntil(kvdrive.error().get(), "interrupted\n");
    EXPECT_EQ(kvdrive.wait(), kv::ExitStatus::exited(1)) << out << err;
    EXPECT_NE(err.find("kvdrive: interrupted\n"), std::string::npos) << err;
    for (const auto& board : boards) {
        // A JSON object must still come for each board, carrying the type its login detected. In
        // lines mode each board must be reported as failed with code 1, interrupted.
        if (c.json)
            EXPECT_NE(out.find("{\"port\":\"" + board->path() +
                               "\",\"label\":\"\",\"by_id\":\"\",\"device_type\":\"ATMega16\""),
                      std::string::npos)
                << out;
        else
            EXPECT_NE(out.find(board->path() + ": failed (1): interrupted\n"), std::string::npos) << out;
    }
    if (c.json) EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    // No board may count as done, since the signal arrives before any download ends.
    if (c.json) EXPECT_EQ(out.find("\"result\":\"ok\""), std::string::npos) << out;
    // No job outlived the gang, and no port stayed marked in use.
    for (const auto& board : boards) {
        const std::string path = board->path();
        // Unlike the open in the single-job test, this one also takes a non-blocking exclusive
        // flock. It returns 3 if a job that outlived the gang still holds the lock.
        ASSERT_EQ(::chown(path.c_str(), kvtest::ordinaryUser(), static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(kvtest::runAsOrdinaryUser([&] {
                      const kv::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
                      if (!fd) return errno == EBUSY ? 1 : 2;
                      return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : 3;
                  }),
                  0)
            << path << " stayed in use";
    }
}

// Seven chosen combinations of signal, target and output form, not every one of the twelve.
INSTANTIATE_TEST_SUITE_P(Signals, GangStopped,
                         testing::Values(GangStop{SIGTERM, false, false}, GangStop{SIGTERM, true, false},
                                         GangStop{SIGINT, false, true}, GangStop{SIGINT, true, false},
                                         GangStop{SIGHUP, false, false}, GangStop{SIGHUP, true, true},
                                         GangStop{SIGTERM, false, true}),
                         gangStopName);

// COM1 mapped only in a shared layer of the settings reaches the mapped device.
TEST(Kvdrive, APortNumberGoesThroughTheSettingsPortMap) {
    kvtest::ScratchFolder folder;
    std::filesystem::create_directories(folder.path("user"));
    // The user folder stays empty. The port map and the preset exist only in the shared layer that
    // XDG_CONFIG_DIRS points to.
    std::filesystem::create_directories(folder.path("line/korvid"));
    SimulatedDevice sim({"--device", "ATMega8", "--password", kPassword, "--no-pace"});
    kvtest::writeText(folder.path("line/korvid/common.ini"),
                      "[Ports]\nCOM7=" + sim.path() + "\n[Preset m8]\nDeviceType=ATMega8\nReset=0\n");
    const std::vector<std::string> environment = {"KORVID_CONFIG_DIR=" + folder.path("user"),
                                                  "XDG_CONFIG_DIRS=" + folder.path("line")};
    // --port 7 is looked up as COM7 in the map. The preset m8 supplies the device type, and its
    // Reset=0 makes the job end with the line back at 9600 baud.
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--port", "7", "--password", kPassword, "--preset", "m8"},
                                      std::chrono::seconds(60), environment);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[I] Detected device ATMega8\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("line back at 9600 baud"), std::string::npos) << "the preset's Reset=0: " << run.out;

    const ProgramRun listed = runProgram(KVDRIVE_PROGRAM, {"--list-presets"}, std::chrono::seconds(60), environment);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The listing is one header and one row naming the file that defines the preset.
    EXPECT_EQ(listed.out, "preset  file\nm8      " + folder.path("line/korvid/common.ini") + "\n");

    // A port the map does not name is not opened in its place.
    const ProgramRun other =
        runProgram(KVDRIVE_PROGRAM, {"--port", "8", "--password", kPassword}, std::chrono::seconds(60), environment);
    // Port 8 is not in the map, so its default device /dev/ttyS7 is tried and fails with exit code
    // 3, instead of the mapped device being opened.
    EXPECT_EQ(other.exitCode, 3) << other.out;
    EXPECT_NE(other.out.find("/dev/ttyS7"), std::string::npos) << other.out;
}

// A board that another chip sits in is left alone.
TEST(Kvdrive, AnotherChipThanTheOneExpectedIsNotWritten) {
    kvtest::ScratchFolder folder;
    SimulatedDevice sim(
        {"--device", "ATMega8", "--password", kPassword, "--no-pace", "--flash-out", folder.path("flash.hex")});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--flash",
                                                        kFixtures + "table_m16.hex", "--device-type", "ATMega16"});
    // Exit code 8: the detected ATMega8 does not match --device-type ATMega16, so the job stops
    // before any download.
    EXPECT_EQ(run.exitCode, 8) << run.out << run.err;
    EXPECT_NE(run.out.find("[E] The device is an ATMega8, not the ATMega16 the job is for; nothing was written\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Downloading"), std::string::npos) << run.out;
}

// A device that stops answering in the middle of a download is named as such, with its block.
TEST(Kvdrive, ASilentDeviceIsReportedAsNoReplyNamingTheBlock) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "lines");
        // The simulated device stops acknowledging during the download. The block ending 05FF must
        // then be named in both the line form and the JSON form.
        SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace", "--no-ack", "400"});
        std::vector<std::string> args = {"--device", sim.path(), "--password",
                                         kPassword,  "--flash",  kFixtures + "table_m16.hex"};
        if (json) args.push_back("--json");
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, args);
        EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
        if (json)
            EXPECT_NE(run.out.find("\"reason\":\"block-no-reply\",\"message\":\"No reply from the device after the "
                                   "block ending 05FF\""),
                      std::string::npos)
                << run.out;
        else
            EXPECT_NE(run.out.find("[E] No reply from the device after the block ending 05FF\n"), std::string::npos)
                << run.out;
    }
}

// A reader that goes away (`kvdrive … | head -n1`) loses the lines, not the job: it runs to its
// end and closes its port, where SIGPIPE used to end it in the middle of the transfer.
TEST(Kvdrive, AClosedOutputDoesNotStopTheJob) {
    kvtest::ScratchFolder folder;
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace", "--flash-out",
                         folder.path("flash.hex")});
    kv::ChildSetup setup;
    // Only standard output is piped; standard error goes where the test's does.
    setup.output = kv::Stream::pipe();
    kv::ChildProcess kvdrive = kv::spawnProgram(
        KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--flash", kFixtures + "table_m16.hex",
                          "--no-records"},
        setup);
    // The read end is closed at once, so every write kvdrive makes to standard output fails.
    // Because main ignores SIGPIPE, those writes fail without ending the process.
    kvdrive.output().reset();
    EXPECT_EQ(kvdrive.wait(), kv::ExitStatus::exited(0));
    // The device must end cleanly before its flash file is read.
    ASSERT_EQ(sim.stop(), 0);
    // The flash file containing this record text shows the download reached the board despite the
    // closed output.
    EXPECT_NE(readText(folder.path("flash.hex")).find(":10000000"), std::string::npos) << "the board was written";
}

}  // namespace
