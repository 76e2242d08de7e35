// SPDX-License-Identifier: MIT
// Every way a job fails, provoked on the simulated device, and what each failure becomes: the
// job's typed reason, kvdrive's exit code and korvid's hint. Nothing here reads a message to
// decide; the rows only check that the reason names the fault that was provoked.

#include "korvid/app/JobHints.h"
#include "korvid/job/Job.h"

#include "base/testsupport/HexImage.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/engine/modHexConv.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using engine::Reason;
using job::Step;

// The password every simulated device in these rows is started with; the job sends it decoded by
// modHexConv::DeHex unless the row asks for a wrong one.
const std::string kPassword = "3A 91 5C 07 D2 ";

using kvtest::hexImage;

// The images a row may name, written once per test.
enum class Image { None, Small, Large, TooLargeForATMega8, Missing, Damaged };

// One provoked fault: the bootsim options that provoke it, the image and mode of the job, and the
// step, reason, exit code, hint and last address the outcome must carry.
struct Row {
    const char* name;
    std::vector<std::string> device;  // bootsim's arguments after the password; empty: no device at all
    // Most rows use the 16-byte image; the block rows need the 1024-byte one so that more than one
    // block is sent.
    Image image = Image::Small;
    // When set, the job only verifies and downloads nothing, so an erased device is compared
    // against the image.
    bool verifyOnly = false;
    // When set, the job sends a password that differs from the device's in its last byte only.
    bool wrongPassword = false;
    Step step;
    // Compared through engine::reasonName, so a mismatch prints two readable names.
    Reason reason;
    int exitCode;
    std::string hint;  // korvid's hint line begins with it; "" for none
    // Checked only when given; for example, the no-ack row on the large image expects the block
    // ending at 0x1FF.
    std::optional<std::int32_t> lastAddress = std::nullopt;
};

// gtest finds this overload by argument lookup and prints a failing row by its name instead of its
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Bytes the device receives before each command, for the silent rows: the password and its CR
// (6), "RSI" CR (4), "SPE0001" CR (8); then "DM8" CR (4), "PRO0000" CR (8) and the small image's
// 16 bytes with the end mark (18).
constexpr int kBeforeRsi = 6;
// 6 for the password, 4 for "RSI" and 8 for "SPE0001": 6 + 4 + 8 = 18, so the device falls silent
// just before "DM8".
constexpr int kBeforeDm8 = 18;
// 18 + 4 for "DM8" + 8 for "PRO0000" + 18 for the image and end mark = 48, so the device falls
// silent just before the CRC exchange.
constexpr int kBeforeCrc = 48;

