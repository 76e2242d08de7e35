// SPDX-License-Identifier: MIT
// The ELF reader against the AVR tool chain's own extraction of the same files, the memories it
// takes, and what a file's content is recognised as. The refusals are the job's table
// (korvid/job/tests/image_refusals_test.cpp).

#include "korvid/elf/ElfImage.h"

#include "base/testsupport/ScratchFolder.h"
#include "korvid/elf/tests/AvrObjcopy.h"
#include "korvid/elf/tests/ElfPatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture paths are built by appending a bare file name, so the folder must end in a slash.
const std::string kFixtures = std::string(KORVID_ELF_FIXTURES) + "/";

// Compares whole images, the 0xFF fill outside the data included, and reports only the first
// differing index in hex, so a shifted image gives one failure rather than thousands.
void expectSameBytes(const engine::Image& ours, const engine::Image& theirs) {
    EXPECT_EQ(ours.hasData(), theirs.hasData());
    EXPECT_EQ(ours.lowest, theirs.lowest);
    EXPECT_EQ(ours.highest, theirs.highest);
    // ASSERT_EQ returns from this function on a size mismatch, so the loop below never indexes
    // past the shorter image.
    ASSERT_EQ(ours.bytes.size(), theirs.bytes.size());
    for (std::size_t i = 0; i < ours.bytes.size(); ++i)
        if (ours.bytes[i] != theirs.bytes[i]) {
            ADD_FAILURE() << "first difference at " << std::hex << i;
            break;
        }
}

// For each fixture the reader's flash must match avr-objcopy's flash with the same sections
// removed, and its EEPROM must match avr-objcopy's .eeprom moved to address 0.
TEST(ElfReader, TakesTheBytesAvrObjcopyTakes) {
    struct Case {
        const char* fixture;
        // The same list is both the expected `unwritten` and the -R list, so the flash comparison
        // holds only if the reader leaves out exactly these sections.
        std::vector<std::string> leftOut;  // sections the reader names and avr-objcopy is told to leave out
        bool hasEeprom;
    };
    // The second fixture has no .eeprom: its EEPROM snapshot still exists but holds no data.
    const Case cases[] = {
        {"app_m16.elf", {}, true},
        {"fuses_m16.elf", {".fuse", ".lock", ".signature"}, false},
    };
    // Both cases write flash.hex and eeprom.hex in the same folder; each is read back before the
    // next case overwrites it.
    kvtest::ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string file = kFixtures + c.fixture;
        const elf::ElfRead read = elf::readElf(file, elf::Take::Both);
        ASSERT_EQ(read.reason, engine::Reason::None) << read.message;
        ASSERT_TRUE(read.flash && read.eeprom);
        EXPECT_EQ(read.unwritten, c.leftOut);

        const engine::ImageRead flash =
            kvtest::avrObjcopyImage(file, kvtest::AvrMemory::Flash, folder.path("flash.hex"), c.leftOut);
        ASSERT_TRUE(flash.image) << flash.message;
        ASSERT_TRUE(flash.image->hasData());
        expectSameBytes(*read.flash, *flash.image);
        const engine::ImageRead eeprom =
            kvtest::avrObjcopyImage(file, kvtest::AvrMemory::Eeprom, folder.path("eeprom.hex"));
        ASSERT_TRUE(eeprom.image) << eeprom.message;
        // When avr-objcopy's HEX has no data record, parseImage shrinks it to one byte, so
        // expectSameBytes also requires the reader's empty EEPROM to be a one-byte image.
        EXPECT_EQ(eeprom.image->hasData(), c.hasEeprom);
        expectSameBytes(*read.eeprom, *eeprom.image);

        // Hash and size describe the ELF file itself, not the extracted memory, and are the same
        // in both snapshots.
        const std::string content = kvtest::readText(file);
        for (const engine::ImageSnapshot& image : {read.flash, read.eeprom}) {
            EXPECT_EQ(image->file, file);
            EXPECT_EQ(image->fileBytes, content.size());
            EXPECT_EQ(image->sha256, engine::sha256Of(content)) << "the ELF file's own hash";
        }
    }
}

// .data's start values sit in flash right after the code; the ELF reader must take them from the
// segment's load address, not from its address in RAM (800060), which lies far above 7FFF.
TEST(ElfReader, InitialisedDataFollowsTheCode) {
    const elf::ElfRead read = elf::readElf(kFixtures + "app_m16.elf", elf::Take::Flash);
    ASSERT_TRUE(read.flash) << read.message;
    const std::string pattern = "\x01\x03\x07\x0F\x1F\x3F\x7F\xFF\xA5\x5A\xA5";
    // Only bytes 0 to highest are copied, so the search covers the loaded range and none of the
    // fill above it.
    const std::string flash(read.flash->bytes.begin(), read.flash->bytes.begin() + read.flash->highest + 1);
    const std::size_t at = flash.find(pattern);
    ASSERT_NE(at, std::string::npos) << "g_pattern's start values are in flash";
    EXPECT_NE(flash.find("korvid elf fixture"), std::string::npos);
    // Beyond 100 hex, so the values come after the start of the code rather than from address 0.
    EXPECT_GT(at, 0x100u) << "after the code";
}

