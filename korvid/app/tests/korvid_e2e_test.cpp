// SPDX-License-Identifier: MIT
// The korvid program itself, unattended and headless, against the simulated bootloader on a
// pseudo-terminal, with a settings folder of its own.

#include "base/testsupport/Process.h"
#include "base/testsupport/PtyPair.h"
#include "base/testsupport/ScopedEnvironment.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/modSecurity.h"
#include "korvid/app/tests/ProgramSetup.h"
#include "platform/profile/Profile.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <regex>
#include <thread>
#include <sstream>

namespace {

using kvtest::ProgramRun;
using apptest::kPassword;
using kvtest::ScratchFolder;

// Fixture paths come from compile definitions; kFlash and kEeprom are the images a normal job
// writes, and kElf is an ELF file that one hint case passes where Intel HEX is expected.
const std::string kFixtures = KORVID_ENGINE_FIXTURES;
const std::string kElf = std::string(KORVID_ELF_FIXTURES) + "/app_m16.elf";
const std::string kFlash = kFixtures + "/eeprom_m16.hex";
const std::string kEeprom = kFixtures + "/eeprom_m16.eep";

// Splits at '\n' with std::getline, so a trailing newline adds no empty last line and a '\r'
// before a newline stays in its line; "a\nb\n" gives {"a", "b"}, and an empty text gives an empty
// vector.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// No display: the program must run its job on the offscreen platform by itself.
class HeadlessEnvironment : public ::testing::Environment {
public:
    // Runs once before the first test. Each child program inherits none of the three variables Qt
    // uses to choose a platform, so runs are headless unless a test sets them again, as
    // DisplaysThatDoNotAnswer does through ScopedEnvironment.
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
        apptest::useSystemRandom();
    }
};
// gtest takes ownership of the environment and calls its SetUp before any test; the pointer is
// kept only so that the registration runs during static initialisation.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

// Each test gets a fresh scratch folder holding the settings file, the bad image and the simulated
// device's flash output, so nothing carries over between tests.
class KorvidProgram : public ::testing::Test {
protected:
    // A device that takes kPassword, and settings that map COM1 to it and hold `storedPassword`.
    void startDevice(std::vector<std::string> faults = {}, const std::string& storedPassword = kPassword) {
        // The simulated device takes kPassword. The stored password can differ from it, which is
        // how the login failures are produced. `faults` are bootsim options appended after the
        // fixed ones.
        std::vector<std::string> arguments{"--device", "ATMega16",    "--password",
                                           kPassword,  "--flash-out", m_folder.path("flash.hex")};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        m_device = std::make_unique<SimulatedDevice>(arguments);
        // Written after the device exists, because the settings map COM1 to the device's
        // pseudo-terminal path, which is only known once it has started.
        apptest::writeSettings(m_settings, m_device->path(), storedPassword);
    }

    // Each run gets a 60 second limit and one extra environment entry from
    // apptest::configFolderEntry, which points the program at the scratch folder rather than the
    // user's own settings.
    ProgramRun korvid(const std::vector<std::string>& arguments) {
        return kvtest::runProgram(KORVID_PROGRAM, arguments, std::chrono::seconds(60),
                                  {apptest::configFolderEntry(m_folder.path())});
    }

    // Reads one key of the [General] section straight from the file; "<missing>" tells an absent
    // key from one stored empty, as with EEP in SaveStoresTheWindowsValuesBeforeTheJob.
    std::string setting(const std::string& key) {
        return profile::readValue(m_settings, "General", key).value_or("<missing>");
    }

    // A record whose checksum is wrong (01 is due).
    std::string badImage() {
        const std::string path = m_folder.path("bad.hex");
        // The end-of-file record after the data record is well formed, so the error comes only
        // from the first record.
        std::ofstream(path) << ":0100000000FE\n:00000001FF\n";
        return path;
    }

    // Declared first on purpose: m_settings and m_badImage below are initialised from it, and
    // members are initialised in declaration order.
    ScratchFolder m_folder;
    std::string m_settings = m_folder.path("common.ini");
    std::string m_badImage = badImage();
    // Null until startDevice. Loops reset it at the end of each case so that the next case starts
    // its own device on a new pseudo-terminal.
    std::unique_ptr<SimulatedDevice> m_device;
};

