// SPDX-License-Identifier: MIT
// The engine against the simulated device (bootsim): whole jobs, memories read back, and every
// failure path with its message and a closed port.

#include "korvid/engine/clsCRC.h"
#include "korvid/engine/modHexConv.h"
#include "korvid/engine/tests/KorvidProbe.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"
#include "korvid/serial/modCOMM.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kvtest::ProgramRun;
using kvtest::readText;
using kvtest::runProgram;

// The fixtures folder comes from a build-time macro, and the trailing slash lets a fixture's name
// be appended directly.
const std::string kFixtures = std::string(KORVID_ENGINE_FIXTURES) + "/";
// One notation serves both sides: bootsim takes the text as it stands, and the engine takes the
// bytes modHexConv::DeHex reads from it.
const std::string kPassword = "3A 91 5C 07 D2 ";
constexpr std::int32_t kClock = 3686400;

// A scratch folder that names its files.
class TempDir {
public:
    std::string file(const std::string& name) const { return m_folder.path(name); }

private:
    kvtest::ScratchFolder m_folder;
};

// Keeps only the latest Max and Value the engine reports through setProperty and ignores other
// property names; −1 marks a value never reported.
class RecordingProgress : public ProgressIndicator {
public:
    void setProperty(std::string_view name, std::int32_t value) override {
        if (name == "Max") max = value;
        if (name == "Value") last = value;
    }
    std::int32_t max = -1;
    std::int32_t last = -1;
};

// The memory a fresh device holds after `file` was written: the image, FF elsewhere.
void expectMemoryHolds(const std::string& memory, const std::string& file) {
    SCOPED_TRACE(file);
    std::vector<std::uint8_t> image;
    std::int32_t lowest = 0, highest = 0;
    std::string error;
    ASSERT_TRUE(clsKorvidProbe::PrepareData(file, image, lowest, highest, error)) << error;
    // The dump must reach past the highest address of the image, or part of the image would go
    // unchecked.
    ASSERT_GT(memory.size(), static_cast<std::size_t>(highest));
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // An image of at most one byte counts as no image, so the whole memory must then read FF.
        const bool inImage =
            image.size() > 1 && static_cast<std::int32_t>(i) >= lowest && static_cast<std::int32_t>(i) <= highest;
        // image is indexed by absolute address, not by offset from lowest.
        const auto expected = inImage ? image[i] : std::uint8_t{0xFF};
        ASSERT_EQ(static_cast<std::uint8_t>(memory[i]), expected) << "at address " << i;
    }
}

// The serial layer's slot 1 is free again: opening it does not report "Port in use.".
bool slotOneIsClosed() {
    // The path does not exist, so any result other than −1 ("Port in use.") shows that slot 1
    // holds no open port; the close undoes an open that happened to succeed.
    const std::int32_t rc = modCOMM::CommOpen(1, "/nonexistent/korvid-probe", "baud=9600 parity=N data=8 stop=1");
    modCOMM::CommClose(1);
    return rc != -1;
}

// How bootsim's line behaves: a chip's UART (its default: replies byte by byte at the line's
// rate, page writes take their time), a USB adapter in between, every reply in two halves 30 ms
// apart, or no time at all.
enum class Line { Chip, Adapter, SplitReplies, Instant };

// An empty list keeps bootsim's default, the chip's pacing.
std::vector<std::string> lineOptions(Line line) {
    switch (line) {
        case Line::Chip:
            return {};
        case Line::Adapter:
            return {"--latency-ms", "16", "--chunk", "64"};
        case Line::SplitReplies:
            return {"--split-reply-ms", "30"};
        case Line::Instant:
            return {"--no-pace"};
    }
    return {};
}

const char* lineName(Line line) {
    switch (line) {
        case Line::Chip:
            return "chip";
        case Line::Adapter:
            return "adapter";
        case Line::SplitReplies:
            return "split";
        case Line::Instant:
            return "instant";
    }
    return "?";
}

// gtest finds these PrintTo overloads by argument-dependent lookup and prints parameters with them
// in failure messages.
void PrintTo(Line line, std::ostream* out) { *out << lineName(line); }

