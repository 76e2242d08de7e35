// SPDX-License-Identifier: MIT
// kvdrive with ELF files as avr-gcc links them: the simulated device ends up holding exactly what
// avr-objcopy extracts from the same file, alone and in gang mode; the dry run and the fit check
// take them like Intel HEX files; a file of another format gets a hint with the command that
// converts it.

#include "base/Failure.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/elf/tests/AvrObjcopy.h"
#include "korvid/elf/tests/ElfPatch.h"
#include "tools/bootsim/testing/SimulatedDevice.h"
#include "tools/kvdrive/DriveOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::ProgramRun;
using kvtest::runProgram;

// Every case in this file reads this fixture; two cases write patched copies of it into a scratch
// folder and leave the fixture itself untouched.
const std::string kApp = std::string(KORVID_ELF_FIXTURES) + "/app_m16.elf";
// The simulated device and kvdrive are given this identical string, so their logins agree; it
// keeps its trailing space.
const std::string kPassword = "3A 91 5C 07 D2 ";

// A device's whole memory as bootsim writes it (raw, FF where nothing was written), made from
// avr-objcopy's extraction.
std::string memoryHolding(const engine::Image& image, std::size_t size) {
    // Starts all 0xFF so that addresses the image never reaches compare equal to the untouched
    // bytes of the device's output file.
    std::string memory(size, '\xFF');
    // An image without data leaves the memory all 0xFF. Otherwise bytes are indexed by absolute
    // address from lowest to highest inclusive, so highest must be below size and below the length
    // of image.bytes.
    if (image.hasData())
        for (std::int32_t address = image.lowest; address <= image.highest; ++address)
            memory[static_cast<std::size_t>(address)] =
                static_cast<char>(image.bytes[static_cast<std::size_t>(address)]);
    return memory;
}

// --elf alone sets both flashFile and eepromFile to the same path. Combining it with --flash or
// --eeprom is refused with the exact description checked below. --port and --password are present
// so that only the image options decide the outcome.
TEST(KvdriveElf, TheOptionNamesOneFileForBothMemories) {
    const kvdrive::DriveOptions options =
        kvdrive::parseDriveOptions(std::vector<std::string>{"--port", "1", "--password", "", "--elf", kApp});
    EXPECT_EQ(options.flashFile, kApp);
    EXPECT_EQ(options.eepromFile, kApp);
    // Each conflicting option is tried on its own. A parse that returns instead of throwing is
    // recorded as a failure, and the loop goes on to the next option.
    for (const char* other : {"--flash", "--eeprom"}) {
        try {
            kvdrive::parseDriveOptions(
                std::vector<std::string>{"--port", "1", "--password", "", "--elf", kApp, other, kApp});
            ADD_FAILURE() << "accepted --elf with " << other;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.description(), "give --elf or --flash/--eeprom, not both");
        }
    }
}

