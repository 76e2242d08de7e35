// SPDX-License-Identifier: MIT
// Every kind of image file a job refuses, in the formats each program reads: its own message,
// reason and recognised format, all before the port opens. The port named is one that does not
// exist, so a job that got as far as opening it would fail for that instead.

#include "korvid/job/Job.h"

#include "base/testsupport/ScratchFolder.h"
#include "korvid/elf/tests/ElfPatch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using elf::Format;
using engine::Reason;
using job::ImageFormats;

// The fixture folder comes from a build-time macro. kApp is the base that every patched() row
// edits, and the ElfForKorvid row hands it in unchanged.
const std::string kApp = std::string(KORVID_ELF_FIXTURES) + "/app_m16.elf";
// Only the ElfImages test uses this fixture. It expects the fixture to yield the .fuse, .lock and
// .signature note and no EEPROM data.
const std::string kFuses = std::string(KORVID_ELF_FIXTURES) + "/fuses_m16.elf";

// Collects every line the job reports, so the refusal test can require exactly one error line and
// no info line at all.
class Lines : public job::JobObserver {
public:
    void info(const std::string& text) override { infos.push_back(text); }
    void error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> infos;
    std::vector<std::string> errors;
};

// Picks which request field gets the row's file. Flash sets only flashFile, Eeprom sets only
// eepromFile, and Both passes both checks in the test body, so one path is given as both images.
enum class Role { Flash, Eeprom, Both };

// One parameterised case: how the file is made, which formats the job accepts, and the reason,
// recognised format and message text the job must report.
struct Row {
    const char* name;
    ImageFormats formats;
    Role role;
    // The returned path must be the one the job reports as imageFile, because the test compares
    // the two.
    std::function<std::string(const kvtest::ScratchFolder&)> file;  // writes the file, returns its path
    Reason reason;
    Format format;
    std::string message;  // after "Error in the input file F" or "Error opening the input file F"
    bool exact = true;    // false: the message starts with it (libelf's own words follow)
};

// Each call loads a fresh copy of kApp, applies `change`, and writes the result into the scratch
// folder under `name`. Every row therefore starts from the unmodified fixture, not from another
// row's edits.
std::function<std::string(const kvtest::ScratchFolder&)> patched(const char* name,
                                                                 std::function<void(kvtest::ElfPatch&)> change) {
    return [name, change](const kvtest::ScratchFolder& folder) {
        kvtest::ElfPatch patch(kApp);
        change(patch);
        return patch.write(folder, name);
    };
}

// Writes `content` byte for byte at folder.path(name) and returns that same path. It serves the
// non-ELF inputs and the oversized ELF, whose bytes are built when kRows is initialised.
std::function<std::string(const kvtest::ScratchFolder&)> text(const char* name, std::string content) {
    return [name, content](const kvtest::ScratchFolder& folder) {
        kvtest::writeText(folder.path(name), content);
        return folder.path(name);
    };
}

// Byte offset of the physical address field in a 32-bit program header. segment() writes a new
// load address there to move, overlap or push out a segment.
constexpr auto kPaddr = offsetof(Elf32_Phdr, p_paddr);
// Shared by the kvdrive row and the korvid row, which both expect the same "holds Motorola
// S-records" tail.
const std::string kSRecords = "S00F000068656C6C6F202020202000003C\nS1130000285F245F2212226A000424290008237C2A\n";
// Built with an explicit length so the embedded zero bytes stay in the string; construction from
// the bare literal would stop at the first zero.
const std::string kRawBinary("\x0C\x94\x2A\x00\x0C\x94\x34\x00\xFF\xFF", 10);

