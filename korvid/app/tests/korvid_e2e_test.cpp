// The korvid program itself, unattended and headless, against the simulated bootloader on a
// pseudo-terminal, with a settings folder of its own.

#include "base/testsupport/Process.h"
#include "base/testsupport/PtyPair.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/modSecurity.h"
#include "platform/profile/Profile.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

using kvtest::ProgramRun;
using kvtest::ScratchFolder;

const std::string kFixtures = KORVID_ENGINE_FIXTURES;
const std::string kFlash = kFixtures + "/eeprom_m16.hex";
const std::string kEeprom = kFixtures + "/eeprom_m16.eep";
const std::string kPassword = "3A 91 5C 07 D2 ";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// No display: the program must run its job on the offscreen platform by itself.
class HeadlessEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
        modSecurity::setRandomSourceFactory([](std::string&) { return modSecurity::makeSystemRandomSource(); });
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

class KorvidProgram : public ::testing::Test {
protected:
    // A device that takes kPassword, and settings that map COM1 to it and hold `storedPassword`.
    void startDevice(std::vector<std::string> faults = {}, const std::string& storedPassword = kPassword) {
        std::vector<std::string> arguments{"--device", "ATMega16",    "--password",
                                           kPassword,  "--flash-out", m_folder.path("flash.hex")};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        m_device = std::make_unique<SimulatedDevice>(arguments);
        ASSERT_TRUE(profile::writeString(m_settings, "Ports", "COM1", m_device->path()).ok);
        ASSERT_TRUE(
            profile::writeString(m_settings, "General", "Password", modSecurity::ScrambleText(storedPassword)).ok);
    }

    ProgramRun korvid(const std::vector<std::string>& arguments) {
        return kvtest::runProgram(KORVID_PROGRAM, arguments, std::chrono::seconds(60),
                                  {"KORVID_CONFIG_DIR=" + m_folder.path()});
    }

    std::string setting(const std::string& key) {
        return profile::readValue(m_settings, "General", key).value_or("<missing>");
    }

    ScratchFolder m_folder;
    std::string m_settings = m_folder.path("common.ini");
    std::unique_ptr<SimulatedDevice> m_device;
};

TEST_F(KorvidProgram, AFullJobPrintsTheSevenLinesAndSucceeds) {
    startDevice();
    const ProgramRun run = korvid({"--port:1", "--hex:" + kFlash, "--eep:" + kEeprom});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    const std::regex took(R"(\[I\] (Downloading|Verifying) device program took \d+[.,]\ds)");
    EXPECT_EQ(lines[0], "[I] Opening Port");
    EXPECT_EQ(lines[1], "[I] Detected device ATMega16");
    EXPECT_EQ(lines[2], "[I] Downloading device program");
    EXPECT_TRUE(std::regex_match(lines[3], took)) << lines[3];
    EXPECT_EQ(lines[4], "[I] Verifying device program");
    EXPECT_TRUE(std::regex_match(lines[5], took)) << lines[5];
    EXPECT_EQ(lines[6], "[I] Resetting target device");
    EXPECT_EQ(run.err.find("\r"), std::string::npos) << "no progress line when standard error is no terminal";
    EXPECT_EQ(setting("Port"), "<missing>") << "nothing is saved without --save";
}

TEST_F(KorvidProgram, EachEngineFailureEndsWithItsErrorLine) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        std::vector<std::string> arguments;
        const char* lastLine;  // the start of the last line
        std::size_t lineCount;
    };
    const Case cases[] = {
        {"missing image", {}, {"--hex:" + m_folder.path("none.hex")}, "[E] Error opening the input file", 4},
        {"device refuses the baud rate", {"--refuse-baud"}, {"--hex:" + kFlash}, "[E] ", 2},
        {"wrong CRC", {"--wrong-crc"}, {"--hex:" + kFlash, "--eep:"}, "[E] ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startDevice(c.faults);
        std::vector<std::string> arguments{"--port:1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = korvid(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), c.lineCount) << run.out;
        EXPECT_EQ(lines.back().rfind(c.lastLine, 0), 0u) << lines.back();
        m_device.reset();
    }
}

TEST_F(KorvidProgram, RefusedInputsSayWhyOnStandardError) {
    struct Case {
        std::string argument;
        std::vector<std::string> expectedInError;
    };
    const Case cases[] = {
        {"--port:1.5", {"txtPort", "\"1.5\"", "\"2\""}},
        {"--port:abc", {"txtPort", "\"abc\"", "left as it was"}},
        {"--baud:99999999999", {"txtBaud", "\"99999999999\""}},
        {"--mhz:3686400.25", {"txtMHz", "\"3686400\""}},
        {"--password:3a 91", {"txtPassword", "upper case"}},
    };
    startDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramRun run = korvid({c.argument, "--save"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "") << "the list stays empty";
        for (const std::string& piece : c.expectedInError) EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("3a 91"), std::string::npos) << "the password stays off the terminal";
        EXPECT_EQ(setting("Port"), "<missing>") << "a refused run saves nothing";
    }
}

