// SPDX-License-Identifier: MIT
// The bootsim program itself: its output, its options, its files.

#include "tools/bootsim/MemoryFile.h"
#include "tools/bootsim/tests/PtyClient.h"
#include "tools/bootsim/tests/Wire.h"

#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace bootsim {
namespace {

using namespace test;

// Each test gets its own scratch folder, and every input and output file the program is given is
// placed in it through path().
class ProgramTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_folder.path(name); }
    kvtest::ScratchFolder m_folder;
};

// The first line of a started bootsim: "PTY <path>".
std::string ptyPath(kvtest::ChildProcess& program) {
    // The first line must arrive whole within kReplyTimeout; a partial line counts as a failure
    // but is still parsed.
    bool complete = false;
    const std::string line = program.readLine(kReplyTimeout, complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(line.rfind("PTY /dev/pts/", 0), 0u) << line;
    // Drops the four characters "PTY " to leave the device path; a line too short yields "", which
    // callers reject with ASSERT_FALSE(pty.empty()).
    return line.size() > 4 ? line.substr(4) : "";
}

// True when the program ended by itself within the timeout; it stays for stop() to collect.
bool endsWithin(const kvtest::ChildProcess& program, std::chrono::milliseconds timeout) {
    const auto deadline = TestClock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the exited child waitable, so stop() can still reap it and report its
        // exit code; WNOHANG makes each check return at once.
        if (::waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == program.pid())
            return true;
        // Polls every 10 ms, so a timeout of 0 makes exactly one check, which is how a test asks
        // whether the program is still running.
        if (TestClock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

TEST_F(ProgramTest, HelpListsEveryOption) {
    const kvtest::ProgramRun run = kvtest::runProgram(BOOTSIM_PROGRAM, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Only checks that each option name appears somewhere in the --help output, not how it is
    // described.
    for (const char* option : {"--device",         "--signature",        "--password",
                               "--clock",          "--boot-size",        "--flash-in",
                               "--eeprom-in",      "--flash-out",        "--eeprom-out",
                               "--no-pace",        "--page-ms",          "--link",
                               "--whole-replies",  "--latency-ms",       "--chunk",
                               "--split-reply-ms", "--exit-after-reset", "-v",
                               "--help",           "--refuse-baud",      "--no-ack",
                               "--fail-at",        "--wrong-crc",        "--silent-after",
                               "--vanish-after",   "--ignore-logins",    "--noise",
                               "--noise-on"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// Every mistake in what the user gave ends the program before it serves, with one line on
// standard error and exit code 2.
TEST_F(ProgramTest, BadOptionsAndFilesEndWithAMessageAndExitTwo) {
    // A FIFO gives a path that opens but is not a regular file, for the "not a regular file"
    // message.
    ASSERT_EQ(::mkfifo(path("fifo.hex").c_str(), 0600), 0);
    kvtest::writeText(path("bad.hex"), ":0100000011EE\r\n:0100010022DD\r\n");  // second checksum wrong
    // 16385 bytes, one more than the 16384 the message names as the memory's size.
    kvtest::writeText(path("long.bin"), std::string(16 * 1024 + 1, '\x11'));
    kvtest::writeText(path("huge.bin"), "");
    // One byte over kMaxMemoryFileBytes triggers the "larger than 16 MiB" refusal before any
    // content is read.
    std::filesystem::resize_file(path("huge.bin"), kMaxMemoryFileBytes + 1);  // sparse
    // A plain file at the --link path; the program must refuse to replace it, and the last check
    // confirms its text is unchanged.
    kvtest::writeText(path("plain"), "not a link");
    std::filesystem::create_directory(path("folder"));

    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--device", "ATTiny13"}, "unknown device \"ATTiny13\""},
        {{"--device"}, "--device needs a value"},
        {{"--whole-replies=yes"}, "--whole-replies takes no value"},
        {{"--latency-ms", "soon"}, "--latency-ms wants a number from 0 to 10000"},
        {{"--split-reply-ms", "-3"}, "--split-reply-ms wants a number from 0 to 10000"},
        {{"--chunk", "0", "--latency-ms", "16"}, "--chunk wants a number from 1 to 4096"},
        {{"--chunk", "64"}, "--chunk is the size of an adapter's chunks and needs --latency-ms above 0"},
        {{"--flash-in", path("folder")}, "cannot open " + path("folder") + ": Is a directory"},
        {{"--flash-in", path("missing.hex")}, "cannot open " + path("missing.hex") + ": No such file or directory"},
        {{"--eeprom-in", path("fifo.hex")}, "cannot open " + path("fifo.hex") + ": not a regular file"},
        {{"--flash-in", path("huge.bin")}, "cannot open " + path("huge.bin") + ": larger than 16 MiB"},
        {{"--flash-in", path("bad.hex")}, path("bad.hex") + " line 2: checksum mismatch"},
        {{"--flash-in", path("long.bin")}, "16385 bytes do not fit the memory's 16384"},
        {{"--flash-out", path("nowhere/flash.hex")}, "cannot write " + path("nowhere/flash.hex") + ": no folder"},
        {{"--eeprom-out", path("folder")}, "cannot write " + path("folder") + ": it is a folder"},
        {{"--link", path("plain")}, "--link: " + path("plain") + " exists and is not a symbolic link"},
    };
    for (const auto& [arguments, message] : cases) {
        // The trace shows the first one or two arguments, enough to tell the cases apart.
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        const kvtest::ProgramRun run = kvtest::runProgram(BOOTSIM_PROGRAM, arguments, std::chrono::seconds(20));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("bootsim: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // The only newline must be the last byte, so the message is a single line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        // A refused start writes nothing to standard output, not even the "PTY" line.
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(kvtest::readText(path("plain")), "not a link");
}

// A whole session as the PC would run it against the program in its default, chip-like mode,
// through the link, ending in RES.
TEST_F(ProgramTest, SessionThroughTheLinkWritesTheMemoriesOnReset) {
    std::vector<std::uint8_t> initial(8 * 1024, 0xFF);
    // 8 KiB of 0xFF with the first 0x300 bytes set to i ^ 0x5A; for example i = 0 gives 0x5A.
    for (std::size_t i = 0; i < 0x300; ++i) initial[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    saveMemory(path("in.hex"), initial);

    kvtest::ChildProcess program(BOOTSIM_PROGRAM, {"--device", "ATMega8", "--password", "3A 91 ", "--flash-in",
                                                   path("in.hex"), "--flash-out", path("out.hex"), "--eeprom-out",
                                                   path("eeprom.bin"), "--link", path("com1"), "--exit-after-reset"});
    // The program announces its pseudo-terminal first; the link created by --link must point to
    // that same path.
    const std::string pty = ptyPath(program);
    ASSERT_FALSE(pty.empty());
    EXPECT_EQ(std::filesystem::read_symlink(path("com1")).string(), pty);

    PtyClient pc(path("com1"));
    // The password bytes given to --password, then CR, log in.
    ASSERT_EQ(pc.exchange("\x3A\x91\r"), "a");
    EXPECT_EQ(pc.exchange("RSI\r"), "1E9307a");
    // The loaded image compares equal, including the A5 at 0x0FF (0xFF ^ 0x5A).
    EXPECT_EQ(pc.exchange("DM8\r"), "a");
    const std::string loaded(initial.begin(), initial.begin() + 0x300);
    // Verifying from 0000, the first 0x200 bytes reach the 0x200 block boundary and are answered
    // "c"; the remaining 0x100 plus the end mark get "a".
    EXPECT_EQ(pc.exchange("VER0000\r" + escaped(loaded.substr(0, 0x200))), "c");
    EXPECT_EQ(pc.exchange(escaped(loaded.substr(0x200)) + kEndMark), "a");

    const std::string flash = pattern(0x40, 0x100);
    EXPECT_EQ(pc.exchange("PRO0100\r" + escaped(flash) + kEndMark), "a");
    // 0x20 EEPROM bytes from 0x1F0: the first 16 reach 0x200 and get "c", the other 16 fall past
    // the end and fail at 0200.
    const std::string eeprom = pattern(0x20, 0x1F0);
    EXPECT_EQ(pc.exchange("DEM8\r"), "a");
    EXPECT_EQ(pc.exchange("PRO01F0\r" + escaped(eeprom.substr(0, 16))), "c");
    EXPECT_EQ(pc.exchange(escaped(eeprom.substr(16)) + kEndMark), "0200f");  // the EEPROM ends at 1FF
    pc.send("RES\r");
    // With --exit-after-reset, RES must end the program on its own, and it must exit with code 0.
    EXPECT_TRUE(endsWithin(program, kReplyTimeout));
    EXPECT_EQ(program.stop(), 0);

    std::vector<std::uint8_t> expectedFlash = initial;
    // The written flash is the loaded image with the 0x40 new bytes at 0x100 and the rest
    // unchanged.
    std::copy(flash.begin(), flash.end(), expectedFlash.begin() + 0x100);
    std::vector<std::uint8_t> writtenFlash(8 * 1024, 0);
    loadMemory(path("out.hex"), writtenFlash);
    EXPECT_EQ(writtenFlash, expectedFlash);
    std::string expectedEeprom(512, '\xFF');
    // Only the 16 bytes that fit before the failure at 0x200 are stored; the EEPROM file holds all
    // 512 bytes.
    expectedEeprom.replace(0x1F0, 16, eeprom.substr(0, 16));
    EXPECT_EQ(kvtest::readText(path("eeprom.bin")), expectedEeprom);
    // symlink_status checks the link itself, so it must be gone even though its target no longer
    // exists.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("com1"))));
}

TEST_F(ProgramTest, StopSignalWritesTheMemories) {
    // With no --flash-in the flash starts as 0xFF, so the file shows exactly the two written
    // bytes.
    kvtest::ChildProcess program(BOOTSIM_PROGRAM, {"--no-pace", "--flash-out", path("flash.bin")});
    const std::string pty = ptyPath(program);
    ASSERT_FALSE(pty.empty());
    {
        PtyClient pc(pty);
        ASSERT_EQ(pc.exchange("\r"), "a");
        EXPECT_EQ(pc.exchange("DM8\r"), "a");
        EXPECT_EQ(pc.exchange("PRO0000\r\x12\x34" + kEndMark), "a");
        // The program must still be running before the signal, so the memories are written by the
        // signal, not by an exit of its own.
        EXPECT_FALSE(endsWithin(program, 0ms));
        EXPECT_EQ(program.stop(), 0);  // SIGTERM
    }
    std::string expected(16 * 1024, '\xFF');
    expected[0] = '\x12';
    expected[1] = '\x34';
    EXPECT_EQ(kvtest::readText(path("flash.bin")), expected);
}

}  // namespace
}  // namespace bootsim