// Rows with IntelHexOrElf expect the ELF reader's own wording. Rows with IntelHex expect either
// the HEX reader's line number (prefix only) or the "no Intel HEX record" tail. ElfLargerThan16MiB
// appends 16u << 20 zero bytes (16 MiB) to the fixture, so the file exceeds 16 MiB and is refused
// as unreadable, with nothing after the opening text.
const Row kRows[] = {
    // An ELF file where both programs' ELF reading refuses it.
    {"ElfForAnotherMachine", ImageFormats::IntelHexOrElf, Role::Both,
     patched("x86.elf", [](auto& p) { p.machine(EM_X86_64); }), Reason::ImageInvalid, Format::ForeignElf,
     ": the ELF file is for machine 62 (x86-64), not for the AVR (83)"},
    {"Elf64Bit", ImageFormats::IntelHexOrElf, Role::Flash,
     patched("wide.elf", [](auto& p) { p.ident(EI_CLASS, ELFCLASS64); }), Reason::ImageInvalid, Format::ForeignElf,
     ": it is a 64-bit ELF file; AVR programs are 32-bit"},
    {"ElfBigEndian", ImageFormats::IntelHexOrElf, Role::Flash,
     patched("big.elf", [](auto& p) { p.ident(EI_DATA, ELFDATA2MSB); }), Reason::ImageInvalid, Format::ForeignElf,
     ": it is a big-endian ELF file; AVR programs are little-endian"},
    {"ElfSegmentRunsPast7FFF", ImageFormats::IntelHexOrElf, Role::Flash,
     patched("past.elf", [](auto& p) { p.segment(1, kPaddr, 0x7FF0); }), Reason::ImageInvalid, Format::Elf,
     ": the segment at 7FF0 runs past 7FFF to 800F"},
    {"ElfSegmentAbove7FFF", ImageFormats::IntelHexOrElf, Role::Flash,
     patched("above.elf", [](auto& p) { p.segment(1, kPaddr, 0x9000); }), Reason::ImageInvalid, Format::Elf,
     ": the segment at 9000 is above 7FFF"},
    {"ElfSegmentsOverlap", ImageFormats::IntelHexOrElf, Role::Flash,
     patched("overlap.elf", [](auto& p) { p.segment(1, kPaddr, 0x100); }), Reason::ImageInvalid, Format::Elf,
     ": the segments at 0000 and 0100 overlap"},
    {"ElfWithoutFlashBytes", ImageFormats::IntelHexOrElf, Role::Both,
     patched("noflash.elf",
             [](auto& p) {
                 // Both program headers become PT_NULL, which leaves no loadable segment. That is
                 // the case the expected "holds no flash bytes" message names.
                 p.segment(0, offsetof(Elf32_Phdr, p_type), PT_NULL).segment(1, offsetof(Elf32_Phdr, p_type), PT_NULL);
             }),
     Reason::ImageInvalid, Format::Elf,
     ": the ELF file holds no flash bytes (no loadable segment with data below 810000)"},
    {"ElfEepromPast7FFF", ImageFormats::IntelHexOrElf, Role::Eeprom,
     patched("eeprom.elf", [](auto& p) { p.section(".eeprom", offsetof(Elf32_Shdr, sh_addr), 0x817FF0); }),
     Reason::ImageInvalid, Format::Elf, ": the .eeprom section's data at 7FF0 runs past 7FFF to 8004"},
    {"ElfSectionInNoWritableMemory", ImageFormats::IntelHexOrElf, Role::Both,
     patched("other.elf", [](auto& p) { p.rename(".eeprom", ".data"); }), Reason::ImageInvalid, Format::Elf,
     ": the section \".data\" at 810000 is in no memory a serial bootloader writes"},
    {"ElfSegmentOfNoSection", ImageFormats::IntelHexOrElf, Role::Both,
     patched("nosections.elf", [](auto& p) { p.sectionTable(0).put(offsetof(Elf32_Ehdr, e_shnum), std::uint16_t{0}); }),
     Reason::ImageInvalid, Format::Elf, ": the segment at 810000 is in no memory a serial bootloader writes"},
    {"ElfCutInItsCode", ImageFormats::IntelHexOrElf, Role::Flash, patched("cut.elf", [](auto& p) { p.cut(0x100); }),
     Reason::ImageInvalid, Format::Elf, ": the ELF file is cut short: the segment at 0000 lies past its end"},
    {"ElfCutInItsHeader", ImageFormats::IntelHexOrElf, Role::Flash, patched("stub.elf", [](auto& p) { p.cut(40); }),
     Reason::ImageInvalid, Format::Elf, ": the ELF file is damaged or cut short (", false},
    {"ElfSectionTableOutside", ImageFormats::IntelHexOrElf, Role::Flash,
     patched("sections.elf", [](auto& p) { p.sectionTable(0xFFFFFF00); }), Reason::ImageInvalid, Format::Elf,
     ": the ELF file is cut short: its section headers at FFFFFF00 lie past its end"},
    {"ElfProgramHeadersOutside", ImageFormats::IntelHexOrElf, Role::Eeprom,
     patched("segments.elf", [](auto& p) { p.put(offsetof(Elf32_Ehdr, e_phoff), std::uint32_t{0x7FFFFF00}); }),
     Reason::ImageInvalid, Format::Elf, ": the ELF file is damaged or cut short (", false},
    {"ElfLargerThan16MiB", ImageFormats::IntelHexOrElf, Role::Flash,
     text("huge.elf", kvtest::ElfPatch(kApp).bytes() + std::string(16u << 20, '\0')), Reason::ImageUnreadable,
     Format::Unknown, ""},
    {"Fifo", ImageFormats::IntelHexOrElf, Role::Flash,
     [](const kvtest::ScratchFolder& folder) {
         ::mkfifo(folder.path("pipe.elf").c_str(), 0600);
         // The path is a named pipe, not a regular file, and the row expects it refused as
         // unreadable before anything is read from it.
         return folder.path("pipe.elf");
     },
     Reason::ImageUnreadable, Format::Unknown, ""},
    {"SRecordsForKvdrive", ImageFormats::IntelHexOrElf, Role::Flash, text("app.s19", kSRecords), Reason::ImageInvalid,
     Format::SRecord, ": no Intel HEX record in it; it holds Motorola S-records"},
    {"RawBinaryForKvdrive", ImageFormats::IntelHexOrElf, Role::Eeprom, text("app.bin", kRawBinary),
     Reason::ImageInvalid, Format::RawBinary, ": no Intel HEX record in it; it holds raw binary"},

    // korvid reads Intel HEX only: the HEX reader's line stands, and the format is told beside it.
    {"ElfForKorvid", ImageFormats::IntelHex, Role::Flash, [](const auto&) { return kApp; }, Reason::ImageInvalid,
     Format::Elf, ", line 3: ", false},
    {"ElfForAnotherMachineForKorvid", ImageFormats::IntelHex, Role::Flash,
     patched("arm.elf", [](auto& p) { p.machine(EM_ARM); }), Reason::ImageInvalid, Format::ForeignElf,
     ", line 3: ", false},
    {"RawBinaryWithARecordMarkForKorvid", ImageFormats::IntelHex, Role::Flash,
     text("app.bin", std::string("\x0C\x94\x0A\x3A\x00\xFF", 6)), Reason::ImageInvalid, Format::RawBinary,
     ", line 2: ", false},
    {"RawBinaryForKorvid", ImageFormats::IntelHex, Role::Flash, text("app.bin", kRawBinary), Reason::ImageInvalid,
     Format::RawBinary, ": no Intel HEX record in it; it holds raw binary"},
    {"SRecordsForKorvid", ImageFormats::IntelHex, Role::Eeprom, text("app.srec", kSRecords), Reason::ImageInvalid,
     Format::SRecord, ": no Intel HEX record in it; it holds Motorola S-records"},
};

