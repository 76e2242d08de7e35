// SPDX-License-Identifier: MIT
// Opening and closing, exclusive use, device names and the settings text.

#include "korvid/serial/LineSettings.h"
#include "korvid/serial/tests/SerialFixture.h"
#include "base/testsupport/AsUser.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>

#include <filesystem>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace modCOMM;
using namespace serialtest;

namespace {

struct ProbeResult {
    // exitCode starts at -1 so that a run that never reports an exit code does not look like
    // success.
    int exitCode = -1;
    std::string output;
};

// Runs serial_probe, a separate program, against `device`.
ProbeResult runProbe(const std::string& device) {
    // Starts the program at the path SERIAL_PROBE with the device as its only argument, for at
    // most 30 s, and keeps its exit code and output.
    const kvtest::ProgramRun run = kvtest::runProgram(SERIAL_PROBE, {device}, std::chrono::seconds(30));
    return {run.exitCode, run.out};
}

using SerialOpen = SerialFixture;

TEST_F(SerialOpen, OpenCloseAndPortInUse) {
    ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();

    // A second open of the open slot makes no system call, even with a device that does not exist.
    EXPECT_EQ(CommOpen(1, "/nonexistent/ttyKV", kSettings9600), -1);
    std::string text;
    EXPECT_EQ(CommGetError(text), -1);
    EXPECT_EQ(text, "Error (-1): CommOpen - Port in use.");

    EXPECT_EQ(CommClose(1), 0);
    // Closing a closed slot returns 0.
    EXPECT_EQ(CommClose(1), 0) << "closing a closed slot";
    // Success leaves the last-error record alone, so it still holds -1 from the refused open.
    EXPECT_EQ(CommGetError(text), -1) << "success leaves the last-error record alone";

    // The terminal is free again: neither the lock nor the exclusive flag outlived the close.
    EXPECT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
}

TEST_F(SerialOpen, SecondSlotOnTheSameDeviceIsRefused) {
    ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
    // A second slot in the same process gets EBUSY (16), with the same "in use by another program"
    // text that another process gets.
    EXPECT_EQ(CommOpen(2, m_pty.path(), kSettings9600), EBUSY);
    EXPECT_EQ(errorText(), "Error (16): CommOpen (CreateFile) - Device or resource busy: " + m_pty.path() +
                               " (in use by another program)");
    // The refused slot stays closed and can open another device.
    PtyPair other;
    EXPECT_EQ(CommOpen(2, other.path(), kSettings9600), 0) << errorText();
}

TEST_F(SerialOpen, AnotherProgramIsRefusedWhileThePortIsOpen) {
    ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
    // While slot 1 is open, the probe fails with exit code 1 and prints the EBUSY text. After the
    // close it prints "opened" and exits 0.
    const ProbeResult refused = runProbe(m_pty.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "Error (16): CommOpen (CreateFile) - Device or resource busy: " + m_pty.path() +
                                  " (in use by another program)\n");

    ASSERT_EQ(CommClose(1), 0);
    const ProbeResult allowed = runProbe(m_pty.path());
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_EQ(allowed.output, "opened\n");
}

TEST_F(SerialOpen, MissingDeviceGivesTheSystemsNumberAndTextWithTheResolvedPath) {
    // Maps COM7 to a missing path, so the CreateFile error shows the resolved path rather than the
    // COM name.
    setPortMap({{7, "/nonexistent/korvid/ttyUSB9"}});
    struct Case {
        const char* device;
        const char* path;
    };
    const Case cases[] = {
        {"/nonexistent/korvid/ttyKV0", "/nonexistent/korvid/ttyKV0"},
        {"COM7", "/nonexistent/korvid/ttyUSB9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(CommOpen(1, c.device, kSettings9600), ENOENT);
        EXPECT_EQ(errorText(), std::string("Error (2): CommOpen (CreateFile) - No such file or directory: ") + c.path);
        // The slot stays closed: the next try fails at the device again, not with "Port in use.".
        EXPECT_EQ(CommOpen(1, c.device, kSettings9600), ENOENT);
    }
}

TEST(PortNames, OneRuleForEveryReaderOfCOMn) {
    // portNumberOf accepts "COM" in any case, an optional '-', and one to five digits. Leading
    // zeros count, so "COM00007" is 7 while the six-digit "COM000007" is nullopt. A value outside
    // 1..32767 gives 0, for example "COM32768", "COM0" and "COM-1". Any other form gives nullopt,
    // including a bare '-', a plus sign, a space or a trailing letter.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"COM1", 1},
        {"com4", 4},
        {"Com12", 12},
        {"COM000007", std::nullopt},
        {"COM00007", 7},
        {"COM32767", 32767},
        {"COM32768", 0},
        {"COM99999", 0},
        {"COM0", 0},
        {"COM-1", 0},
        {"com-12", 0},
        {"COM123456", std::nullopt},
        {"COM", std::nullopt},
        {"COM-", std::nullopt},
        {"COMX", std::nullopt},
        {"COM1a", std::nullopt},
        {"COM 1", std::nullopt},
        {"COM+1", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
        {"", std::nullopt},
        {"LPT1", std::nullopt},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(portNumberOf(name), number) << name;
}

TEST_F(SerialOpen, DeviceNamesResolveThroughThePortMap) {
    // A name with no map entry resolves to /dev/ttyS<n-1>, so "com4" becomes /dev/ttyS3. A map
    // entry replaces that. A port number of 0 resolves to an empty path. A name that is not a COM
    // name passes through unchanged, for example "COM123456789", which has too many digits.
    setPortMap({{2, "/dev/ttyUSB0"}, {12, "/dev/ttyACM1"}});
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com4", "/dev/ttyS3"},
        {"COM2", "/dev/ttyUSB0"},
        {"COM12", "/dev/ttyACM1"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"COM0", ""},
        {"COMX", "COMX"},
        {"COM", "COM"},
        {"COM1a", "COM1a"},
        {"COM123456789", "COM123456789"},
        {"COM-1", ""},
        {"com-12", ""},
        {"COM-", "COM-"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveDevice(c.name), c.path) << c.name;
}

// A port whose entry was refused never falls back to its default device, which could be another
// device entirely.
TEST_F(SerialOpen, RefusedPortsFailToOpenNamingWhy) {
    // The map sends COM1 to the pseudo-terminal and has no entry for COM2 or COM3.
    setPortMap({{1, m_pty.path()}});
    struct Case {
        const char* name;
        RefusedPorts refused;
        const char* device;
        const char* why;  // nullptr: the open succeeds
    };
    // Key 3 refuses that one port in any letter case. Key 0 refuses every port that has no map
    // entry, which is why COM1, with its entry, still opens in the fourth case.
    const Case cases[] = {
        {"refused entry", {{3, "entry COM3=ttyS2 is bad"}}, "COM3", "entry COM3=ttyS2 is bad"},
        {"refused entry, any case", {{3, "entry COM3=ttyS2 is bad"}}, "com3", "entry COM3=ttyS2 is bad"},
        {"unreadable map, port without an entry", {{0, "map unreadable"}}, "COM2", "map unreadable"},
        {"unreadable map, port with an entry", {{0, "map unreadable"}}, "COM1", nullptr},
        {"another port refused", {{3, "entry COM3=ttyS2 is bad"}}, "COM1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRefusedPorts(c.refused);
        const std::int32_t result = CommOpen(1, c.device, kSettings9600);
        if (c.why == nullptr) {
            EXPECT_EQ(result, 0) << errorText();
            CommClose(1);
            continue;
        }
        // A refused port gives ENODEV (19), and the text shows the device name as it was given,
        // followed by the reason.
        EXPECT_EQ(result, ENODEV);
        EXPECT_EQ(errorText(), std::string("Error (19): CommOpen (CreateFile) - No such device: ") + c.device +
                                   " is not opened: " + c.why);
    }
}

// The exclusive flag binds only ordinary users, so the programs here run as one. A job stopped by
// a signal must leave the terminal open to the next program; after SIGKILL, where nothing can
// run, the next program is told what probably happened instead of "in use by another program".
TEST_F(SerialOpen, AJobEndedByASignalLeavesThePortUsable) {
    // Gives the pseudo-terminal to the ordinary test user so that the job and the next program,
    // both running without root, can open it.
    ASSERT_EQ(::chown(m_pty.path().c_str(), kvtest::ordinaryUser(), static_cast<gid_t>(-1)), 0);
    const std::string path = m_pty.path();
    struct Case {
        int signal;
        const char* nextOpen;  // what the next program's open reports; "" when it succeeds
    };
    const Case cases[] = {
        {SIGINT, ""},
        {SIGTERM, ""},
        {SIGHUP, ""},
        {SIGKILL, "a program may have been killed while it had the port open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        int ready[2];
        // The job writes one byte to this pipe after its open succeeds, so the signal is sent only
        // once the port is open.
        ASSERT_EQ(::pipe(ready), 0);
        // The job: reads until a read fails, then closes the port; exit 0 only when the stop came
        // through the port procedures as "interrupted".
        const pid_t job = ::fork();
        if (job == 0) {
            ::close(ready[0]);
            // Under root the job drops to kNobody. Exit codes 10 to 13 tell which step of the job
            // failed.
            if (::geteuid() == 0 && ::setuid(kvtest::kNobody) != 0) ::_exit(10);
            // While the StopOnSignals object lives, a caught signal makes the port procedures fail
            // with "interrupted", and stopSignal() reports which signal it was.
            const StopOnSignals stopOnSignals;
            if (CommOpen(1, path, kSettings9600) != 0) ::_exit(11);
            if (::write(ready[1], "x", 1) != 1) ::_exit(12);
            std::string data;
            // 1000 rounds of 10 ms limit the job to about 10 s if no signal arrives.
            for (int i = 0; i < 1000; ++i) {
                waitForInput(1, std::chrono::milliseconds(10));
                if (CommRead(1, data, 16, false) < 0) break;
            }
            const bool interrupted = errorText().find("interrupted") != std::string::npos && stopSignal() == c.signal;
            CommClose(1);
            ::_exit(interrupted ? 0 : 13);
        }
        ASSERT_GT(job, 0);
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the job could not open the port";
        ::close(ready[0]);
        ::kill(job, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(job, &status, 0), job);
        // SIGKILL cannot be caught, so the job ends signalled. For the other signals it must exit
        // with code 0.
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }

        const std::string expected = c.nextOpen;
        // The next open runs as an ordinary user and returns 0 when it behaves as expected: 1
        // means an unexpected failure, 2 means EBUSY without the expected text or some other
        // result.
        EXPECT_EQ(kvtest::runAsOrdinaryUser([&] {
                      const std::int32_t result = CommOpen(1, path, kSettings9600);
                      CommClose(1);
                      if (expected.empty()) return result == 0 ? 0 : 1;
                      return result == EBUSY && errorText().find(expected) != std::string::npos ? 0 : 2;
                  }),
                  0);
        // Clears what the killed job left, as unplugging would.
        ::ioctl(m_pty.slave(), TIOCNXCL);
    }
}

TEST_F(SerialOpen, PortNumbersBelowOneAreNoDeviceAndNoRelativePath) {
    // A file of that name in the current folder must not be opened instead.
    const std::string cwd = std::filesystem::current_path();
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("COM0"), "");
    std::filesystem::current_path(folder.path());
    for (const char* device : {"COM0", "COM-1", "COM-32768"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(CommOpen(1, device, kSettings9600), ENODEV);
        EXPECT_EQ(errorText(), std::string("Error (19): CommOpen (CreateFile) - No such device: ") + device);
    }
    std::filesystem::current_path(cwd);
}

TEST_F(SerialOpen, AFileThatIsNoTerminalFailsAfterTheOpenAndStaysOpen) {
    kvtest::ScratchFolder folder;
    const std::string path = folder.path("plain-file");
    kvtest::writeText(path, "");

    // A plain file opens, but the first terminal step, PurgeComm, fails with ENOTTY (25). The slot
    // stays marked open, so the next open gives -1, and closing it returns 0.
    EXPECT_EQ(CommOpen(1, path, kSettings9600), ENOTTY);
    EXPECT_EQ(errorText(), "Error (25): CommOpen (PurgeComm) - Inappropriate ioctl for device");
    EXPECT_EQ(CommOpen(1, path, kSettings9600), -1) << "the slot stays marked open";
    // Only a terminal without modem lines may ignore ENOTTY when switching lines.
    EXPECT_EQ(CommSetLine(1, LINE_DTR, true), ENOTTY);
    EXPECT_EQ(errorText(), "Error (25): CommSetLine (EscapeCommFunction) - Inappropriate ioctl for device");
    EXPECT_EQ(CommClose(1), 0);
}

using modCOMM::detail::LineSettings;
using modCOMM::detail::Parity;
using modCOMM::detail::StopBits;

TEST(ModeString, GoodTextsSetWhatTheyName) {
    struct Case {
        const char* settings;
        std::uint32_t baud;
        int byteSize;
        Parity parity;
        StopBits stopBits;
    };
    // readModeString changes only the fields the text names and returns nullopt on success. Keys
    // and letter values match in any case, and spaces and tabs may surround the '='. The last
    // repeated key wins, so "baud=9600 baud=57600" gives 57600. Keys such as to, xon, dtr or rts
    // are accepted without changing these fields, and xonChar always stays at 0x11.
    const Case cases[] = {
        {"baud=9600 parity=N data=8 stop=1", 9600, 8, Parity::None, StopBits::One},
        {"stop=2 data=7 parity=E baud=19200", 19200, 7, Parity::Even, StopBits::Two},
        {"BAUD=115200 PARITY=o DATA=8 STOP=1", 115200, 8, Parity::Odd, StopBits::One},
        {"  baud = 4800\tparity=m  data=6 stop=1  ", 4800, 6, Parity::Mark, StopBits::One},
        {"baud=1200 parity=s data=5 stop=1.5", 1200, 5, Parity::Space, StopBits::OneAndHalf},
        {"baud=31250 to=off xon=off dtr=on rts=hs odsr=off octs=off idsr=off", 31250, 6, Parity::Odd, StopBits::Two},
        {"parity=n", 300, 6, Parity::None, StopBits::Two},
        {"baud=9600 baud=57600", 57600, 6, Parity::Odd, StopBits::Two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Only what the text names changes; the rest comes from the port's state.
        LineSettings settings;
        settings.baudRate = 300;
        settings.byteSize = 6;
        settings.parity = Parity::Odd;
        settings.stopBits = StopBits::Two;
        settings.xonChar = 0x11;
        EXPECT_EQ(modCOMM::detail::readModeString(c.settings, settings), std::nullopt);
        EXPECT_EQ(settings.baudRate, c.baud);
        EXPECT_EQ(settings.byteSize, c.byteSize);
        EXPECT_EQ(settings.parity, c.parity);
        EXPECT_EQ(settings.stopBits, c.stopBits);
        EXPECT_EQ(settings.xonChar, 0x11);
    }
}

TEST(ModeString, AFaultChangesNothing) {
    LineSettings settings;
    settings.baudRate = 300;
    // On a complaint nothing changes: the valid baud=9600 that comes before the bad parity is not
    // applied, and the rate stays at 300.
    EXPECT_NE(modCOMM::detail::readModeString("baud=9600 parity=X", settings), std::nullopt);
    EXPECT_EQ(settings.baudRate, 300u);
}

// What the terminal holds of the frame: a pseudo-terminal keeps the rate and the stop bits (it
// forces 8 data bits without parity).
struct Frame {
    std::uint32_t baud;
    bool twoStopBits;
};

// Reads the stop-bit flag from the terminal settings and the rate from getCustomSpeed, both taken
// from the device side of the pseudo-terminal.
Frame frameOf(int fd) {
    termios tio{};
    ::tcgetattr(fd, &tio);
    std::uint32_t baud = 0;
    modCOMM::detail::getCustomSpeed(fd, baud);
    return {baud, (tio.c_cflag & CSTOPB) != 0};
}

TEST_F(SerialOpen, SettingsReachTheTerminal) {
    struct Case {
        const char* settings;
        Frame frame;
    };
    // Includes the non-standard rates 250000 and 31250. Each rate and its stop bits must reach the
    // terminal exactly.
    const Case cases[] = {
        {"baud=9600 parity=N data=8 stop=1", {9600, false}},
        {"stop=2 data=7 parity=E baud=19200", {19200, true}},
        {"baud=115200 parity=N data=8 stop=1", {115200, false}},
        {"baud=250000 parity=N data=8 stop=1", {250000, false}},
        {"baud=31250 parity=N data=8 stop=2", {31250, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_EQ(CommOpen(1, m_pty.path(), c.settings), 0) << errorText();
        const Frame frame = frameOf(m_pty.slave());
        EXPECT_EQ(frame.baud, c.frame.baud);
        EXPECT_EQ(frame.twoStopBits, c.frame.twoStopBits);
        ASSERT_EQ(CommClose(1), 0);
    }
}

TEST_F(SerialOpen, TheLineRunsRawWithoutFlowControl) {
    ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
    termios tio{};
    ASSERT_EQ(::tcgetattr(m_pty.slave(), &tio), 0);
    // The line must be raw: no canonical mode, echo, signals or extended processing; no software
    // or hardware flow control; no input translation; no output processing. CLOCAL and CREAD are
    // set. VMIN and VTIME are 0, so reads return at once with whatever is waiting. VSTART and
    // VSTOP hold 0x11 and 0x13.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
}

TEST_F(SerialOpen, BadSettingsTextsFailAtBuildCommDCB) {
    struct Case {
        const char* settings;
        const char* complaint;
    };
    // Every bad text fails at the BuildCommDCB step with EINVAL (22) and a complaint. The
    // complaint quotes values in lower case, as in "96oo". A baud value must be a whole number
    // above 0 of at most 9 digits, and a comma does not separate items.
    const Case cases[] = {
        {"", "no \"key=value\" item in settings \"\""},
        {"   ", "no \"key=value\" item"},
        {"baud=", "key \"baud\" has no value"},
        {"baud", "key \"baud\" has no \"=\""},
        {"baud 9600", "key \"baud\" has no \"=\""},
        {"=9600", "unexpected \"=\" at position 1"},
        {"baud=96OO parity=N", "baud rate \"96oo\" is not a whole number"},
        {"baud=0 parity=N", "baud rate \"0\" is not above 0"},
        {"baud=-9600", "baud rate \"-9600\" is not a whole number"},
        {"baud=1234567890", "baud rate \"1234567890\" is not a whole number of at most 9 digits"},
        {"baud=9600,parity=N", "baud rate \"9600,parity=n\" is not a whole number"},
        {"baud=9600 parity=X data=8 stop=1", "parity \"x\" is not one of N, E, O, M, S"},
        {"baud=9600 parity=none", "parity \"none\" is not one of"},
        {"baud=9600 data=9", "data bits \"9\" are not one of 5, 6, 7, 8"},
        {"baud=9600 data=4", "data bits \"4\" are not one of 5, 6, 7, 8"},
        {"baud=9600 stop=3", "stop bits \"3\" are not one of 1, 1.5, 2"},
        {"baud=9600 speed=9600", "unknown key \"speed\""},
        {"baud=9600 xon=maybe", "\"xon=maybe\": the value is not on or off"},
        {"baud=9600 rts=sometimes", "\"rts=sometimes\": the value is not on, off, hs or tg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(CommOpen(1, m_pty.path(), c.settings), EINVAL);
        const std::string text = errorText();
        EXPECT_EQ(text.rfind("Error (22): CommOpen (BuildCommDCB) - Invalid argument: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.complaint), std::string::npos) << text;
        // The parse fails only after the device was opened, so the slot stays open: a new open
        // gives -1 and the slot must be closed before the next case.
        EXPECT_EQ(CommOpen(1, m_pty.path(), kSettings9600), -1) << "a failure after the open leaves the slot open";
        ASSERT_EQ(CommClose(1), 0);
    }
}

TEST_F(SerialOpen, CommSetStartsFromTheCurrentState) {
    ASSERT_EQ(CommOpen(1, m_pty.path(), "baud=9600 parity=N data=8 stop=2"), 0) << errorText();
    // CommSet starts from the port's current state, so changing the baud rate keeps the two stop
    // bits set at open.
    ASSERT_EQ(CommSet(1, "baud=57600"), 0) << errorText();
    const Frame frame = frameOf(m_pty.slave());
    EXPECT_EQ(frame.baud, 57600u);
    EXPECT_TRUE(frame.twoStopBits) << "the stop bits stay as they were";

    // A bad text in CommSet fails at BuildCommDCB and leaves the rate at 57600.
    EXPECT_EQ(CommSet(1, "baud=9600 parity=Q"), EINVAL);
    EXPECT_EQ(errorText().rfind("Error (22): CommSet (BuildCommDCB) - Invalid argument: parity \"q\"", 0), 0u)
        << errorText();
    EXPECT_EQ(frameOf(m_pty.slave()).baud, 57600u) << "a bad text changes nothing";
}

}  // namespace
