// SPDX-License-Identifier: MIT
// kvdrive's parts below the command line: the port listing, the reports.

#include "tools/kvdrive/Gang.h"
#include "tools/kvdrive/Job.h"
#include "tools/kvdrive/Ports.h"

#include "base/UniqueFd.h"
#include "base/testsupport/PtyPair.h"
#include "base/testsupport/HexImage.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/engine/modHexConv.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include "base/Text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace kvdrive;

// Tests kvdrive's library functions directly, without running the program: port listing and access
// checks, the status, JSON and summary reports, the length-prefixed record a job child sends back,
// runGang's cleanup when output throws, and image snapshots shared by jobs. decodeRecord is
// expected to turn any cut or malformed record into a record with no result, exit code
// kUnexpected, as expectNoResult checks. This first test shows the listing using the by-id name as
// a port's heading, the node otherwise, and one group hint after the list when a port is refused.
TEST(PortListing, ShowsWhatAUserNeedsToPickAPort) {
    PortRecord usb;
    usb.node = "/dev/ttyUSB0";
    usb.byId = "/dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0";
    usb.vendor = 0x0403;
    usb.product = 0x6001;
    usb.serial = "A1B2";
    usb.description = "USB Serial";
    usb.mayOpen = true;
    PortRecord plain;
    plain.node = "/dev/ttyS0";
    plain.description = "ttyS0";
    plain.refusal = "Permission denied";
    plain.group = "dialout";
    // A refused port shows its refusal in parentheses and has no usb or serial lines, its fields
    // being empty; two refused ports still give a single hint, naming the group.
    const std::pair<std::vector<PortRecord>, std::string> cases[] = {
        {{}, "No serial ports found. Plug in the adapter, or give a pseudo-terminal's path to --device.\n"},
        {{usb},
         "/dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0\n"
         "  device:  /dev/ttyUSB0\n"
         "  usb:     0403:6001\n"
         "  serial:  A1B2\n"
         "  product: USB Serial\n"
         "  access:  yes\n"},
        {{usb, plain, plain},
         "/dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0\n"
         "  device:  /dev/ttyUSB0\n"
         "  usb:     0403:6001\n"
         "  serial:  A1B2\n"
         "  product: USB Serial\n"
         "  access:  yes\n"
         "/dev/ttyS0\n  device:  /dev/ttyS0\n  product: ttyS0\n  access:  no (Permission denied)\n"
         "/dev/ttyS0\n  device:  /dev/ttyS0\n  product: ttyS0\n  access:  no (Permission denied)\n"
         "hint: to open a port marked \"no\", join its group (sudo usermod -aG dialout $USER) and log in again\n"},
    };
    for (const auto& [records, text] : cases) EXPECT_EQ(formatPorts(records), text);
}

TEST(PortListing, AccessAndByIdNameOfAPseudoTerminal) {
    // A real pseudo-terminal, whose slave node from ptsname gives describeAccess an existing port
    // to check.
    const kv::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master);
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    PortRecord record;
    record.node = ::ptsname(master.get());
    describeAccess(record);
    EXPECT_TRUE(record.mayOpen) << record.refusal;
    EXPECT_EQ(record.byId, "") << "a pseudo-terminal has no by-id name";

    kvtest::ScratchFolder byId;
    ASSERT_EQ(::symlink(record.node.c_str(), byId.path("usb-Test_Port-if00").c_str()), 0);
    EXPECT_EQ(byIdNameOf(record.node, byId.path()), byId.path("usb-Test_Port-if00"));
    EXPECT_EQ(byIdNameOf("/dev/null", byId.path()), "");

    PortRecord missing;
    missing.node = "/nonexistent/ttyUSB7";
    describeAccess(missing);
    EXPECT_FALSE(missing.mayOpen);
    // The refusal is the system's error text for a node that does not exist.
    EXPECT_EQ(missing.refusal, "No such file or directory");
}