// An empty fixture. INSTANTIATE_TEST_SUITE_P below turns each kRows entry into one instance of it.
class ImageRefusal : public testing::TestWithParam<Row> {};

TEST_P(ImageRefusal, HasItsOwnMessageBeforeThePortOpens) {
    const Row& row = GetParam();
    kvtest::ScratchFolder folder;
    // The file lives in a folder that exists only for this test, so rows that reuse a name such as
    // app.bin do not meet.
    const std::string file = row.file(folder);
    job::JobRequest request;
    // The port lies under a folder that does not exist. A job that got as far as opening it would
    // end with a port reason, not the image reason the row expects.
    request.port = job::portAtPath("/nonexistent/korvid-tty");
    request.formats = row.formats;
    if (row.role != Role::Eeprom) request.flashFile = file;
    if (row.role != Role::Flash) request.eepromFile = file;
    Lines lines;
    const job::JobOutcome outcome = job::runJob(request, lines);

    // Names are compared rather than enum values so a failure prints readable text; the job's
    // message is streamed beside it.
    EXPECT_EQ(engine::reasonName(outcome.reason), engine::reasonName(row.reason)) << outcome.message;
    EXPECT_EQ(elf::formatName(outcome.imageFormat), elf::formatName(row.format));
    // The step is cast to int so gtest can print it on failure.
    EXPECT_EQ(static_cast<int>(outcome.step), static_cast<int>(job::Step::Images));
    EXPECT_EQ(job::exitCodeOf(outcome), job::kImageRefused);
    EXPECT_EQ(outcome.imageFile, file);
    // gtest evaluates the streamed text only on failure, when infos is non-empty, so front() is
    // only read then.
    EXPECT_TRUE(lines.infos.empty()) << "the port was never opened, nothing else said: " << lines.infos.front();
    // Exactly one error line, identical to the outcome's message.
    EXPECT_EQ(lines.errors, std::vector<std::string>{outcome.message});
    // Unreadable files (the pipe, the oversized ELF) get the "opening" prefix. Every other reason
    // gets the "in the input file" prefix.
    const std::string start = row.reason == Reason::ImageUnreadable ? "Error opening the input file " + file
                                                                    : "Error in the input file " + file;
    if (row.exact) {
        EXPECT_EQ(outcome.message, start + row.message);
    } else {
        // Prefix rows: the message must begin with the opening text plus the row's text.
        EXPECT_EQ(outcome.message.substr(0, start.size() + row.message.size()), start + row.message) << outcome.message;
        // The message must also carry at least two more characters, so the reader's own
        // description follows. For example, if the prefix and row text total 60 characters, the
        // message needs at least 62.
        EXPECT_GT(outcome.message.size(), start.size() + row.message.size() + 1) << "and what is wrong";
    }
}