TEST(ElfReader, TakesOnlyTheMemoriesAsked) {
    const std::string file = kFixtures + "app_m16.elf";
    const elf::ElfRead flashOnly = elf::readElf(file, elf::Take::Flash);
    ASSERT_TRUE(flashOnly.flash) << flashOnly.message;
    EXPECT_FALSE(flashOnly.eeprom);
    const elf::ElfRead eepromOnly = elf::readElf(file, elf::Take::Eeprom);
    ASSERT_TRUE(eepromOnly.eeprom) << eepromOnly.message;
    EXPECT_FALSE(eepromOnly.flash);
    // Counts only the bytes the .eeprom section loads, not the image's full size.
    EXPECT_EQ(eepromOnly.eeprom->dataBytes(), 21u) << "g_speed and g_table";

    // Without loadable flash bytes the file serves for its EEPROM, and is refused for flash.
    kvtest::ElfPatch noFlash(file);
    // Turns program headers 0 and 1 into PT_NULL, which assumes these are this fixture's loadable
    // segments. EEPROM comes from the .eeprom section, so it survives the patch.
    noFlash.segment(0, offsetof(Elf32_Phdr, p_type), PT_NULL).segment(1, offsetof(Elf32_Phdr, p_type), PT_NULL);
    const elf::ElfRead eeprom = elf::parseElf("x.elf", noFlash.bytes(), elf::Take::Eeprom);
    EXPECT_EQ(eeprom.reason, engine::Reason::None) << eeprom.message;
    ASSERT_TRUE(eeprom.eeprom);
    // Must be identical to the unpatched file's EEPROM.
    EXPECT_EQ(eeprom.eeprom->bytes, eepromOnly.eeprom->bytes);
    // Asking for both memories fails as a whole: the loadable EEPROM is not handed out on its own.
    for (const elf::Take take : {elf::Take::Flash, elf::Take::Both}) {
        const elf::ElfRead refused = elf::parseElf("x.elf", noFlash.bytes(), take);
        EXPECT_EQ(refused.reason, engine::Reason::ImageInvalid);
        EXPECT_FALSE(refused.flash || refused.eeprom) << "a refusal hands out no image";
    }
}

// Each ElfPatch case changes one header field of the real fixture. The 20-byte cut still counts as
// Elf, since a damaged ELF is one whose machine cannot be told. The last S-record case declares
// more bytes than the line holds.
TEST(Recognise, TellsFormatsByContent) {
    const std::string avr = kvtest::readText(kFixtures + "app_m16.elf");
    struct Case {
        const char* name;
        std::string content;
        elf::Format format;
    };
    const Case cases[] = {
        {"AVR ELF", avr, elf::Format::Elf},
        {"x86-64 ELF", kvtest::ElfPatch(kFixtures + "app_m16.elf").machine(EM_X86_64).bytes(), elf::Format::ForeignElf},
        {"64-bit ELF", kvtest::ElfPatch(kFixtures + "app_m16.elf").ident(EI_CLASS, ELFCLASS64).bytes(),
         elf::Format::ForeignElf},
        {"big-endian ELF", kvtest::ElfPatch(kFixtures + "app_m16.elf").ident(EI_DATA, ELFDATA2MSB).bytes(),
         elf::Format::ForeignElf},
        {"ELF cut in its header", avr.substr(0, 20), elf::Format::Elf},
        {"S-records", "S00F000068656C6C6F202020202000003C\r\nS1130000285F245F2212226A000424290008237C2A\r\n",
         elf::Format::SRecord},
        {"S-records after blank lines", "\n  \nS9030000FC\n", elf::Format::SRecord},
        {"a line that starts like one", "S1 is the first record\n", elf::Format::Unknown},
        {"S-record whose count disagrees", "S1FF0000285F\n", elf::Format::Unknown},
        {"Intel HEX", ":0100000011EE\r\n:00000001FF\r\n", elf::Format::Unknown},
        {"Intel HEX with a DOS end mark and a form feed", ":0100000011EE\n\f:00000001FF\n\x1A", elf::Format::Unknown},
        {"plain text", "firmware notes\n", elf::Format::Unknown},
        {"nothing", "", elf::Format::Unknown},
        {"raw binary", std::string("\x0C\x94\x2A\x00\x0C\x94\x34\x00", 8), elf::Format::RawBinary},
        {"raw binary without a NUL", "\x0C\x94\x2A\x1B\xFF\xFF", elf::Format::RawBinary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing names rather than enum values makes a failure print readable formats.
        EXPECT_EQ(elf::formatName(elf::recognise(c.content)), elf::formatName(c.format));
    }
}

}  // namespace