TEST(GangReport, StatusLinesJsonAndSummary) {
    // The inner braces are the job's result in the order exit code, device type, bytes, seconds,
    // message, reason, as the expectations below show; the last field is a label.
    PortResult good{"/dev/pts/3", "", {kSucceeded, "ATMega16", 16896, 7.94, "", ""}, {}, ""};
    PortResult bad{"/dev/pts/14",
                   "/dev/serial/by-id/x",
                   {kTransferFailed, "ATMega8", 0, 2.1, "Error at address 300", "block-refused"},
                   {},
                   ""};
    // The message holds a double quote, ESC, a backslash, a valid three-byte UTF-8 sequence and a
    // lone 0xFF byte.
    PortResult odd{"/dev/pts/5",
                   "",
                   {kLoginFailed, "", 0, 5.0, "output was \"a\x1b[2J\\\xe2\x82\xac\xff", "login-wrong-answer"},
                   {},
                   ""};
    PortResult labelled{"/dev/pts/6", "", {kSucceeded, "ATMega16", 1, 1.0, "", ""}, {}, "slot 2\x1b[2J"};
    // Seconds are rounded to one decimal in the status line: 7.94 shows as 7.9.
    EXPECT_EQ(statusLine(good), "/dev/pts/3: ok, ATMega16, 16896 bytes in 7.9s");
    EXPECT_EQ(statusLine(bad), "/dev/pts/14: failed (6): Error at address 300");
    EXPECT_EQ(statusLine(odd), "/dev/pts/5: failed (4): output was \"a\\x1B[2J\\\xe2\x82\xac\\xFF")
        << "device bytes reach the terminal escaped";
    // A label goes first, escaped like device text, with the port in parentheses after it.
    EXPECT_EQ(statusLine(labelled), "slot 2\\x1B[2J (/dev/pts/6): ok, ATMega16, 1 bytes in 1.0s");
    // JSON keeps three decimals for seconds, and all keys are always present, empty or not.
    EXPECT_EQ(jsonLine(good),
              "{\"port\":\"/dev/pts/3\",\"label\":\"\",\"by_id\":\"\",\"device_type\":\"ATMega16\",\"bytes\":16896,"
              "\"seconds\":7.940,\"result\":\"ok\",\"exit_code\":0,\"reason\":\"\",\"message\":\"\"}");
    // UTF-8 stays text; control bytes are \u escapes, a byte that is no UTF-8 the text \xFF.
    EXPECT_EQ(
        jsonLine(odd),
        "{\"port\":\"/dev/pts/5\",\"label\":\"\",\"by_id\":\"\",\"device_type\":\"\",\"bytes\":0,\"seconds\":5.000,"
        "\"result\":\"failed\",\"exit_code\":4,\"reason\":\"login-wrong-answer\","
        "\"message\":\"output was \\\"a\\u001b[2J\\\\\xe2\x82\xac\\\\xFF\"}");
    // Columns are padded to fixed widths, numbers right-aligned, with a closing count of
    // successes.
    EXPECT_EQ(summaryTable({good, bad}),
              "port         device       bytes  seconds  result\n"
              "/dev/pts/3   ATMega16     16896      7.9  ok\n"
              "/dev/pts/14  ATMega8          0      2.1  failed (6)\n"
              "1 of 2 succeeded\n");
}

// A record built field by field, for cases the encoder never writes.
std::string recordOf(const std::vector<std::string>& fields) {
    std::string out;
    // Each field becomes its length, a colon and its bytes, with no separator: {"6", "ab"} gives
    // "1:62:ab".
    for (const std::string& field : fields) out += std::to_string(field.size()) + ":" + field;
    return out;
}

void expectNoResult(const JobRecord& record, const std::string& message = "the job ended without a result") {
    EXPECT_EQ(record.job.exitCode, kUnexpected);
    EXPECT_EQ(record.job.message, message);
    EXPECT_EQ(record.job.deviceType, "");
    EXPECT_TRUE(record.lines.empty());
}