// Each row runs as its own test named after it; rows that expect "" as hint check that korvid
// prints no hint line at all.
const Row kRows[] = {
    {"PortThatDoesNotExist",
     {},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::PortRefused,
     job::kPortNotOpened,
     "korvid: hint: /nonexistent/korvid-tty does not exist"},
    {"NoAnswerToThePassword",
     {"--no-pace"},
     Image::Small,
     false,
     true,
     Step::Login,
     Reason::LoginNoAnswer,
     job::kLoginFailed,
     "korvid: hint: no answer to the password"},
    // What a board still in its bootloader answers a password it takes for a command.
    {"BoardAnswersF",
     {"--app-text", "f", "--app-period-ms", "250"},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::LoginRefused,
     job::kLoginFailed,
     "korvid: hint: the board answers \"f\""},
    {"ApplicationText",
     {"--app-text", "T=21.5C RH=40%\\r\\n", "--app-period-ms", "100"},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::LoginApplicationText,
     job::kLoginFailed,
     "korvid: hint: the board answers with its application's text"},
    {"AnswerThatIsNotTheBootloaders",
     {"--no-pace", "--noise", "78", "--noise-on", "login"},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::LoginWrongAnswer,
     job::kLoginFailed,
     "korvid: hint: the answer is not the bootloader's"},
    {"NoSignature",
     {"--silent-after", std::to_string(kBeforeRsi)},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::DeviceNoReply,
     job::kLoginFailed,
     "korvid: hint: the device sent no signature"},
    {"UnknownSignature",
     {"--signature", "1E9999"},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::DeviceUnknown,
     job::kLoginFailed,
     "korvid: hint: the device's signature is 1E9999"},
    {"RateRefused",
     {"--refuse-baud"},
     Image::Small,
     false,
     false,
     Step::Login,
     Reason::BaudRefused,
     job::kLoginFailed,
     "korvid: hint: the working rate was not set"},
    {"NoAnswerToTheMemory",
     {"--silent-after", std::to_string(kBeforeDm8)},
     Image::Small,
     false,
     false,
     Step::Download,
     Reason::FlashModeNoReply,
     job::kTransferFailed,
     ""},
    {"MemoryRefused",
     {"--noise", "66", "--noise-on", "DM8"},
     Image::Small,
     false,
     false,
     Step::Download,
     Reason::FlashModeRefused,
     job::kTransferFailed,
     ""},
    {"NoReportAtABlockEnd",
     {"--no-ack", "0"},
     Image::Large,
     false,
     false,
     Step::Download,
     Reason::BlockNoReply,
     job::kTransferFailed,
     "korvid: hint: no reply from the device at block ending 01FF",
     0x1FF},
    {"AddressNotWritten",
     {"--fail-at", "300"},
     Image::Large,
     false,
     false,
     Step::Download,
     Reason::BlockRefused,
     job::kTransferFailed,
     "korvid: hint: the device could not write address 300"},
    // An erased device differs from the image at its first byte: a report of address 0, not silence.
    {"OtherDataOnTheDevice",
     {"--no-pace"},
     Image::Large,
     true,
     false,
     Step::Verify,
     Reason::BlockRefused,
     job::kTransferFailed,
     "korvid: hint: the device holds other data than the image at address 0 (hexadecimal)"},
    {"NoAnswerToTheEndMark",
     {"--no-ack", "0"},
     Image::Small,
     false,
     false,
     Step::Download,
     Reason::EndMarkNoReply,
     job::kTransferFailed,
     "korvid: hint: no reply from the device after the end"},
    {"EndMarkRefused",
     {"--noise", "66", "--noise-on", "end"},
     Image::Small,
     false,
     false,
     Step::Download,
     Reason::EndMarkRefused,
     job::kTransferFailed,
     ""},
    {"NoAnswerToTheCrc",
     {"--silent-after", std::to_string(kBeforeCrc)},
     Image::Small,
     false,
     false,
     Step::Download,
     Reason::CrcNoReply,
     job::kTransferFailed,
     "korvid: hint: no reply from the device after the end"},
    {"CrcDiffers",
     {"--wrong-crc"},
     Image::Small,
     false,
     false,
     Step::Download,
     Reason::CrcMismatch,
     job::kTransferFailed,
     "korvid: hint: bytes were damaged on the line"},
    {"DeviceGoneMidTransfer",
     {"--vanish-after", "600"},
     Image::Large,
     false,
     false,
     Step::Download,
     Reason::LineFailed,
     job::kTransferFailed,
     "korvid: hint: the device went away"},
    {"ImageMissing",
     {"--no-pace"},
     Image::Missing,
     false,
     false,
     Step::Images,
     Reason::ImageUnreadable,
     job::kImageRefused,
     "korvid: hint: the image file cannot be read"},
    {"ImageDamaged",
     {"--no-pace"},
     Image::Damaged,
     false,
     false,
     Step::Images,
     Reason::ImageInvalid,
     job::kImageRefused,
     ""},
    {"ImageTooLargeForTheDevice",
     {"--device", "ATMega8", "--no-pace"},
     Image::TooLargeForATMega8,
     false,
     false,
     Step::Download,
     Reason::ImageTooLarge,
     job::kImageRefused,
     ""},
};