// The row's name becomes the test name, so names in kRows must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Files, ImageRefusal, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(ElfImages, OneFileGivesBothMemoriesAndNamesWhatIsNotWritten) {
    // The same ELF is given as both images. The flash image gets the loadable bytes and the EEPROM
    // image exactly 21 bytes from it.
    const job::Images app = job::readImages(kApp, kApp, ImageFormats::IntelHexOrElf);
    ASSERT_EQ(app.reason, Reason::None) << app.message;
    ASSERT_TRUE(app.flash && app.eeprom);
    EXPECT_GT(app.flash->dataBytes(), 0u);
    EXPECT_EQ(app.eeprom->dataBytes(), 21u);
    // kApp holds nothing a serial bootloader cannot write, so no note is produced.
    EXPECT_TRUE(app.notes.empty());

    // The job says it once, before it opens the port.
    job::JobRequest request;
    // The missing port lets the job get past the images and stop at opening the port. So the
    // outcome is PortRefused, and every info line said before that is visible.
    request.port = job::portAtPath("/nonexistent/korvid-tty");
    request.formats = ImageFormats::IntelHexOrElf;
    request.flashFile = request.eepromFile = kFuses;
    Lines lines;
    const job::JobOutcome outcome = job::runJob(request, lines);
    EXPECT_EQ(outcome.reason, Reason::PortRefused);
    // The note appears once even though the same file is both the flash and the EEPROM image, and
    // it comes before "Opening Port".
    const std::vector<std::string> expected = {
        kFuses + " holds .fuse, .lock and .signature, which a serial bootloader cannot write: left out",
        "Opening Port"};
    EXPECT_EQ(lines.infos, expected);
    ASSERT_TRUE(outcome.flash && outcome.eeprom);
    // An EEPROM image is still present, only empty, because the fuses fixture has no .eeprom
    // section.
    EXPECT_FALSE(outcome.eeprom->hasData()) << "no .eeprom section";
}