TEST(GangRecord, CarriesAnyBytesThereAndBack) {
    // Fields hold NUL, newline and ESC bytes, and a line that itself looks like "3:abc", so only
    // the length prefixes can delimit them.
    const JobRecord sent{
        {kTransferFailed, "ATMega8", 16896, 2.1, std::string("at 12:\0 \n\x1b[2J\0", 14), "crc-mismatch"},
        {"[I] Opening Port", "", std::string("3:abc\0\n", 8), "[E] 1:"}};
    // The decoder also takes the child's exit status, which decides the message when the record is
    // cut.
    const JobRecord got = decodeRecord(encodeRecord(sent), kv::ExitStatus::exited(0));
    EXPECT_EQ(got.job.exitCode, sent.job.exitCode);
    EXPECT_EQ(got.job.deviceType, sent.job.deviceType);
    EXPECT_EQ(got.job.bytes, sent.job.bytes);
    EXPECT_DOUBLE_EQ(got.job.seconds, 2.1);
    EXPECT_EQ(got.job.message, sent.job.message);
    EXPECT_EQ(got.job.reason, sent.job.reason);
    EXPECT_EQ(got.lines, sent.lines);

    // A default record decodes to kSucceeded with no lines, so an empty result is told apart from
    // a cut record.
    const JobRecord empty = decodeRecord(encodeRecord({}), kv::ExitStatus::exited(0));
    EXPECT_EQ(empty.job.exitCode, kSucceeded);
    EXPECT_TRUE(empty.lines.empty());
}

// A child killed while it writes leaves any prefix of its record behind, even one that ends
// between two lines.
TEST(GangRecord, EveryCutOfARecordIsNoResult) {
    const std::string whole = encodeRecord({{kSucceeded, "ATMega16", 100, 1.5, "", ""}, {"[I] one", "[I] two"}});
    // Every proper prefix, the empty one included, must decode to no result.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(whole.substr(0, size));
        expectNoResult(decodeRecord(std::string_view(whole).substr(0, size), kv::ExitStatus::exited(0)));
    }
    // When the child was killed, the message names the signal instead.
    expectNoResult(decodeRecord(whole.substr(0, 20), kv::ExitStatus::signaled(SIGKILL)), "the job ended by signal 9");
}

TEST(GangRecord, MalformedRecordsAreNoResult) {
    // Field order: exit code, device type, bytes, seconds, message, reason, line count, then that
    // many lines.
    const std::vector<std::string> good = {"6", "ATMega8", "300", "2.100", "Error at address 300", "block-refused",
                                           "1", "[E] x"};
    // The unmodified record decodes, so each case below fails only because of its one change.
    ASSERT_EQ(decodeRecord(recordOf(good), kv::ExitStatus::exited(0)).job.message, "Error at address 300");
    auto with = [&](std::size_t index, const std::string& value) {
        std::vector<std::string> fields = good;
        fields[index] = value;
        return recordOf(fields);
    };
    struct Case {
        const char* name;
        std::string record;
    };
    // Covers the syntax and range of each number field, the count of fields and lines, and the
    // length prefix itself.
    const Case cases[] = {
        {"a code that is no number", with(0, "x")},
        {"an empty code", with(0, "")},
        {"a negative code", with(0, "-1")},
        {"a code above 255", with(0, "256")},
        {"a blank before the code", with(0, " 6")},
        {"a blank after the code", with(0, "6 ")},
        {"a byte count with a point", with(2, "1.5")},
        {"a byte count past 64 bits", with(2, "18446744073709551616")},
        {"a byte count with a sign", with(2, "+3")},
        {"seconds that are no number", with(3, "abc")},
        {"negative seconds", with(3, "-1.000")},
        {"infinite seconds", with(3, "inf")},
        {"seconds that are not a number", with(3, "nan")},
        {"seconds with a comma", with(3, "2,100")},
        {"seconds with an exponent", with(3, "1e400")},
        {"more lines announced than sent", with(6, "2")},
        {"fewer lines announced than sent", with(6, "0")},
        {"a line count past 64 bits", with(6, "99999999999999999999")},
        {"no line count", recordOf({"6", "ATMega8", "300", "2.100", "Error", "block-refused"})},
        {"no reason", recordOf({"6", "ATMega8", "300", "2.100", "Error"})},
        {"bytes after the last line", recordOf(good) + "x"},
        {"a length without a colon", "1"},
        {"a length that is no number", "x:6"},
        {"a length with ten digits", "0000000001:6"},
        {"a length past the end", "5:6"},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNoResult(decodeRecord(c.record, kv::ExitStatus::exited(0)));
    }
}