struct JobCase {
    const char* name;
    const char* device;
    const char* flash;
    const char* eeprom;  // "" = none
    std::int32_t baud;
    Line line;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.flash << " at " << c.baud << " " << lineName(c.line); }

// Builds a unique instance name such as blink_9600_chip; the same fixture runs at several rates
// and on several lines, so its name alone would repeat.
std::string jobName(const testing::TestParamInfo<JobCase>& info) {
    return std::string(info.param.name) + "_" + std::to_string(info.param.baud) + "_" + lineName(info.param.line);
}

class WholeJob : public testing::TestWithParam<JobCase> {};

TEST_P(WholeJob, ProgramsVerifiesAndResets) {
    const JobCase& c = GetParam();
    TempDir dir;
    // bootsim writes the device's final flash and EEPROM to these two files, which are read back
    // at the end.
    std::vector<std::string> args = {"--device",     c.device,
                                     "--password",   kPassword,
                                     "--flash-out",  dir.file("flash.bin"),
                                     "--eeprom-out", dir.file("eeprom.bin")};
    // The line's options follow the fixed arguments.
    for (std::string& option : lineOptions(c.line)) args.push_back(std::move(option));
    SimulatedDevice sim(args);
    // The engine's port 1 resolves to the pseudo-terminal that bootsim opened.
    modCOMM::setPortMap({{1, sim.path()}});
    const std::string flash = kFixtures + c.flash;
    // Appending an empty name would give the fixtures folder itself, so an empty path is passed
    // instead.
    const std::string eeprom = *c.eeprom ? kFixtures + c.eeprom : "";
    {
        clsKorvid engine;
        std::string device, error;
        ASSERT_TRUE(engine.Login(1, c.baud, kClock, modHexConv::DeHex(kPassword), device, error)) << error;
        EXPECT_EQ(device, c.device);
        RecordingProgress progress;
        ASSERT_TRUE(engine.Flash(flash, eeprom, error, &progress)) << error;
        // The Value that Flash reports last must reach the Max it set.
        EXPECT_EQ(progress.last, progress.max);
        ASSERT_TRUE(engine.Verify(flash, eeprom, error, &progress)) << error;
        ASSERT_TRUE(engine.Reset(error)) << error;
    }
    EXPECT_TRUE(slotOneIsClosed());
    // bootsim must exit with status 0, and it is stopped before its dumps are read.
    EXPECT_EQ(sim.stop(), 0);
    expectMemoryHolds(readText(dir.file("flash.bin")), flash);
    if (!eeprom.empty()) expectMemoryHolds(readText(dir.file("eeprom.bin")), eeprom);
    // Clears the mapping so that later tests do not reach this test's pseudo-terminal.
    modCOMM::setPortMap({});
}

// Every fixture runs on the chip line at the rates listed; the 115200 runs on the adapter, split
// and instant lines repeat the jobs under other timing.
const JobCase kJobs[] = {
    {"blink", "ATMega8", "blink_m8.hex", "", 9600, Line::Chip},
    {"blink", "ATMega8", "blink_m8.hex", "", 38400, Line::Chip},
    {"blink", "ATMega8", "blink_m8.hex", "", 115200, Line::Chip},
    {"eeprom", "ATMega16", "eeprom_m16.hex", "eeprom_m16.eep", 9600, Line::Chip},
    {"eeprom", "ATMega16", "eeprom_m16.hex", "eeprom_m16.eep", 38400, Line::Chip},
    {"eeprom", "ATMega16", "eeprom_m16.hex", "eeprom_m16.eep", 115200, Line::Chip},
    {"table", "ATMega16", "table_m16.hex", "table_m16.eep", 38400, Line::Chip},
    {"table", "ATMega16", "table_m16.hex", "table_m16.eep", 115200, Line::Chip},
    {"eeprom", "ATMega16", "eeprom_m16.hex", "eeprom_m16.eep", 115200, Line::Adapter},
    {"table", "ATMega16", "table_m16.hex", "table_m16.eep", 115200, Line::Adapter},
    {"eeprom", "ATMega16", "eeprom_m16.hex", "eeprom_m16.eep", 115200, Line::SplitReplies},
    {"table", "ATMega16", "table_m16.hex", "table_m16.eep", 115200, Line::Instant},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, WholeJob, testing::ValuesIn(kJobs), jobName);