// gtest builds a new fixture object for every row, so each row writes its images into its own
// scratch folder.
class JobFailure : public testing::TestWithParam<Row> {
protected:
    // Maps a row's Image to the path handed to the job, writing the file first where one is
    // needed.
    std::string imageFile(Image image) {
        switch (image) {
            case Image::None:
                // No image: the job gets an empty flash file name.
                return "";
            case Image::Small:
                return write("small.hex", hexImage(16));
            case Image::Large:
                return write("large.hex", hexImage(1024));
            case Image::TooLargeForATMega8:
                // 16 bytes more than 8192, which the ATMega8 row expects the job to refuse at the
                // download step.
                return write("large-m8.hex", hexImage(8192 + 16));
            case Image::Missing:
                // Only a path is returned; nothing is written there, so reading it fails.
                return m_folder.path("missing.hex");
            case Image::Damaged:
                // A record whose data are not hexadecimal digits, so the image is refused as
                // invalid.
                return write("damaged.hex", ":10000000zz\r\n");
        }
        // Reached only for a value outside the enum; without it the function could end without
        // returning.
        return "";
    }

    // Writes the text and returns the full path, which is what the job request takes.
    std::string write(const std::string& name, const std::string& text) {
        kvtest::writeText(m_folder.path(name), text);
        return m_folder.path(name);
    }

    kvtest::ScratchFolder m_folder;
};

TEST_P(JobFailure, BecomesItsReasonExitCodeAndHint) {
    const Row& row = GetParam();
    // Held by pointer so that the no-device row has none; it lives until the test ends, so the
    // port stays open while the job runs.
    std::unique_ptr<SimulatedDevice> sim;
    job::JobRequest request;
    if (row.device.empty()) {
        // A path that cannot exist; the first row's hint names this very path.
        request.port = job::portAtPath("/nonexistent/korvid-tty");
    } else {
        // The password comes first and the row's own options follow it.
        std::vector<std::string> arguments = {"--password", kPassword};
        arguments.insert(arguments.end(), row.device.begin(), row.device.end());
        sim = std::make_unique<SimulatedDevice>(arguments);
        request.port = job::portAtPath(sim->path());
    }
    request.password = modHexConv::DeHex(kPassword);
    job::JobObserver quiet;
    // Overrides the password set above, so only the wrong-password row is refused for it.
    if (row.wrongPassword) request.password = modHexConv::DeHex("3A 91 5C 07 D3 ");
    request.flashFile = imageFile(row.image);
    // Exactly one of download and verify is set for each row.
    request.download = !row.verifyOnly;
    request.verify = row.verifyOnly;

    const job::JobOutcome outcome = job::runJob(request, quiet);
    // The message is streamed only to explain a failure; no check reads it, as the file's heading
    // requires.
    EXPECT_EQ(engine::reasonName(outcome.reason), engine::reasonName(row.reason)) << outcome.message;
    EXPECT_EQ(static_cast<int>(outcome.step), static_cast<int>(row.step)) << outcome.message;
    // Every failure must still carry some message for the user.
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_EQ(job::exitCodeOf(outcome), row.exitCode);
    if (row.lastAddress) {
        EXPECT_EQ(outcome.lastAddress, row.lastAddress);
    }
    // Called with a stored password, so hints that add a note for a missing one do not apply here.
    const std::optional<std::string> hint = hints::afterError(outcome, true);
    if (row.hint.empty()) {
        // gtest evaluates the streamed text only when the check fails, that is, when a hint
        // exists, so dereferencing it is fine.
        EXPECT_FALSE(hint) << *hint;
    } else {
        ASSERT_TRUE(hint) << outcome.message;
        // Only the beginning is compared, because each row gives just the start of the hint line.
        EXPECT_EQ(hint->substr(0, row.hint.size()), row.hint);
    }
}

// The rows' names become the test names; gtest requires them to be unique and made of letters,
// digits and underscores, as all these are.
INSTANTIATE_TEST_SUITE_P(Faults, JobFailure, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A run with no download and no image: it must succeed, map to kSucceeded and give no hint.
TEST(JobSuccess, HasNoReasonAndExitsZero) {
    SimulatedDevice sim({"--password", kPassword, "--no-pace"});
    job::JobRequest request;
    request.port = job::portAtPath(sim.path());
    request.password = modHexConv::DeHex(kPassword);
    request.download = false;
    job::JobObserver quiet;
    const job::JobOutcome outcome = job::runJob(request, quiet);
    EXPECT_TRUE(outcome.succeeded()) << outcome.message;
    EXPECT_EQ(job::exitCodeOf(outcome), job::kSucceeded);
    EXPECT_FALSE(hints::afterError(outcome, true));
}

}  // namespace
