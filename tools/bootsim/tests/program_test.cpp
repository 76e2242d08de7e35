// The bootsim program itself: its output, its options, its files.

#include "tools/bootsim/MemoryFile.h"
#include "base/UniqueFd.h"
#include "tools/bootsim/tests/PtyClient.h"
#include "tools/bootsim/tests/Wire.h"
#include "tools/bootsim/tests/ScratchFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

extern char** environ;

namespace bootsim {
namespace {

using namespace test;

// A running bootsim with its standard output and error on pipes; killed if still running at
// the end of the test.
class Program {
public:
    explicit Program(const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        m_stdout.reset(out[0]);
        m_stderr.reset(err[0]);
        UniqueFd outWrite(out[1]);
        UniqueFd errWrite(err[1]);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
        ::posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
        std::vector<std::string> all{BOOTSIM_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, BOOTSIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << BOOTSIM_PROGRAM;
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::string readLine() {
        std::string line;
        char c;
        while (waitReadable(m_stdout.get()) && ::read(m_stdout.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }

    // The exit code, or nullopt when it has not ended within the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = kReplyTimeout) {
        const auto deadline = TestClock::now() + timeout;
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (TestClock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return m_status;
    }

    void signal(int number) { ::kill(m_pid, number); }

    std::string allOutput() { return drain(m_stdout.get()); }
    std::string allErrors() { return drain(m_stderr.get()); }

private:
    static bool waitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kReplyTimeout).count())) > 0;
    }
    static std::string drain(int fd) {
        std::string out;
        char buffer[4096];
        ssize_t count;
        while (waitReadable(fd) && (count = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(count));
        return out;
    }

    pid_t m_pid = -1;
    std::optional<int> m_status;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

using ProgramTest = test::ScratchFolderTest;

TEST_F(ProgramTest, HelpListsEveryOption) {
    Program program({"--help"});
    EXPECT_EQ(program.wait(), 0);
    const std::string help = program.allOutput();
    for (const char* option : {"--device", "--signature", "--password", "--clock", "--boot-size", "--flash-in",
                               "--eeprom-in", "--flash-out", "--eeprom-out", "--no-pace", "--page-ms", "--link",
                               "--exit-after-reset", "-v", "--help", "--refuse-baud", "--no-ack", "--fail-at",
                               "--wrong-crc", "--silent-after", "--vanish-after", "--ignore-logins", "--noise",
                               "--noise-on"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST_F(ProgramTest, BadCommandLineAndBadInputFile) {
    Program bad({"--bogus"});
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_NE(bad.allErrors().find("unknown option \"--bogus\""), std::string::npos);
    EXPECT_EQ(bad.allOutput(), "");

    Program missing({"--flash-in", path("missing.hex")});
    EXPECT_EQ(missing.wait(), 2);
    EXPECT_NE(missing.allErrors().find("cannot open " + path("missing.hex")), std::string::npos);
}

// A whole session as the PC would run it against the program, through the link, ending in RES.
TEST_F(ProgramTest, SessionThroughTheLinkWritesTheMemoriesOnReset) {
    std::vector<std::uint8_t> initial(8 * 1024, 0xFF);
    for (std::size_t i = 0; i < 0x300; ++i) initial[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    saveMemory(path("in.hex"), initial);

    Program program({"--device", "ATMega8", "--password", "3A 91 ", "--no-pace", "--flash-in", path("in.hex"),
                     "--flash-out", path("out.hex"), "--eeprom-out", path("eeprom.bin"), "--link", path("com1"),
                     "--exit-after-reset"});
    const std::string first = program.readLine();
    ASSERT_EQ(first.rfind("PTY /dev/pts/", 0), 0u) << first;
    EXPECT_EQ(std::filesystem::read_symlink(path("com1")).string(), first.substr(4));

    PtyClient pc(path("com1"));
    ASSERT_EQ(pc.exchange("\x3A\x91\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9307a");
    // The loaded image compares equal, including the A5 at 0x0FF (0xFF ^ 0x5A).
    EXPECT_EQ(pc.exchange("DM8\r"), "a");
    const std::string loaded(initial.begin(), initial.begin() + 0x300);
    EXPECT_EQ(pc.exchange("VER0000\r" + escaped(loaded.substr(0, 0x200))), "c");
    EXPECT_EQ(pc.exchange(escaped(loaded.substr(0x200)) + kEndMark), "a");

    const std::string flash = pattern(0x40, 0x100);
    EXPECT_EQ(pc.exchange("PRO0100\r" + escaped(flash) + kEndMark), "a");
    const std::string eeprom = pattern(0x20, 0x1F0);
    EXPECT_EQ(pc.exchange("DEM8\r"), "a");
    EXPECT_EQ(pc.exchange("PRO01F0\r" + escaped(eeprom.substr(0, 16))), "c");
    EXPECT_EQ(pc.exchange(escaped(eeprom.substr(16)) + kEndMark), "0200f");  // the EEPROM ends at 1FF
    pc.send("RES\r");
    EXPECT_EQ(program.wait(), 0);

    std::vector<std::uint8_t> expectedFlash = initial;
    std::copy(flash.begin(), flash.end(), expectedFlash.begin() + 0x100);
    std::vector<std::uint8_t> writtenFlash(8 * 1024, 0);
    loadMemory(path("out.hex"), writtenFlash);
    EXPECT_EQ(writtenFlash, expectedFlash);
    std::string expectedEeprom(512, '\xFF');
    expectedEeprom.replace(0x1F0, 16, eeprom.substr(0, 16));
    EXPECT_EQ(read(path("eeprom.bin")), expectedEeprom);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("com1"))));
}

TEST_F(ProgramTest, StopSignalWritesTheMemories) {
    Program program({"--no-pace", "--flash-out", path("flash.bin")});
    const std::string first = program.readLine();
    ASSERT_EQ(first.rfind("PTY /dev/pts/", 0), 0u) << first;
    {
        PtyClient pc(first.substr(4));
        ASSERT_EQ(pc.exchange("\r"), "a");
        EXPECT_EQ(pc.exchange("DM8\r"), "a");
        EXPECT_EQ(pc.exchange("PRO0000\r\x12\x34" + kEndMark), "a");
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(), 0);
    }
    std::string expected(16 * 1024, '\xFF');
    expected[0] = '\x12';
    expected[1] = '\x34';
    EXPECT_EQ(read(path("flash.bin")), expected);
}

}  // namespace
}  // namespace bootsim