TEST(ElfImages, AHexOnlyJobReadsAnyOtherFileAsIntelHex) {
    kvtest::ScratchFolder folder;
    // No ELF magic: an Intel HEX file is read as one in both programs, whatever its name.
    kvtest::writeText(folder.path("app.elf"), ":0100000011EE\n:00000001FF\n");
    // Both format sets must read the one-byte Intel HEX text the same way, despite the .elf name.
    for (const ImageFormats formats : {ImageFormats::IntelHex, ImageFormats::IntelHexOrElf}) {
        // Only the flash image is checked; the EEPROM path is left empty.
        const job::Images images = job::readImages(folder.path("app.elf"), "", formats);
        ASSERT_EQ(images.reason, Reason::None) << images.message;
        EXPECT_EQ(images.flash->dataBytes(), 1u);
    }
    // Text with no record at all is still an image without data, as the Intel HEX rules say.
    kvtest::writeText(folder.path("notes.hex"), "firmware notes\n");
    // Called without a format set, so readImages' default applies.
    const job::Images notes = job::readImages(folder.path("notes.hex"), "");
    ASSERT_EQ(notes.reason, Reason::None) << notes.message;
    EXPECT_FALSE(notes.flash->hasData());
}

TEST(FormatAdvice, NamesTheFormatAndTheCommandThatConverts) {
    struct Case {
        Format format;
        const char* file;
        ImageFormats formats;
        std::string advice;
    };
    // An ELF gets conversion advice only when the job reads Intel HEX alone, and none when ELF is
    // accepted. Names with spaces, quotes or control bytes are shell-quoted, with the escape byte
    // shown as \x1B. An input already named .hex converts to a -converted.hex name so the output
    // does not overwrite it. A name that is only ".bin" keeps the whole name and gains .hex.
    // Unknown gives no advice.
    const Case cases[] = {
        {Format::Elf, "build/app.elf", ImageFormats::IntelHex,
         "build/app.elf is an ELF file, not Intel HEX: kvdrive reads it directly (--elf), or convert it with "
         "avr-objcopy -O ihex -R .eeprom build/app.elf build/app.hex (flash) and avr-objcopy -j .eeprom "
         "--change-section-lma .eeprom=0 -O ihex build/app.elf build/app.eep (EEPROM)"},
        {Format::Elf, "app.elf", ImageFormats::IntelHexOrElf, ""},
        {Format::ForeignElf, "app.elf", ImageFormats::IntelHexOrElf,
         "app.elf is an ELF file for another machine, not for the AVR: build the firmware with avr-gcc -mmcu=PART"},
        {Format::SRecord, "my app.s19", ImageFormats::IntelHexOrElf,
         "'my app.s19' holds Motorola S-records: convert it with avr-objcopy -I srec -O ihex 'my app.s19' "
         "'my app.hex'"},
        {Format::SRecord, "app.hex", ImageFormats::IntelHex,
         "app.hex holds Motorola S-records: convert it with avr-objcopy -I srec -O ihex app.hex app-converted.hex"},
        {Format::RawBinary, "it's\x1B[2J.bin", ImageFormats::IntelHex,
         "'it'\\''s\\x1B[2J.bin' holds raw binary: convert it with avr-objcopy -I binary -O ihex "
         "'it'\\''s\\x1B[2J.bin' "
         "'it'\\''s\\x1B[2J.hex' (its bytes from address 0)"},
        {Format::RawBinary, ".bin", ImageFormats::IntelHex,
         ".bin holds raw binary: convert it with avr-objcopy -I binary -O ihex .bin .bin.hex (its bytes from "
         "address 0)"},
        {Format::Unknown, "app.hex", ImageFormats::IntelHex, ""},
    };
    // SCOPED_TRACE puts the case's file name in any failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(job::formatAdvice(c.format, c.file, c.formats), c.advice);
    }
}

}  // namespace
