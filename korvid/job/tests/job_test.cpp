// SPDX-License-Identifier: MIT
// The job's own parts: the device table, the images as a job reads them, the fit check, and a
// whole job against the simulated device while its image file changes under it.

#include "korvid/job/Job.h"

#include "base/Text.h"
#include "base/testsupport/HexImage.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/engine/clsKorvid.h"
#include "korvid/engine/modHexConv.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The password in the text form the simulator's --password option takes; DeHex turns it into the
// bytes the request carries.
const std::string kPassword = "3A 91 5C 07 D2 ";

using kvtest::hexImage;

// The parts a job knows, written down apart from the engine's table: a part added there without
// a row here fails the first test.
struct KnownPart {
    const char* name;
    std::int32_t signature;
    std::uint32_t flashBytes;
    std::uint32_t eepromBytes;
};
// The order must match the name list knownDeviceNames() is expected to return below.
const KnownPart kParts[] = {
    {"ATMega8", 0x1E9307, 8192, 512},
    {"ATMega16", 0x1E9403, 16384, 512},
    {"ATMega162", 0x1E9404, 16384, 512},
    {"ATMega323", 0x1E9501, 32768, 1024},
};

TEST(DeviceTable, EveryPartIsFoundBySignatureAndByNameInAnyCase) {
    // Fails when the engine's table gains or loses a part without a matching row here.
    ASSERT_EQ(engine::knownDevices().size(), std::size(kParts)) << "a part without a test row";
    for (const KnownPart& part : kParts) {
        SCOPED_TRACE(part.name);
        const engine::Device* bySignature = engine::deviceBySignature(part.signature);
        ASSERT_NE(bySignature, nullptr);
        EXPECT_EQ(bySignature->name, part.name);
        EXPECT_EQ(bySignature->flashBytes, part.flashBytes);
        EXPECT_EQ(bySignature->eepromBytes, part.eepromBytes);
        std::string shouted = part.name;
        // The cast to unsigned char keeps std::toupper defined for every byte value. The
        // upper-cased name must find the same Device pointer, so lookup by name ignores case.
        std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(engine::deviceByName(shouted), bySignature);
    }
    // Signature 0, an unknown name and an empty name all give nullptr, not a part.
    EXPECT_EQ(engine::deviceBySignature(0), nullptr);
    EXPECT_EQ(engine::deviceByName("ATMega999"), nullptr);
    EXPECT_EQ(engine::deviceByName(""), nullptr);
    // Without an argument the names are joined by ", " in table order. The completion test passes
    // " " instead.
    EXPECT_EQ(engine::knownDeviceNames(), "ATMega8, ATMega16, ATMega162, ATMega323");
}

// The shell completions offer the device names the engine knows.
TEST(DeviceTable, TheCompletionsOfferEveryPart) {
    for (const char* program : {"kvdrive", "bootsim"}) {
        SCOPED_TRACE(program);
        // The completion scripts are read from the source tree, so this checks the shipped files
        // themselves.
        std::ifstream in(std::string(KORVID_SOURCE_DIR) + "/tools/completions/" + program);
        ASSERT_TRUE(in);
        std::stringstream text;
        text << in.rdbuf();
        // The exact compgen word list must appear, with the names separated by single spaces.
        const std::string wanted = "compgen -W '" + engine::knownDeviceNames(" ") + "'";
        EXPECT_NE(text.str().find(wanted), std::string::npos) << "no line with " << wanted;
    }
}