// Download, verify and reset are on by default, and both images are given, so the job prints seven
// lines: open, detect, then a start line and a timing line for each of the two steps, then reset.
TEST_F(KorvidProgram, AFullJobPrintsTheSevenLinesAndSucceeds) {
    startDevice();
    const ProgramRun run = korvid({"--port:1", "--hex:" + kFlash, "--eep:" + kEeprom});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    // One digit after either a dot or a comma, e.g. "took 1.2s" or "took 1,2s", so the check
    // passes whatever decimal separator the locale uses.
    const std::regex took(R"(\[I\] (Downloading|Verifying) device program took \d+[.,]\ds)");
    EXPECT_EQ(lines[0], "[I] Opening Port");
    EXPECT_EQ(lines[1], "[I] Detected device ATMega16");
    EXPECT_EQ(lines[2], "[I] Downloading device program");
    EXPECT_TRUE(std::regex_match(lines[3], took)) << lines[3];
    EXPECT_EQ(lines[4], "[I] Verifying device program");
    EXPECT_TRUE(std::regex_match(lines[5], took)) << lines[5];
    EXPECT_EQ(lines[6], "[I] Resetting target device");
    // Standard error is a pipe here, so no carriage return may appear.
    // ProgressGoesToStandardErrorWhenItIsATerminal checks the opposite case.
    EXPECT_EQ(run.err.find("\r"), std::string::npos) << "no progress line when standard error is no terminal";
    // The stored settings are read back afterwards, so this also proves that the run wrote nothing
    // without --save.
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
    // The line count shows how far each job got before it failed. The image cases stop at one
    // line, before the port opens. "--eep:" with nothing after it selects no EEPROM image. The
    // device faults only fix the "[E] " prefix, since their message text comes from the engine.
    const Case cases[] = {
        // Images are read before the port opens: their error is the only line.
        {"missing image", {}, {"--hex:" + m_folder.path("none.hex")}, "[E] Error opening the input file", 1},
        {"bad image", {}, {"--hex:" + m_badImage}, "[E] Error in the input file", 1},
        {"missing image, verify only",
         {},
         {"--download:0", "--eep:" + m_folder.path("none.eep")},
         "[E] Error opening the input file",
         1},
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
        // rfind(prefix, 0) only tries position 0, so it returns 0 exactly when the line starts
        // with the prefix; it serves as a starts-with test throughout.
        EXPECT_EQ(lines.back().rfind(c.lastLine, 0), 0u) << lines.back();
        // The device is ended before the next case. The next startDevice builds a new one and
        // rewrites the settings with its path.
        m_device.reset();
    }
}

// A refused value must end the run with exit code 1 before the job prints anything, even with
// --save, and must leave the settings file untouched.
TEST_F(KorvidProgram, RefusedInputsSayWhyOnStandardError) {
    struct Case {
        std::string argument;
        std::vector<std::string> expectedInError;
    };
    // Each case lists pieces the message must hold: the window's field name, the given text quoted
    // (control bytes spelled as \x1B), and what is said about the value, such as the allowed
    // maximum.
    const Case cases[] = {
        {"--port:1.5", {"txtPort", "\"1.5\"", "\"2\""}},
        {"--port:abc", {"txtPort", "\"abc\"", "left as it was"}},
        {"--port:\x1b[31m", {"txtPort", "\"\\x1B[31m\"", "left as it was"}},
        {"--baud:99999999999", {"txtBaud", "\"99999999999\"", "(out of range: at most 2147483647; left as it was)"}},
        {"--port:70000", {"txtPort", "\"70000\"", "(out of range: at most 32767; left as it was)"}},
        {"--mhz:3686400.25", {"txtMHz", "\"3686400\""}},
        {"--password:3a 91", {"txtPassword", "upper case"}},
    };
    // One device serves every case, because each run is expected to stop before its first output
    // line.
    startDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramRun run = korvid({c.argument, "--save"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "") << "the list stays empty";
        for (const std::string& piece : c.expectedInError) EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
        // Checked in every case, not only the password one, so no refusal message can echo the
        // given password.
        EXPECT_EQ(run.err.find("3a 91"), std::string::npos) << "the password stays off the terminal";
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "control bytes reach the terminal escaped";
        EXPECT_EQ(setting("Port"), "<missing>") << "a refused run saves nothing";
    }
}

