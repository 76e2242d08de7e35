// kvdrive as a user runs it, against the simulated device.

#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using kvtest::ProgramRun;
using kvtest::runProgram;
using kvtest::readText;

const std::string kFixtures = std::string(KORVID_ENGINE_FIXTURES) + "/";
const std::string kPassword = "3A 91 5C 07 D2 ";

TEST(Kvdrive, ProgramsVerifiesAndResets) {
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword, "--no-pace"});
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--baud", "115200", "--mhz", "3686400", "--password",
                                                        kPassword, "--flash", kFixtures + "table_m16.hex", "--eeprom",
                                                        kFixtures + "table_m16.eep", "--verify", "--reset"});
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
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", sim.path(), "--password", kPassword, "--baud", "38400"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "[I] Opening Port\n[I] Detected device ATMega8\n");
}

TEST(Kvdrive, ReportsAPortThatCannotBeOpened) {
    const ProgramRun run = runProgram(KVDRIVE_PROGRAM, {"--device", "/nonexistent/tty", "--password", kPassword});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("[I] Opening Port\n[E] Error opening port COM1 at 9600 baud: Error (", 0), 0u) << run.out;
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