TEST_F(KorvidProgram, SaveStoresTheWindowsValuesBeforeTheJob) {
    startDevice({}, "");  // the stored password is wrong until --save replaces it
    const ProgramRun run = korvid({"--port:1", "--baud:57600", "--hex:" + kFlash, "--eep:", "--verify:0", "--reset:0",
                                   "--password:" + kPassword, "--save"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(setting("Port"), "1");
    EXPECT_EQ(setting("Baud"), "57600");
    EXPECT_EQ(setting("MHz"), "3686400");
    EXPECT_EQ(setting("HEX"), kFlash);
    EXPECT_EQ(setting("Download"), "1");
    EXPECT_EQ(setting("Verify"), "0");
    EXPECT_EQ(setting("Reset"), "0");
    EXPECT_EQ(modSecurity::UnscrambleText(setting("Password")), kPassword);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
}

TEST_F(KorvidProgram, APasswordWithoutSaveIsCheckedButTheStoredOneIsUsed) {
    startDevice();
    const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0", "--password:01 02 03 "});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(modSecurity::UnscrambleText(setting("Password")), kPassword);
}

TEST_F(KorvidProgram, NoStepsSelectedLogsInAndOut) {
    startDevice();
    const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[I] Opening Port\n[I] Detected device ATMega16\n");
}

TEST_F(KorvidProgram, AnUnexpectedFailureIsReportedAndFails) {
    startDevice({}, "ZZ ");  // a stored password edited by hand into something that is no hexadecimal
    const ProgramRun run = korvid({"--port:1", "--hex:" + kFlash});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "") << "the job stopped before its first line";
    for (const char* piece : {"An error has occurred.", "Function: frmMain.timerMain_Timer",
                              "frmMain.UserInterfaceStart(", "frmMain.InternalStart(", "modHexConv.DeHex("})
        EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " in\n" << run.err;
}

TEST_F(KorvidProgram, HelpAndMissingDisplay) {
    ProgramRun run = korvid({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Commandline options:\r\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--save"), std::string::npos);

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--interactive", "--port:2"}}) {
        run = korvid(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("needs a display"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(KorvidProgram, PortMapProblemsGoToStandardError) {
    startDevice();
    ASSERT_TRUE(profile::writeString(m_settings, "Ports", "COM2", "ttyUSB0").ok);
    const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("COM2=ttyUSB0"), std::string::npos) << run.err;
}

// A port whose map entry was refused, or whose map could not be read, must not fall back to its
// default device: the job would send the password to whatever is there.
TEST_F(KorvidProgram, AnUnusablePortMapKeepsTheJobOffTheDefaultDevice) {
    struct Case {
        const char* name;
        bool unreadable;  // the settings file cannot be read, else its COM1 entry is refused
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"refused entry", false, "COM1=dev/pts/9", "COM1=dev/pts/9"},
        {"unreadable settings", true, "Cannot read the settings file", "Cannot read the settings file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_settings);
        if (c.unreadable) {
            std::filesystem::create_directory(m_settings);
        } else {
            ASSERT_TRUE(profile::writeString(m_settings, "Ports", "COM1", "dev/pts/9").ok);
        }
        const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("[E] Error opening port COM1 at 9600 baud: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("/dev/ttyS0"), std::string::npos) << run.out;
    }
}

// Standard output on a pipe, standard error on a terminal: the terminal gets the step's progress
// as one updating line, the pipe only the message lines.
TEST_F(KorvidProgram, ProgressGoesToStandardErrorWhenItIsATerminal) {
    startDevice();
    const kvtest::PtyPair terminal;
    const ProgramRun run = kvtest::runProgramOnTerminal(
        KORVID_PROGRAM, {"--port:1", "--hex:" + kFlash, "--eep:", "--verify:0", "--reset:0"}, terminal,
        std::chrono::seconds(60), {"KORVID_CONFIG_DIR=" + m_folder.path()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(linesOf(run.out).size(), 4u) << run.out;
    EXPECT_EQ(run.out.find('%'), std::string::npos) << "no progress among the message lines";
    EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r\033[K"), std::string::npos) << "the bar's line is cleared before the next message";
}

}  // namespace