// Every write fails, and the stream throws when it does.
class FailingBuffer : public std::streambuf {
protected:
    // Refusing every character makes the stream set badbit, which the test turns into an
    // exception.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// waitpid(-1, ..., WNOHANG) fails with ECHILD only when the process has no children at all,
// running or exited and unreaped.
bool noChildren() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// The first job fails at once and its report throws while the other is still logging in to a
// device that never answers: that one must be stopped and reaped, not left behind.
TEST(Gang, AReportThatThrowsLeavesNoChildUnreaped) {
    // The check after runGang means something only if no child existed before it.
    ASSERT_TRUE(noChildren());
    kvtest::PtyPair silent;
    // The first device does not exist, so its job fails at once; the second is a pseudo-terminal
    // that never answers.
    const std::vector<std::string> arguments = {"--device",    "/nonexistent/tty", "--device",
                                                silent.path(), "--password",       "3A 91 "};
    const DriveOptions options = parseDriveOptions(arguments);
    FailingBuffer failing;
    std::ostream out(&failing);
    out.exceptions(std::ios::badbit);
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    // The first status line written throws, while the second job is still waiting at login.
    EXPECT_THROW(runGang(options, out, err), std::ios_base::failure);
    EXPECT_TRUE(noChildren());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the job still logging in stops at SIGTERM, well before the grace ends";
}

// A gang reads its images once and hands every board the same snapshots: a file changed or gone
// after the check changes no board.
TEST(GangImages, EveryBoardGetsTheImagesCheckedOnce) {
    kvtest::ScratchFolder folder;
    const std::string firmware = folder.path("firmware.hex");
    // A 256-byte image, as the byte count checked at the end confirms.
    kvtest::writeText(firmware, kvtest::hexImage(256, 0x5A));
    DriveOptions options;
    options.flashFile = firmware;
    options.verify = Verification::No;
    options.finish = Finish::Logout;
    // Recording off, so the job needs no store.
    options.recording = Recording::Off;
    options.password = modHexConv::DeHex("3A 91 5C 07 D2 ");
    std::ostringstream out;
    job::Images images;
    // The images are read and checked here, once, into the snapshot.
    ASSERT_EQ(checkImages(options, out, images), kSucceeded) << out.str();
    ASSERT_TRUE(images.flash);
    // Deleting the file shows that the job below uses only the snapshot.
    std::filesystem::remove(firmware);

    SimulatedDevice sim({"--device", "ATMega16", "--password", "3A 91 5C 07 D2 ", "--no-pace"});
    // Discards all job output, so only the result is checked.
    struct Quiet : JobOutput {
        void info(const std::string&) override {}
        void error(const std::string&) override {}
        void note(const std::string&) override {}
    } quiet;
    const JobResult result = runJob(options, sim.path(), quiet, nullptr, &images);
    EXPECT_EQ(result.exitCode, kSucceeded) << result.message;
    // All 256 bytes reached the board from the snapshot, though the file is gone.
    EXPECT_EQ(result.bytes, 256u);
}

}  // namespace