// At 9600 baud the 11 KiB fixture takes about half a minute; it runs under the "slow" label.
const JobCase kSlowJobs[] = {{"table", "ATMega16", "table_m16.hex", "table_m16.eep", 9600, Line::Chip}};
INSTANTIATE_TEST_SUITE_P(SlowFixtures, WholeJob, testing::ValuesIn(kSlowJobs), jobName);

TEST(WholeJob, LogoutReturnsTheLineTo9600) {
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword});
    modCOMM::setPortMap({{1, sim.path()}});
    clsKorvid engine;
    std::string device, error;
    ASSERT_TRUE(engine.Login(1, 115200, kClock, modHexConv::DeHex(kPassword), device, error)) << error;
    ASSERT_TRUE(engine.Logout(error)) << error;
    // The CRC check that follows gets through only when both sides are back at the same speed.
    ASSERT_TRUE(engine.Flash("", "", error)) << error;
    modCOMM::setPortMap({});
}

TEST(WholeJob, CrcAt8000HexOrAboveIsAccepted) {
    // A one-byte image whose byte makes the CRC of the whole check 8000 hex or more.
    const std::string speed = "SPE0001\r";
    clsCRC crc;
    int chosen = -1;
    // Takes the first byte whose check CRC is 8000 hex or more; comparing the four upper-case
    // digits as strings orders them as numbers, since '0' to '9' sort before 'A' to 'F'.
    for (int b = 0; b < 256 && chosen < 0; ++b) {
        if (b == 0xA5) continue;
        const std::string checked =
            "RSI\r" + speed + "DM8\rPRO0000\r" + std::string(1, static_cast<char>(b)) + "\xA5\xFF" + "CRC\r";
        if (crc.Calculate(checked) >= "8000") chosen = b;
    }
    // If no byte reached 8000 hex, the case this test exists for would go unexercised.
    ASSERT_GE(chosen, 0);
    TempDir dir;
    const std::string file = dir.file("one.hex");
    char line[32];
    // One data record at address 0, followed by an end-of-file record; the checksum makes the
    // record's bytes sum to 0: for byte 10 hex the sum is 01 + 10 = 11, (100 − 1 − 10) & FF = EF,
    // and 11 + EF wraps to 00.
    std::snprintf(line, sizeof line, ":01000000%02X%02X\r\n", chosen, (0x100 - 1 - chosen) & 0xFF);
    std::ofstream(file) << line << ":00000001FF\r\n";

    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword});
    modCOMM::setPortMap({{1, sim.path()}});
    clsKorvid engine;
    std::string device, error;
    ASSERT_TRUE(engine.Login(1, 115200, kClock, modHexConv::DeHex(kPassword), device, error)) << error;
    EXPECT_TRUE(engine.Flash(file, "", error)) << error;
    modCOMM::setPortMap({});
}

// Says which call must fail: Login, or Flash after a successful Login.
enum class Stage { Login, Flash };