TEST(ImageSnapshot, CountsBlocksEscapesAndTheFilesHash) {
    kvtest::ScratchFolder folder;
    // 1024 data bytes, all A5, as Intel HEX text.
    const std::string a5 = hexImage(1024, 0xA5);
    kvtest::writeText(folder.path("a5.hex"), a5);
    kvtest::writeText(folder.path("empty.hex"), ":00000001FF\r\n");

    const engine::ImageRead read = engine::readImage(folder.path("a5.hex"));
    ASSERT_TRUE(read.image) << read.message;
    EXPECT_EQ(read.image->dataBytes(), 1024u);
    EXPECT_EQ(read.image->shape().reports, 3u) << "two block ends and the end mark's report";
    EXPECT_EQ(read.image->shape().wireBytes, 2048u + 2) << "every A5 goes out as A5 00, then the end mark";
    // fileBytes and the hash describe the file's text, not the decoded data bytes.
    EXPECT_EQ(read.image->fileBytes, a5.size());
    EXPECT_EQ(read.image->sha256, engine::sha256Of(a5));
    // The hash is SHA-256: the empty text's is well known.
    engine::Image nothing;
    nothing.sha256 = engine::sha256Of("");
    EXPECT_EQ(nothing.sha256Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const engine::ImageRead empty = engine::readImage(folder.path("empty.hex"));
    ASSERT_TRUE(empty.image);
    EXPECT_EQ(empty.image->dataBytes(), 0u);
    // An end record alone gives an image with no data and nothing to send.
    EXPECT_EQ(empty.image->shape().wireBytes, 0u);

    struct Refusal {
        const char* name;
        std::string file;
        engine::Reason reason;
        std::string messageStart;
    };
    kvtest::writeText(folder.path("bad.hex"), ":10000000zz\r\n");
    // The folder case checks only the prefix, because the path after it is not pinned down here.
    const Refusal refusals[] = {
        {"missing", folder.path("missing.hex"), engine::Reason::ImageUnreadable,
         "Error opening the input file " + folder.path("missing.hex")},
        {"a folder", folder.path(), engine::Reason::ImageUnreadable, "Error opening the input file "},
        {"bad record", folder.path("bad.hex"), engine::Reason::ImageInvalid,
         "Error in the input file " + folder.path("bad.hex") + ", line 1: "},
    };
    // An empty path is unreadable, and the message ends right after the opening text.
    EXPECT_EQ(engine::readImage("").reason, engine::Reason::ImageUnreadable);
    EXPECT_EQ(engine::readImage("").message, "Error opening the input file ");
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The flash file is always the good one. The reason, the message and refusedFile must all
        // point to the EEPROM file that failed.
        const job::Images images = job::readImages(folder.path("a5.hex"), r.file);
        EXPECT_EQ(images.reason, r.reason);
        EXPECT_EQ(images.message.substr(0, r.messageStart.size()), r.messageStart);
        EXPECT_EQ(images.refusedFile, r.file);
    }
}

