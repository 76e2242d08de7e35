// SPDX-License-Identifier: MIT
#pragma once
// Memory images taken from an AVR ELF file, as avr-gcc links it, into the same immutable
// snapshots the Intel HEX reader makes; and what a file holds, told by its content.
//
// Flash is the file bytes of the loadable segments at their physical (load) addresses, so the
// initial values of .data follow .text as they do in flash; EEPROM is the .eeprom section, whose
// addresses start at 810000 hex. .fuse, .lock and .signature are named and left out: a serial
// bootloader cannot write them. Anything else is refused with "Error in the input file F: ...":
// an ELF for another machine, 64-bit or big-endian, flash above 7FFF or overlapping, a section or
// segment in no memory the bootloader writes, a damaged or cut-short file. The snapshots' hash and size are
// the whole file's.

#include "korvid/engine/Image.h"
#include "korvid/engine/Reason.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace elf {

// The largest image file read, in any format: far above any image of a 64 KiB memory.
inline constexpr std::size_t kMaxImageFileBytes = 16u << 20;

// What a file holds, told by its content rather than its name.
enum class Format : std::uint8_t {
    Unknown,     // text: Intel HEX, damaged or not, or anything else no rule below knows
    Elf,         // an ELF file for the AVR (or too damaged to say for which machine)
    ForeignElf,  // an ELF file for another machine, or 64-bit or big-endian
    SRecord,     // Motorola S-records
    RawBinary,   // bytes no text holds (C0 control bytes other than tab, line ends and Ctrl-Z)
};
Format recognise(std::string_view content);

// A stable lower-case name for records and tests ("raw-binary").
std::string_view formatName(Format format) noexcept;

// Whether the content starts as an ELF file does: what the ELF reader is for.
bool hasElfMagic(std::string_view content) noexcept;

// The memories a caller takes from the file.
enum class Take : std::uint8_t { Flash, Eeprom, Both };

struct ElfRead {
    engine::ImageSnapshot flash;   // null unless taken; refused when taken and no byte is loadable
    engine::ImageSnapshot eeprom;  // null unless taken; an image without data when there is no .eeprom
    // The sections left out, such as ".fuse", in the file's order; set on success.
    std::vector<std::string> unwritten;
    engine::Reason reason = engine::Reason::None;
    std::string message;          // on failure
    Format format = Format::Elf;  // ForeignElf when refused for the machine, class or byte order
};

// Reads a regular file of at most 16 MiB (else ImageUnreadable, "Error opening the input file F").
ElfRead readElf(const std::string& file, Take take);

// The same over content already read; `file` names it in the snapshots and messages. Never
// throws for any content (a failure to allocate aside).
ElfRead parseElf(const std::string& file, std::string_view content, Take take);

}  // namespace elf