struct FailureCase {
    const char* name;
    std::vector<std::string> faults;
    Stage stage;
    const char* flash;
    const char* message;
    const char* orMessage = nullptr;  // a second acceptable message where timing decides
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

using FailureOnLine = std::tuple<FailureCase, Line>;

// Gives names such as WrongCrc_adapter, one per case and line.
std::string failureName(const testing::TestParamInfo<FailureOnLine>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + lineName(std::get<1>(info.param));
}

class FailurePath : public testing::TestWithParam<FailureOnLine> {};

TEST_P(FailurePath, GivesItsMessageAndClosesThePort) {
    const FailureCase& c = std::get<0>(GetParam());
    std::vector<std::string> args = {"--device", "ATMega16", "--password", kPassword};
    for (std::string& option : lineOptions(std::get<1>(GetParam()))) args.push_back(std::move(option));
    // Fault options come last, after the line's pacing options.
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    SimulatedDevice sim(args);
    modCOMM::setPortMap({{1, sim.path()}});
    std::string error;
    {
        clsKorvid engine;
        std::string device;
        // error is declared outside the block, so it keeps the message after the engine is
        // destroyed.
        const bool loggedIn = engine.Login(1, 115200, kClock, modHexConv::DeHex(kPassword), device, error);
        if (c.stage == Stage::Login) {
            EXPECT_FALSE(loggedIn);
        } else {
            ASSERT_TRUE(loggedIn) << error;
            // A name starting with '/' is used as an absolute path, so a case can name a file
            // outside the fixtures.
            const std::string flash = c.flash[0] == '/' ? c.flash : kFixtures + c.flash;
            EXPECT_FALSE(engine.Flash(flash, "", error));
        }
    }
    // The second message is accepted only on an exact match; any other text must equal the first.
    if (c.orMessage && error == c.orMessage) {
        SUCCEED();
    } else {
        EXPECT_EQ(error, c.message);
    }
    // The port must also be closed after a failure.
    EXPECT_TRUE(slotOneIsClosed());
    modCOMM::setPortMap({});
}

// Each case gives bootsim's fault options, the stage that must fail, the image to flash and the
// expected message.
const FailureCase kFailures[] = {
    {"WrongSignature",
     {"--signature", "1E9999"},
     Stage::Login,
     "",
     "Error reading the device type, output was 2005401"},
    {"RefusedBaud", {"--refuse-baud"}, Stage::Login, "", "Error setting baud rate, output was 0x66"},
    {"SilentDevice", {"--silent-after", "6"}, Stage::Login, "", "Error reading the device type, output was 0"},
    {"MissingAcknowledgement", {"--no-ack", "0"}, Stage::Flash, "table_m16.hex", "Error at address 0"},
    {"FailureAtAnAddress", {"--fail-at", "300"}, Stage::Flash, "table_m16.hex", "Error at address 300"},
    {"WrongCrc", {"--wrong-crc"}, Stage::Flash, "table_m16.hex", "Error comparing the CRCs, deviation detected"},
    {"SilentInTransfer", {"--silent-after", "3000"}, Stage::Flash, "table_m16.hex", "Error at address 0"},
    // Whether the next write or the next read meets the vanished line first depends on how far
    // the PC's writes ran ahead of the device.
    {"VanishedDevice",
     {"--vanish-after", "3000"},
     Stage::Flash,
     "table_m16.hex",
     "ERROR on SendByte!",
     "ERROR on ReadString!"},
    {"MissingHexFile",
     {},
     Stage::Flash,
     "/nonexistent/image.hex",
     "Error opening the input file /nonexistent/image.hex"},
};
// Combine runs each of the nine cases on the chip line and on the adapter line, eighteen instances
// in all.
INSTANTIATE_TEST_SUITE_P(Faults, FailurePath,
                         testing::Combine(testing::ValuesIn(kFailures), testing::Values(Line::Chip, Line::Adapter)),
                         failureName);

// Costs its five seconds by design; runs under the "slow" label.
TEST(SlowFailurePath, WrongPasswordIsRepeatedForFiveSeconds) {
    SimulatedDevice sim({"--device", "ATMega16", "--password", kPassword});
    modCOMM::setPortMap({{1, sim.path()}});
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    {
        clsKorvid engine;
        std::string device;
        // This password differs from kPassword only in its last byte.
        EXPECT_FALSE(engine.Login(1, 115200, kClock, modHexConv::DeHex("3A 91 5C 07 D3 "), device, error));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The message ends with "output was " and nothing after it.
    EXPECT_EQ(error, "Error connecting to the device, output was ");
    // The engine counts whole ticks of its millisecond clock, so by a finer clock its five seconds
    // may end up to a millisecond early.
    EXPECT_GE(elapsed, std::chrono::milliseconds(4999));
    // The upper bound leaves two seconds over the five for opening and closing.
    EXPECT_LT(elapsed, std::chrono::milliseconds(7000));
    EXPECT_TRUE(slotOneIsClosed());
    modCOMM::setPortMap({});
}

}  // namespace