TEST(FitCheck, AnImageOneByteTooLargeIsRefusedWithTheSizes) {
    kvtest::ScratchFolder folder;
    for (const KnownPart& part : kParts) {
        SCOPED_TRACE(part.name);
        // Dereferenced without a check; the DeviceTable test covers that every part's name is
        // found.
        const engine::Device& device = *engine::deviceByName(part.name);
        const std::string fits = folder.path(std::string(part.name) + "-fits.hex");
        const std::string over = folder.path(std::string(part.name) + "-over.hex");
        const std::string eepFits = folder.path(std::string(part.name) + "-fits.eep");
        const std::string eepOver = folder.path(std::string(part.name) + "-over.eep");
        kvtest::writeText(fits, hexImage(part.flashBytes));
        // One byte more than the part's memory, written from address 0.
        kvtest::writeText(over, hexImage(part.flashBytes + 1));
        kvtest::writeText(eepFits, hexImage(part.eepromBytes));
        kvtest::writeText(eepOver, hexImage(part.eepromBytes + 1));
        const job::Images good = job::readImages(fits, eepFits);
        // An empty flash path: only the EEPROM image is read and checked.
        const job::Images bigEeprom = job::readImages("", eepOver);
        ASSERT_EQ(good.reason, engine::Reason::None) << good.message;
        ASSERT_EQ(bigEeprom.reason, engine::Reason::None) << bigEeprom.message;
        EXPECT_EQ(job::fitProblem(device, good.flash.get(), good.eeprom.get()), "");
        // For ATMega8, for example, the expected text reads needs 513 bytes (up to address 0200),
        // since 512 is 0x200 in four hex digits.
        EXPECT_EQ(job::fitProblem(device, nullptr, bigEeprom.eeprom.get()),
                  "The EEPROM image " + eepOver + " needs " + std::to_string(part.eepromBytes + 1) +
                      " bytes (up to address " + kv::hexDigits(part.eepromBytes, 4) + "), the " + part.name +
                      "'s EEPROM has " + std::to_string(part.eepromBytes));
        const job::Images bigFlash = job::readImages(over, "");
        // Only ATMega323 has 32768 bytes of flash. Its 32769-byte image reaches address 8000,
        // which the reader refuses as above 7FFF before any fit check.
        if (part.flashBytes < 32768) {
            ASSERT_EQ(bigFlash.reason, engine::Reason::None) << bigFlash.message;
            EXPECT_EQ(job::fitProblem(device, bigFlash.flash.get(), good.eeprom.get()),
                      "The flash image " + over + " needs " + std::to_string(part.flashBytes + 1) +
                          " bytes (up to address " + kv::hexDigits(part.flashBytes, 4) + "), the " + part.name +
                          "'s flash has " + std::to_string(part.flashBytes));
        } else {
            // No image reaches past the largest flash: the reader refuses it first.
            EXPECT_EQ(bigFlash.reason, engine::Reason::ImageInvalid);
            EXPECT_NE(bigFlash.message.find("above 7FFF"), std::string::npos) << bigFlash.message;
        }
    }
}

// Rewrites the image file the moment the download has sent its first bytes, as a build that
// finishes during a job would.
class RewritingObserver : public job::JobObserver, public ProgressIndicator {
public:
    RewritingObserver(std::string file, std::string newText) : m_file(std::move(file)), m_newText(std::move(newText)) {}
    void info(const std::string& text) override { lines.push_back("[I] " + text); }
    void error(const std::string& text) override { lines.push_back("[E] " + text); }
    // Returning itself routes the download's progress updates to setProperty below.
    ProgressIndicator* stepProgress() override { return this; }
    // The first "Value" update rewrites the file. The rewritten flag stops every later update from
    // writing again.
    void setProperty(std::string_view name, std::int32_t) override {
        if (name != "Value" || rewritten) return;
        kvtest::writeText(m_file, m_newText);
        rewritten = true;
    }
    std::vector<std::string> lines;
    bool rewritten = false;

private:
    std::string m_file;
    std::string m_newText;
};

