// kvdrive as a user runs it, against the simulated device.

#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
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

}  // namespace