TEST(KvdriveElf, TheDeviceHoldsWhatAvrObjcopyExtracts) {
    kvtest::ScratchFolder folder;
    const engine::ImageRead flash = kvtest::avrObjcopyImage(kApp, kvtest::AvrMemory::Flash, folder.path("app.hex"));
    const engine::ImageRead eeprom = kvtest::avrObjcopyImage(kApp, kvtest::AvrMemory::Eeprom, folder.path("app.eep"));
    // The ASSERT stops the test with avr-objcopy's messages when either extraction yields no
    // image.
    ASSERT_TRUE(flash.image && eeprom.image) << flash.message << eeprom.message;
    // An empty extraction would make the expected memory all 0xFF, and that could match a board
    // that was never written.
    ASSERT_TRUE(flash.image->hasData() && eeprom.image->hasData());
    // 16384 and 512 are the ATMega16's flash and EEPROM sizes, the type every simulated board
    // below is started as.
    const std::string wantedFlash = memoryHolding(*flash.image, 16384);
    const std::string wantedEeprom = memoryHolding(*eeprom.image, 512);

    struct Case {
        const char* name;
        int boards;  // more than one: gang mode, one process per board
        std::vector<std::string> images;
    };
    // The first two cases drive one board through the single-job path. The third gives two
    // --device options, which main sends to runGang because it is not a dry run.
    const Case cases[] = {
        {"--elf", 1, {"--elf", kApp}},
        {"--flash and --eeprom naming the ELF file", 1, {"--flash", kApp, "--eeprom", kApp}},
        {"gang mode", 2, {"--elf", kApp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each board is held through unique_ptr, so a push_back never moves or copies a running
        // device whose path() is already in the arguments.
        std::vector<std::unique_ptr<SimulatedDevice>> boards;
        std::vector<std::string> arguments = {"--password", kPassword, "--verify", "--reset"};
        for (int i = 0; i < c.boards; ++i) {
            const std::string n = std::to_string(i);
            boards.push_back(std::make_unique<SimulatedDevice>(std::vector<std::string>{
                "--device", "ATMega16", "--password", kPassword, "--no-pace", "--flash-out",
                folder.path("flash" + n + ".bin"), "--eeprom-out", folder.path("eeprom" + n + ".bin")}));
            // One --device per board, in board order, so board i writes flash<i>.bin and
            // eeprom<i>.bin.
            arguments.insert(arguments.end(), {"--device", boards.back()->path()});
        }
        arguments.insert(arguments.end(), c.images.begin(), c.images.end());
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, arguments);
        // Exit code 0 is the only success. On failure both output streams are printed to show
        // which board or step failed.
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        for (int i = 0; i < c.boards; ++i) {
            // The board is stopped before its files are read, so the comparison sees the files as
            // the device leaves them when it ends.
            boards[static_cast<std::size_t>(i)]->stop();
            const std::string n = std::to_string(i);
            // The whole memory is compared, so a stray byte outside the image's range fails the
            // test as surely as a missing one.
            EXPECT_EQ(kvtest::readText(folder.path("flash" + n + ".bin")), wantedFlash) << "board " << i;
            EXPECT_EQ(kvtest::readText(folder.path("eeprom" + n + ".bin")), wantedEeprom) << "board " << i;
        }
    }
}

TEST(KvdriveElf, TheDryRunAndTheFitCheckTakeElfFiles) {
    kvtest::ScratchFolder folder;
    const std::string fuses = std::string(KORVID_ELF_FIXTURES) + "/fuses_m16.elf";
    // The initialised data's segment moved to the end of an ATMega8's flash: 32 bytes too many.
    const std::string large =
        kvtest::ElfPatch(kApp).segment(1, offsetof(Elf32_Phdr, p_paddr), 0x2000).write(folder, "large.elf");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> lines;  // each a line of the output
    };
    // The first case checks both memories of one ELF file, where 0000 to 0149 spans 330 bytes. The
    // second covers a file with only the sections that get left out. The third feeds an ELF file
    // through --flash and must fail the fit with exit code 5.
    const Case cases[] = {
        {{"--elf", kApp, "--device-type", "ATMega8"},
         0,
         {"[I] Flash image " + kApp + ": 330 bytes from 0000 to 0149, 1 blocks, 334 bytes on the line",
          "[I] EEPROM image " + kApp + ": 21 bytes from 0000 to 0014, 1 blocks, 26 bytes on the line",
          "[I] The images fit the ATMega8"}},
        {{"--elf", fuses},
         0,
         {"[I] " + fuses + " holds .fuse, .lock and .signature, which a serial bootloader cannot write: left out",
          "[I] EEPROM image " + fuses + " holds no data: nothing to send"}},
        {{"--flash", large, "--device-type", "ATMega8"},
         5,
         {"[E] The flash image " + large + " needs 8224 bytes (up to address 201F), the ATMega8's flash has 8192"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        // A dry run needs no password and sends nothing, so /dev/null serves as the port.
        std::vector<std::string> arguments = {"--device", "/dev/null", "--dry-run"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(KVDRIVE_PROGRAM, arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        // Each expected line must appear whole, newline included; other output may come before or
        // after it.
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << run.out;
    }
}

TEST(KvdriveElf, AFileOfAnotherFormatGetsTheCommandThatConvertsIt) {
    kvtest::ScratchFolder folder;
    kvtest::writeText(folder.path("app.s19"), "S00F000068656C6C6F202020202000003C\nS9030000FC\n");
    // The length is given explicitly because the literal holds a zero byte, at which a plain
    // C-string constructor would stop.
    kvtest::writeText(folder.path("app.bin"), std::string("\x0C\x94\x2A\x00\x0C\x94\x34\x00", 8));
    const std::string arm = kvtest::ElfPatch(kApp).machine(EM_ARM).write(folder, "arm.elf");
    // Moving segment 1 to 0x100 makes it overlap the one at 0000. That is a malformed file rather
    // than another format, so its case expects no hint.
    const std::string overlap =
        kvtest::ElfPatch(kApp).segment(1, offsetof(Elf32_Phdr, p_paddr), 0x100).write(folder, "overlap.elf");
    struct Case {
        std::vector<std::string> images;
        std::string error;
        std::string hint;  // "" for none
    };
    const Case cases[] = {
        {{"--flash", folder.path("app.s19")},
         "Error in the input file " + folder.path("app.s19") +
             ": no Intel HEX record in it; it holds Motorola S-records",
         "kvdrive: hint: " + folder.path("app.s19") +
             " holds Motorola S-records: convert it with avr-objcopy -I srec -O ihex " + folder.path("app.s19") + " " +
             folder.path("app.hex") + "\n"},
        {{"--eeprom", folder.path("app.bin")},
         "Error in the input file " + folder.path("app.bin") + ": no Intel HEX record in it; it holds raw binary",
         "kvdrive: hint: " + folder.path("app.bin") +
             " holds raw binary: convert it with avr-objcopy -I binary -O ihex " + folder.path("app.bin") + " " +
             folder.path("app.hex") + " (its bytes from address 0)\n"},
        {{"--elf", arm},
         "Error in the input file " + arm + ": the ELF file is for machine 40 (ARM), not for the AVR (83)",
         "kvdrive: hint: " + arm +
             " is an ELF file for another machine, not for the AVR: build the firmware with avr-gcc -mmcu=PART\n"},
        {{"--elf", overlap}, "Error in the input file " + overlap + ": the segments at 0000 and 0100 overlap", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images[1]);
        // A real job on a port that does not exist: refused before it would fail there.
        const std::vector<std::string> modes[] = {{"--device", "/nonexistent/tty", "--password", kPassword},
                                                  {"--device", "/dev/null", "--dry-run"}};
        for (const std::vector<std::string>& mode : modes) {
            std::vector<std::string> arguments = mode;
            arguments.insert(arguments.end(), c.images.begin(), c.images.end());
            const ProgramRun run = runProgram(KVDRIVE_PROGRAM, arguments);
            EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
            EXPECT_NE(run.out.find("[E] " + c.error + "\n"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("Opening Port"), std::string::npos) << run.out;
            EXPECT_EQ(run.err, c.hint);
        }
    }
}

}  // namespace