// The stored password starts empty, so the login can only work if the --password given with --save
// is saved before the job starts and then used by that same job.
TEST_F(KorvidProgram, SaveStoresTheWindowsValuesBeforeTheJob) {
    startDevice({}, "");  // the stored password is wrong until --save replaces it
    const ProgramRun run = korvid({"--port:1", "--baud:57600", "--hex:" + kFlash, "--eep:", "--verify:0", "--reset:0",
                                   "--password:" + kPassword, "--save"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(setting("Port"), "1");
    EXPECT_EQ(setting("Baud"), "57600");
    // MHz is not among the arguments, so the value saved, 3686400, is the one the program already
    // held.
    EXPECT_EQ(setting("MHz"), "3686400");
    EXPECT_EQ(setting("HEX"), kFlash);
    EXPECT_EQ(setting("EEP"), "") << "no image stays no image";
    EXPECT_EQ(setting("Download"), "1");
    EXPECT_EQ(setting("Verify"), "0");
    EXPECT_EQ(setting("Reset"), "0");
    // The password is stored scrambled; UnscrambleText must give back exactly kPassword.
    EXPECT_EQ(modSecurity::UnscrambleText(setting("Password")), kPassword);
    // Verify and reset are off, so four lines: open, detect, the download's start and its timing.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
}

// The given password is well formed, so the run is not refused. The login still succeeds with the
// stored kPassword, and the stored value stays unchanged without --save.
TEST_F(KorvidProgram, APasswordWithoutSaveIsCheckedButTheStoredOneIsUsed) {
    startDevice();
    const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0", "--password:01 02 03 "});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(modSecurity::UnscrambleText(setting("Password")), kPassword);
}

TEST_F(KorvidProgram, NoStepsSelectedLogsInAndOut) {
    startDevice();
    // With every step off, the job still opens the port and logs in to detect the device, so
    // exactly those two lines appear.
    const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[I] Opening Port\n[I] Detected device ATMega16\n");
}

// A board without an auto-reset line: the job is started while the chip runs an application that
// talks at 9600 baud, and the user presses reset while the password goes out. What the
// application said before the reset, and the line's noise during it, must not stand in front of
// the bootloader's "a".
TEST_F(KorvidProgram, StartingTheJobThenPressingResetLogsIn) {
    struct Case {
        const char* line;
        std::vector<std::string> lineOptions;
        const char* resetAfterMs;
    };
    // Each reset time is tried twice: with the default line, and with bootsim's "--latency-ms 16"
    // for the case named USB adapter.
    const Case cases[] = {
        {"byte by byte", {}, "1000"},
        {"byte by byte", {}, "2000"},
        {"USB adapter", {"--latency-ms", "16"}, "1000"},
        {"USB adapter", {"--latency-ms", "16"}, "2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + ", reset after " + c.resetAfterMs + " ms");
        // The device's application repeats its text every 100 ms until the reset, so the program
        // receives that text before the bootloader answers.
        std::vector<std::string> options{"--app-text", "T=21.5C RH=40%\\r\\n", "--app-period-ms",
                                         "100",        "--reset-after-ms",     c.resetAfterMs};
        options.insert(options.end(), c.lineOptions.begin(), c.lineOptions.end());
        startDevice(options);
        // No EEPROM image and verify off: five lines, namely open, detect, the download's start,
        // its timing and reset.
        const ProgramRun run = korvid({"--port:1", "--hex:" + kFlash, "--eep:", "--verify:0"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 5u) << run.out << run.err;
        EXPECT_EQ(lines[1], "[I] Detected device ATMega16");
        EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\[I\] Downloading device program took \d+[.,]\ds)")))
            << lines[3];
        EXPECT_EQ(lines[4], "[I] Resetting target device");
        m_device.reset();
    }
}

TEST_F(KorvidProgram, AResetAfterTheFiveSecondsIsTooLate) {
    // The reset comes at 6000 ms, after the five seconds named in the test, so the login gets only
    // the application's text.
    startDevice({"--app-text", "T=21.5C RH=40%\\r\\n", "--app-period-ms", "100", "--reset-after-ms", "6000"});
    const ProgramRun run = korvid({"--port:1", "--hex:" + kFlash});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The error line quotes what the device sent; the check for "RH=40%" shows that the
    // application's text is part of it.
    EXPECT_EQ(lines[1].rfind("[E] Error connecting to the device, output was ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("RH=40%"), std::string::npos) << "the application's text: " << lines[1];
}

TEST_F(KorvidProgram, AnUnexpectedFailureIsReportedAndFails) {
    // Decoding the stored password fails during start-up, so the report must show the chain of
    // calls down to modHexConv.DeHex, stdout stays empty, and the exit code is 1.
    startDevice({}, "ZZ ");  // a stored password edited by hand into something that is no hexadecimal
    const ProgramRun run = korvid({"--port:1", "--hex:" + kFlash});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "") << "the job stopped before its first line";
    for (const char* piece : {"An error has occurred.", "Function: frmMain.timerMain_Timer",
                              "frmMain.UserInterfaceStart(", "frmMain.InternalStart(", "modHexConv.DeHex("})
        EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " in\n" << run.err;
}

// Without a display that answers, a job runs offscreen with its exit code, the help goes to
// standard output, and the window says in one line (and a hint) why it cannot open. A display
// that is set but does not answer (cron with an inherited DISPLAY, ssh after its forwarding
// ended) used to end the process from inside Qt. Display 55 and "wayland-55" have no server here.
TEST_F(KorvidProgram, DisplaysThatDoNotAnswer) {
    startDevice();
    // Wayland resolves a relative WAYLAND_DISPLAY such as "wayland-55" inside XDG_RUNTIME_DIR, so
    // pointing that variable at the scratch folder ensures no compositor can be found there.
    const std::string runtime = m_folder.path();
    const std::vector<std::string> job{"--port:1", "--download:0", "--verify:0", "--reset:0"};
    struct Environment {
        const char* name;
        const char* display;
        const char* wayland;
        const char* platform;
        const char* problem;  // the start of the window's refusal after "but "
    };
    const Environment environments[] = {
        {"none set", nullptr, nullptr, nullptr, "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"X display without a server", ":55", nullptr, nullptr, "no X server answers at DISPLAY=:55"},
        {"xcb chosen without DISPLAY", nullptr, nullptr, "xcb", "QT_QPA_PLATFORM=xcb needs DISPLAY"},
        {"xcb chosen, no server", ":55", nullptr, "xcb", "no X server answers at DISPLAY=:55"},
        {"Wayland without a compositor", nullptr, "wayland-55", nullptr, "no Wayland compositor answers at"},
    };
    struct Run {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;  // the start of standard output
        bool refused;     // the window's two lines on standard error, else only the job's own
    };
    // The job, the failing job and help must behave as they would with a display. Only the two
    // interactive runs, which need the window, are refused.
    const Run runs[] = {
        {"a job", job, 0, "[I] Opening Port\n[I] Detected device ATMega16\n", false},
        {"a failing job", {"--port:1", "--hex:" + m_badImage}, 1, "[E] Error in the input file", false},
        {"help", {"--help"}, 0, "Commandline options:\r\n", false},
        {"interactive", {}, 1, "", true},
        {"interactive with options", {"--interactive", "--port:2"}, 1, "", true},
    };
    for (const Environment& e : environments) {
        // Applies this environment's values for its five runs only; ScopedEnvironment gives them
        // back at the end of the loop body, before the next environment.
        kvtest::ScopedEnvironment environment{{"DISPLAY", e.display},
                                              {"WAYLAND_DISPLAY", e.wayland},
                                              {"QT_QPA_PLATFORM", e.platform},
                                              {"XDG_RUNTIME_DIR", runtime.c_str()}};
        for (const Run& r : runs) {
            SCOPED_TRACE(std::string(e.name) + ", " + r.name);
            const ProgramRun run = korvid(r.arguments);
            EXPECT_EQ(run.exitCode, r.exitCode) << run.out << run.err;
            EXPECT_EQ(run.out.rfind(r.out, 0), 0u) << run.out;
            // A run that needs no window must not complain about the display. Every stderr line it
            // writes must still be the program's own "korvid: " line.
            if (!r.refused) {
                for (const std::string& line : linesOf(run.err)) {
                    EXPECT_EQ(line.rfind("korvid: ", 0), 0u) << line;
                    EXPECT_EQ(line.find("display"), std::string::npos) << line;
                }
                continue;
            }
            // A refused run writes exactly two stderr lines: the reason, whose text after "but "
            // starts with the environment's problem, and one hint line.
            const std::vector<std::string> lines = linesOf(run.err);
            ASSERT_EQ(lines.size(), 2u) << run.err;
            EXPECT_EQ(lines[0].rfind(std::string("korvid: the window needs a display, but ") + e.problem, 0), 0u)
                << lines[0];
            EXPECT_EQ(lines[1].rfind("korvid: hint: ", 0), 0u) << lines[1];
        }
    }
}

// Scripts read the program's refusals and warnings on standard error; Qt's remarks on the
// session (a missing XDG_RUNTIME_DIR, as under cron) must not be mixed in.
TEST_F(KorvidProgram, StandardErrorHoldsOnlyTheProgramsOwnLines) {
    startDevice();
    // With XDG_RUNTIME_DIR removed, Qt would have a session remark to make. The four runs cover a
    // working job, a missing image, a refused value and help.
    kvtest::ScopedEnvironment environment{{"XDG_RUNTIME_DIR", nullptr}};
    const std::vector<std::vector<std::string>> argumentLists{
        {"--port:1", "--download:0", "--verify:0", "--reset:0"},
        {"--port:1", "--hex:" + m_folder.path("none.hex")},
        {"--port:1.5"},
        {"--help"},
    };
    for (const std::vector<std::string>& arguments : argumentLists) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const ProgramRun run = korvid(arguments);
        // The runs may succeed or fail, so only -1 is ruled out; the real check is that every
        // stderr line begins with "korvid: ".
        EXPECT_NE(run.exitCode, -1);
        for (const std::string& line : linesOf(run.err)) EXPECT_EQ(line.rfind("korvid: ", 0), 0u) << line;
    }
}

TEST_F(KorvidProgram, PortMapProblemsGoToStandardError) {
    startDevice();
    // The entry maps COM2 to "ttyUSB0", a name without a leading path. The job uses COM1, so the
    // problem is reported on stderr while the job still succeeds.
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
        // Clears what the previous case left at the settings path, which is a file or a directory.
        std::filesystem::remove_all(m_settings);
        if (c.unreadable) {
            // A directory with the settings file's name cannot be read as a file, which gives the
            // unreadable case.
            std::filesystem::create_directory(m_settings);
        } else {
            // A relative path such as "dev/pts/9" is refused as a map entry; the refused text must
            // appear in both the output and the error.
            ASSERT_TRUE(profile::writeString(m_settings, "Ports", "COM1", "dev/pts/9").ok);
        }
        const ProgramRun run = korvid({"--port:1", "--download:0", "--verify:0", "--reset:0"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("[E] Error opening port COM1 at 9600 baud: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // "/dev/ttyS0" must not appear in the output, so the port did not fall back to that device
        // when its entry was unusable.
        EXPECT_EQ(run.out.find("/dev/ttyS0"), std::string::npos) << run.out;
    }
}

// Standard output on a pipe, standard error on a terminal: the terminal gets the step's progress
// as one updating line, the pipe only the message lines.
TEST_F(KorvidProgram, ProgressGoesToStandardErrorWhenItIsATerminal) {
    startDevice();
    const kvtest::PtyPair terminal;
    // Only stderr is on the terminal; stdout stays a pipe, so the two streams can be checked
    // separately.
    const ProgramRun run = kvtest::runProgramOnTerminal(
        KORVID_PROGRAM, {"--port:1", "--hex:" + kFlash, "--eep:", "--verify:0", "--reset:0"}, terminal,
        std::chrono::seconds(60), {apptest::configFolderEntry(m_folder.path())});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Four message lines: open, detect, the download's start and its timing, with verify and reset
    // off.
    EXPECT_EQ(linesOf(run.out).size(), 4u) << run.out;
    EXPECT_EQ(run.out.find('%'), std::string::npos) << "no progress among the message lines";
    EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
    // "\r\033[K" returns to the start of the line and erases to its end, which removes the bar
    // before the next message is printed.
    EXPECT_NE(run.err.find("\r\033[K"), std::string::npos) << "the bar's line is cleared before the next message";
}

}  // namespace

namespace {

// Counts whole lines that start with `start`; text matching it in the middle of a line does not
// count.
std::size_t linesStartingWith(const std::string& text, const std::string& start) {
    std::size_t count = 0;
    for (const std::string& line : linesOf(text))
        if (line.rfind(start, 0) == 0) ++count;
    return count;
}
bool hasLineStartingWith(const std::string& text, const std::string& start) {
    return linesStartingWith(text, start) > 0;
}

// A line that answers every carriage return with the same bytes: a board that bootsim does not
// play, such as one left in its bootloader by an earlier run, which answers "f" to the password.
class AnsweringLine {
public:
    explicit AnsweringLine(std::string answer)
        : m_answer(std::move(answer)), m_thread([this](std::stop_token stop) { serve(stop); }) {}
    const std::string& path() const { return m_pty.path(); }

private:
    // A 20 ms poll timeout lets a stop request be seen within about that time. Each '\r' read
    // sends one copy of the answer, so "\r\r" gets two.
    void serve(std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd fd{m_pty.master(), POLLIN, 0};
            char buffer[256];
            const ssize_t n = ::poll(&fd, 1, 20) > 0 ? ::read(m_pty.master(), buffer, sizeof buffer) : 0;
            // After a read error the loop sleeps for 20 ms so it does not spin; a poll timeout
            // gives n = 0 and falls through to the next pass.
            if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] == '\r') m_pty.send(m_answer);
        }
    }

    kvtest::PtyPair m_pty;
    std::string m_answer;
    std::jthread m_thread;
};

// A user at a terminal: each failure's "[E]" line is unchanged on standard output, and one line
// on standard error names the usual cause. Device bytes reach neither stream raw.
TEST_F(KorvidProgram, EachFailureIsFollowedByTheHintForItsUsualCause) {
    // table_m16.hex is the image for the faults placed at address 300: a verify difference, a
    // refused write, silence and a vanishing adapter.
    const std::string table = kFixtures + "/table_m16.hex";
    struct Case {
        const char* cause;
        std::vector<std::string> faults;
        std::string storedPassword;
        std::vector<std::string> arguments;
        std::string answer;    // when not empty, a line that gives this answer stands in for bootsim
        std::string lastLine;  // the start of the last line on standard output
        std::string hint;      // the start of a line on standard error
    };
    // Some worked results from these cases: signature 1E9502 read as a number is 0x1E9502 =
    // 30*65536 + 149*256 + 2 = 2004226, the figure the error line prints. The answer
    // "\x1b[2J\x07\r" is printed as \x1B[2J\x07\x0D: each control byte becomes \x followed by two
    // upper-case hex digits.
    const Case cases[] = {
        {"a password the device does not take",
         {},
         "01 02 ",
         {"--hex:" + kFlash},
         "",
         "[E] Error connecting to the device, output was ",
         "korvid: hint: no answer to the password: reset the board"},
        {"no password stored",
         {},
         "",
         {"--hex:" + kFlash},
         "",
         "[E] Error connecting to the device, output was ",
         "korvid: hint: no answer to the password"},
        {"a board left in its bootloader",
         {},
         kPassword,
         {"--hex:" + kFlash},
         "f",
         "[E] Error connecting to the device, output was f",
         "korvid: hint: the board answers \"f\""},
        {"escape sequences from the line",
         {},
         kPassword,
         {"--hex:" + kFlash},
         "\x1b[2J\x07\r",
         "[E] Error connecting to the device, output was \\x1B[2J\\x07\\x0D",
         "korvid: hint: the answer is not the bootloader's"},
        {"an unknown device",
         {"--signature", "1E9502"},
         kPassword,
         {"--hex:" + kFlash},
         "",
         "[E] Error reading the device type, output was 2004226",
         "korvid: hint: the device's signature is 1E9502 (hexadecimal); the known ones are 1E9307 (ATMega8)"},
        {"a refused baud rate",
         {"--refuse-baud"},
         kPassword,
         {"--hex:" + kFlash},
         "",
         "[E] Error setting baud rate",
         "korvid: hint: the working rate was not set"},
        {"a verify difference",
         {"--flash-in", table, "--fail-at", "300"},
         kPassword,
         {"--hex:" + table, "--download:0"},
         "",
         "[E] Error at address 300",
         "korvid: hint: the device holds other data than the image at address 300 (hexadecimal)"},
        {"a write the device refuses",
         {"--fail-at", "300"},
         kPassword,
         {"--hex:" + table},
         "",
         "[E] Error at address 300",
         "korvid: hint: the device could not write address 300 (hexadecimal)"},
        {"a device that stops answering",
         {"--silent-after", "300"},
         kPassword,
         {"--hex:" + table},
         "",
         "[E] Error at address 0",
         "korvid: hint: no reply from the device at block ending 01FF"},
        {"an unplugged adapter",
         {"--vanish-after", "300"},
         kPassword,
         {"--hex:" + table},
         "",
         "[E] ",
         "korvid: hint: the device went away"},
        {"damaged bytes",
         {"--wrong-crc"},
         kPassword,
         {"--hex:" + kFlash},
         "",
         "[E] Error comparing the CRCs, deviation detected",
         "korvid: hint: bytes were damaged on the line"},
        {"an ELF file where Intel HEX belongs",
         {},
         kPassword,
         {"--hex:" + kElf},
         "",
         "[E] Error in the input file " + kElf + ", line 3: ",
         "korvid: hint: " + kElf +
             " is an ELF file, not Intel HEX: kvdrive reads it directly (--elf), or convert it with avr-objcopy -O "
             "ihex -R .eeprom " +
             kElf},
        {"a relative image path that is not there",
         {},
         kPassword,
         {"--hex:no-such-image.hex"},
         "",
         "[E] Error opening the input file no-such-image.hex",
         "korvid: hint: the image file cannot be read: check that it exists and is a readable file (a relative path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        std::unique_ptr<AnsweringLine> line;
        if (c.answer.empty()) {
            startDevice(c.faults, c.storedPassword);
        } else {
            line = std::make_unique<AnsweringLine>(c.answer);
            // With no bootsim device in these cases, COM1 is mapped to the AnsweringLine's
            // pseudo-terminal instead; m_device stays null.
            ASSERT_TRUE(profile::writeString(m_settings, "Ports", "COM1", line->path()).ok);
        }
        std::vector<std::string> arguments{"--port:1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = korvid(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_FALSE(lines.empty()) << run.err;
        EXPECT_EQ(lines.back().rfind(c.lastLine, 0), 0u) << lines.back();
        EXPECT_TRUE(hasLineStartingWith(run.err, c.hint)) << run.err;
        EXPECT_EQ(linesStartingWith(run.err, "korvid: hint: "), 1u) << run.err;
        EXPECT_EQ(run.out.find("hint"), std::string::npos) << "hints stay off standard output";
        // Raw ESC, BEL and CR bytes are checked on both streams, so neither the device's echoed
        // answer nor a progress redraw may reach the terminal unescaped.
        for (const std::string& stream : {run.out, run.err})
            for (const char raw : {'\x1b', '\x07', '\r'}) EXPECT_EQ(stream.find(raw), std::string::npos);
        // `line` is a local and ends with the iteration; only the bootsim device needs an explicit
        // reset.
        m_device.reset();
    }
}

TEST_F(KorvidProgram, APortThatCannotBeFoundNamesTheDevice) {
    startDevice();
    // The map entry points at a path in the scratch folder that does not exist; the hint must name
    // that exact path.
    const std::string missing = m_folder.path("no-such-adapter");
    ASSERT_TRUE(profile::writeString(m_settings, "Ports", "COM2", missing).ok);
    const ProgramRun run = korvid({"--port:2", "--download:0", "--verify:0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("[I] Opening Port\n[E] Error opening port COM2", 0), 0u) << run.out;
    EXPECT_TRUE(hasLineStartingWith(run.err, "korvid: hint: " + missing + " does not exist")) << run.err;
}

// Arguments that start-up does not use, and a password given without --save, are said on
// standard error; the job, its lines and its exit code stay as they were.
TEST_F(KorvidProgram, UnusedArgumentsAndAnUnsavedPasswordAreSaid) {
    struct Case {
        std::vector<std::string> arguments;
        std::string storedPassword;
        std::vector<std::string> errorLines;
    };
    // Appended to each unknown-option message; an option written with a space, as in "--port 2",
    // counts as unknown too.
    const std::string typo = " (options look like --port:N; see --help)";
    const Case cases[] = {
        {{"--prot:3", "--port 2", "--version"},
         kPassword,
         {"korvid: ignored argument \"--prot:3\"" + typo, "korvid: ignored argument \"--port 2\"" + typo,
          "korvid: ignored argument \"--version\"" + typo}},
        {{"--port:9"},
         kPassword,
         {"korvid: ignored argument \"--port:9\" (--port: was given before; the first one counts)"}},
        {{"--password:" + kPassword},
         kPassword,
         {"korvid: the password given is not stored without --save; the stored one is used"}},
        {{"--password:3A 91 5C 07 D2"},
         "",
         {"korvid: the password given is not stored without --save, and none is stored: the login will send an "
          "empty password"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorLines.front());
        startDevice({}, c.storedPassword);
        // Every case runs the same job with all steps off, and its own arguments come after
        // "--port:1". That makes the "--port:9" case a second --port:, which is ignored.
        std::vector<std::string> arguments{"--port:1", "--download:0", "--verify:0", "--reset:0"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = korvid(arguments);
        // With no stored password the login sends an empty one, which the device (taking only
        // kPassword) refuses, so that case exits 1 and its output is not compared.
        const bool loginWorks = !c.storedPassword.empty();
        EXPECT_EQ(run.exitCode, loginWorks ? 0 : 1) << run.out << run.err;
        if (loginWorks) {
            EXPECT_EQ(run.out, "[I] Opening Port\n[I] Detected device ATMega16\n");
        }
        // Only the program's own lines: the window layer may add its own notes.
        std::vector<std::string> errorLines;
        // Keeps only the program's own lines and drops hints, so errorLines must match exactly and
        // in order, one entry per ignored argument.
        for (const std::string& line : linesOf(run.err))
            if (line.rfind("korvid: ", 0) == 0 && line.rfind("korvid: hint: ", 0) != 0) errorLines.push_back(line);
        EXPECT_EQ(errorLines, c.errorLines) << run.err;
        m_device.reset();
    }
}

// A relative image path is stored as the absolute path of the same file, so a later run from
// another folder finds it.
TEST_F(KorvidProgram, SaveStoresImagePathsAbsolute) {
    startDevice();
    // The path is relative to the test's working directory. The EEP argument adds "./" in front,
    // so the stored path must also be normalised, with no "/./" left in it.
    const std::string relative = std::filesystem::relative(kFlash).string();
    ASSERT_FALSE(std::filesystem::path(relative).is_absolute());
    const ProgramRun run =
        korvid({"--port:1", "--hex:" + relative, "--eep:./" + relative, "--verify:0", "--reset:0", "--save"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char* key : {"HEX", "EEP"}) {
        SCOPED_TRACE(key);
        const std::string stored = setting(key);
        EXPECT_TRUE(std::filesystem::path(stored).is_absolute()) << stored;
        EXPECT_EQ(stored.find("/./"), std::string::npos) << stored;
        // std::filesystem::equivalent compares file identity, so the stored path passes if it
        // names the same file as kFlash, however it is spelled.
        EXPECT_TRUE(std::filesystem::equivalent(stored, kFlash)) << stored;
    }
}

}  // namespace