// Reads the whole file as raw bytes, with no newline translation.
std::string readBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WholeJob, AnImageRewrittenDuringTheJobIsVerifiedAsItWasWritten) {
    kvtest::ScratchFolder folder;
    const std::string firmware = folder.path("firmware.hex");
    const std::string before = hexImage(2048, 0x11);
    const std::string after = hexImage(2048, 0x22);
    kvtest::writeText(firmware, before);

    // Slow page writes keep the download going long after the file has changed.
    SimulatedDevice sim(
        {"--device", "ATMega16", "--password", kPassword, "--page-ms", "25", "--flash-out", folder.path("flash.bin")});
    job::JobRequest request;
    request.port = job::portAtPath(sim.path());
    request.password = modHexConv::DeHex(kPassword);
    request.flashFile = firmware;
    request.verify = true;
    RewritingObserver observer(firmware, after);
    const job::JobOutcome outcome = job::runJob(request, observer);
    // Without this the test would prove nothing: the rewrite must have happened during the job.
    ASSERT_TRUE(observer.rewritten);
    EXPECT_TRUE(outcome.succeeded()) << outcome.message;
    EXPECT_EQ(outcome.step, job::Step::Finish);
    EXPECT_EQ(outcome.deviceType, "ATMega16");
    EXPECT_EQ(outcome.bytes, 2048u);
    ASSERT_TRUE(outcome.flash);
    // The job's record hashes the bytes it read before writing, not the file's new text.
    EXPECT_EQ(outcome.flash->sha256, engine::sha256Of(before)) << "the record names the bytes written";
    // No line the job reported may be an error.
    for (const std::string& line : observer.lines) EXPECT_NE(line.substr(0, 4), "[E] ") << line;
    ASSERT_EQ(sim.stop(), 0);
    const std::string memory = readBinary(folder.path("flash.bin"));
    ASSERT_GE(memory.size(), 2048u);
    // The device holds the first text's bytes, all 0x11, although the file now holds 0x22.
    EXPECT_EQ(memory.substr(0, 2048), std::string(2048, '\x11'));

    // Read from the file at each step instead, the verify compares the new bytes with the old.
    kvtest::writeText(firmware, before);
    SimulatedDevice again({"--device", "ATMega16", "--password", kPassword, "--no-pace"});
    // Driving the engine directly: Flash and Verify each read the file by path, so the rewrite
    // between them shows up.
    clsKorvid engine;
    std::string device, error;
    ASSERT_TRUE(
        engine.Login(job::portAtPath(again.path()), 115200, 3686400, modHexConv::DeHex(kPassword), device, error))
        << error;
    ASSERT_TRUE(engine.Flash(firmware, "", error)) << error;
    kvtest::writeText(firmware, after);
    // Verify reads the rewritten file, so its bytes differ from the device's and it fails with
    // BlockRefused.
    EXPECT_FALSE(engine.Verify(firmware, "", error));
    EXPECT_EQ(engine.lastReason(), engine::Reason::BlockRefused) << error;
}

// A caller's snapshot (an EEPROM image with a serial number written in) goes to the device and is
// verified as handed over; the file it came from is not read again.
TEST(WholeJob, AHandedSnapshotIsWrittenAndVerifiedInsteadOfTheFile) {
    kvtest::ScratchFolder folder;
    // The snapshot is built in memory only; gone.eep is never created in the folder.
    auto image = std::make_shared<engine::Image>();
    image->file = folder.path("gone.eep");
    // The buffer is filled with FF. lowest and highest bracket the four serial bytes copied in at
    // 0x10.
    image->bytes.assign(0x10001, 0xFF);
    image->lowest = 0x10;
    image->highest = 0x13;
    const std::uint8_t serial[] = {0xE8, 0x03, 0x00, 0x00};
    std::copy(std::begin(serial), std::end(serial), image->bytes.begin() + 0x10);

    SimulatedDevice sim(
        {"--device", "ATMega16", "--password", kPassword, "--no-pace", "--eeprom-out", folder.path("eeprom.bin")});
    job::JobRequest request;
    request.port = job::portAtPath(sim.path());
    request.password = modHexConv::DeHex(kPassword);
    request.eepromFile = image->file;
    // eepromFile only names the image. eepromImage is what the job writes and verifies.
    request.eepromImage = image;
    request.verify = true;
    // A plain JobObserver with no overrides of its own here.
    job::JobObserver quiet;
    const job::JobOutcome outcome = job::runJob(request, quiet);
    EXPECT_TRUE(outcome.succeeded()) << outcome.message;
    // The outcome carries the very shared image handed in, not a new one.
    EXPECT_EQ(outcome.eeprom, request.eepromImage);
    // From lowest to highest inclusive: 0x13 - 0x10 + 1 = 4 bytes.
    EXPECT_EQ(outcome.bytes, 4u);
    ASSERT_EQ(sim.stop(), 0);
    const std::string memory = readBinary(folder.path("eeprom.bin"));
    ASSERT_GE(memory.size(), 0x14u);
    // The four serial bytes land at EEPROM address 0x10, as placed in the snapshot.
    EXPECT_EQ(memory.substr(0x10, 4), std::string("\xE8\x03\x00\x00", 4));
}

}  // namespace
