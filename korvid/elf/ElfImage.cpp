// SPDX-License-Identifier: MIT
#include "korvid/elf/ElfImage.h"

#include "base/Convert.h"
#include "base/File.h"
#include "base/Notation.h"
#include "base/Text.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace elf {

namespace {

constexpr std::uint32_t kImageTop = 0x10000;         // the image holds indices 0 to 10000 hex
constexpr std::uint32_t kFirstUnsupported = 0x8000;  // addresses travel as 16-bit signed values
// avr-gcc's address spaces past flash: RAM from 800000, then one 64 KiB window per memory.
constexpr std::uint64_t kEepromBase = 0x810000;

constexpr std::string_view kUnwritable[] = {".fuse", ".lock", ".signature"};

struct ElfEnd {
    void operator()(Elf* elf) const noexcept { elf_end(elf); }
};
using UniqueElf = std::unique_ptr<Elf, ElfEnd>;

// libelf is told once which version of the format its caller speaks.
bool libelfReady() {
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    return ready;
}

// A descriptor over `buffer`, which must outlive it. libelf may convert a private mapping in
// place, so it always gets a copy of its own, never the caller's content.
UniqueElf openElf(std::string& buffer) {
    if (!libelfReady()) return nullptr;
    UniqueElf elf(elf_memory(buffer.data(), buffer.size()));
    if (elf && elf_kind(elf.get()) != ELF_K_ELF) elf.reset();
    return elf;
}

std::string libelfError() {
    const char* text = elf_errmsg(-1);
    return text ? text : "no detail";
}

std::string damaged() { return "the ELF file is damaged or cut short (" + libelfError() + ")"; }

std::string address(std::uint64_t value) {
    return value <= 0xFFFF ? kv::hexDigits(static_cast<std::uint32_t>(value), 4)
                           : kv::toHex(static_cast<std::uint32_t>(value));
}

std::string machineName(unsigned machine) {
    switch (machine) {
        case EM_386:
            return " (x86)";
        case EM_ARM:
            return " (ARM)";
        case EM_X86_64:
            return " (x86-64)";
        case EM_AARCH64:
            return " (AArch64)";
        case EM_RISCV:
            return " (RISC-V)";
        case EM_MSP430:
            return " (MSP430)";
        case EM_XTENSA:
            return " (Xtensa)";
        default:
            return "";
    }
}

enum class Kind { Avr, Foreign, Damaged };
struct Identity {
    Kind kind = Kind::Damaged;
    std::string what;  // why it is foreign or damaged
    GElf_Ehdr header{};
};

Identity identify(Elf* elf) {
    std::size_t identBytes = 0;
    const char* ident = elf_getident(elf, &identBytes);
    if (!ident || identBytes < EI_NIDENT) return {Kind::Damaged, damaged()};
    const auto elfClass = static_cast<unsigned char>(ident[EI_CLASS]);
    const auto order = static_cast<unsigned char>(ident[EI_DATA]);
    if (elfClass == ELFCLASS64) return {Kind::Foreign, "it is a 64-bit ELF file; AVR programs are 32-bit"};
    if (elfClass != ELFCLASS32)
        return {Kind::Damaged, "the ELF file is damaged: its class is " + std::to_string(elfClass)};
    if (order == ELFDATA2MSB) return {Kind::Foreign, "it is a big-endian ELF file; AVR programs are little-endian"};
    if (order != ELFDATA2LSB)
        return {Kind::Damaged, "the ELF file is damaged: its byte order is " + std::to_string(order)};
    Identity identity;
    if (!gelf_getehdr(elf, &identity.header)) return {Kind::Damaged, damaged()};
    const unsigned machine = identity.header.e_machine;
    if (machine != EM_AVR)
        return {Kind::Foreign, "the ELF file is for machine " + std::to_string(machine) + machineName(machine) +
                                   ", not for the AVR (" + std::to_string(EM_AVR) + ")"};
    identity.kind = Kind::Avr;
    return identity;
}

// An image being filled, as the Intel HEX reader lays one out.
class Filling {
public:
    explicit Filling(const std::string& file) : m_image(std::make_shared<engine::Image>()) {
        m_image->file = file;
        m_image->bytes.assign(kImageTop + 1, 0xFF);
    }
    void put(std::uint32_t first, std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), m_image->bytes.begin() + first);
        m_lowest = std::min(m_lowest, first);
        m_highest = std::max(m_highest, first + static_cast<std::uint32_t>(bytes.size()) - 1);
    }
    engine::ImageSnapshot finish(std::string_view content, const std::array<std::uint8_t, 32>& sha256) {
        if (m_lowest == kImageTop) {
            m_image->bytes.resize(1);
        } else {
            m_image->lowest = static_cast<std::int32_t>(m_lowest);
            m_image->highest = static_cast<std::int32_t>(m_highest);
        }
        m_image->fileBytes = content.size();
        m_image->sha256 = sha256;
        return std::move(m_image);
    }

private:
    std::shared_ptr<engine::Image> m_image;
    std::uint32_t m_lowest = kImageTop;
    std::uint32_t m_highest = 0;
};

// "" when [first, first + size) fits below 8000 hex, else what is wrong; `what` names the piece.
std::string beyondLimit(const std::string& what, std::uint64_t first, std::uint64_t size) {
    const std::uint64_t last = first + size - 1;
    if (first >= kFirstUnsupported) return what + " at " + address(first) + " is above 7FFF";
    if (last >= kFirstUnsupported) return what + " at " + address(first) + " runs past 7FFF to " + address(last);
    return "";
}

}  // namespace

bool hasElfMagic(std::string_view content) noexcept { return content.starts_with("\177ELF"); }

std::string_view formatName(Format format) noexcept {
    switch (format) {
        case Format::Unknown:
            return "unknown";
        case Format::Elf:
            return "elf";
        case Format::ForeignElf:
            return "foreign-elf";
        case Format::SRecord:
            return "s-record";
        case Format::RawBinary:
            return "raw-binary";
    }
    return "unknown";
}

Format recognise(std::string_view content) {
    if (hasElfMagic(content)) {
        std::string buffer(content);
        const UniqueElf elf = openElf(buffer);
        return elf && identify(elf.get()).kind == Kind::Foreign ? Format::ForeignElf : Format::Elf;
    }
    // The first line that holds anything: "S", a record type, a byte count, and exactly the
    // digits the count announces (address, data and checksum).
    std::string_view rest = content;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        const std::string_view line = kv::trimBlanks(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.empty()) continue;
        if (line.size() >= 10 && (line[0] == 'S' || line[0] == 's') && line[1] >= '0' && line[1] <= '9' &&
            std::all_of(line.begin() + 2, line.end(), [](char c) { return kv::hexDigitValue(c) >= 0; }) &&
            line.size() ==
                4 + 2 * static_cast<std::size_t>(kv::hexDigitValue(line[2]) * 16 + kv::hexDigitValue(line[3])))
            return Format::SRecord;
        break;
    }
    // Text editors and HEX writers leave tabs, line ends, form feeds and a DOS end-of-file mark;
    // any other control byte means binary.
    const bool binary = std::any_of(content.begin(), content.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && !(byte >= '\t' && byte <= '\r') && byte != 0x1A;
    });
    return binary ? Format::RawBinary : Format::Unknown;
}

ElfRead readElf(const std::string& file, Take take) {
    const kv::FileRead read = file.empty() ? kv::FileRead{{}, ENOENT} : kv::readWholeFile(file, kMaxImageFileBytes);
    if (!read.ok()) {
        ElfRead result;
        result.reason = engine::Reason::ImageUnreadable;
        result.message = "Error opening the input file " + file;
        return result;
    }
    return parseElf(file, read.content, take);
}

ElfRead parseElf(const std::string& file, std::string_view content, Take take) {
    ElfRead result;
    const auto refuse = [&](const std::string& what, Format format = Format::Elf) -> ElfRead {
        result.reason = engine::Reason::ImageInvalid;
        result.message = "Error in the input file " + file + ": " + what;
        result.format = format;
        result.flash.reset();
        result.eeprom.reset();
        result.unwritten.clear();
        return std::move(result);
    };

    std::string buffer(content);
    const UniqueElf owner = openElf(buffer);
    if (!owner) return refuse(damaged());
    Elf* const elf = owner.get();
    const Identity identity = identify(elf);
    if (identity.kind == Kind::Foreign) return refuse(identity.what, Format::ForeignElf);
    if (identity.kind == Kind::Damaged) return refuse(identity.what);

    Filling flash(file);
    std::size_t segments = 0;
    if (elf_getphdrnum(elf, &segments) != 0) return refuse(damaged());
    // The flash bytes given so far, so an overlap costs one look per byte however many segments a
    // file has; the segments' starts only name the two that overlap.
    std::bitset<kFirstUnsupported> taken;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> given;
    // Segments past flash, each with whether a section names its memory.
    struct Other {
        std::uint64_t first;
        std::uint64_t size;
        bool named = false;
    };
    std::vector<Other> otherMemories;
    for (std::size_t i = 0; i < segments; ++i) {
        GElf_Phdr segment;
        if (!gelf_getphdr(elf, static_cast<int>(i), &segment)) return refuse(damaged());
        // A segment without file bytes (.bss, .noinit) only reserves RAM.
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
        if (segment.p_offset > content.size() || segment.p_filesz > content.size() - segment.p_offset)
            return refuse("the ELF file is cut short: the segment at " + address(segment.p_paddr) +
                          " lies past its end");
        // EEPROM, fuses, lock bits and signature are told apart by their sections below.
        if (segment.p_paddr >= kEepromBase) {
            otherMemories.push_back({segment.p_paddr, segment.p_filesz});
            continue;
        }
        if (std::string problem = beyondLimit("the segment", segment.p_paddr, segment.p_filesz); !problem.empty())
            return refuse(problem);
        const auto first = static_cast<std::uint32_t>(segment.p_paddr);
        const auto last = static_cast<std::uint32_t>(segment.p_paddr + segment.p_filesz - 1);
        for (std::uint32_t at = first; at <= last; ++at) {
            if (taken[at]) {
                const auto other = std::find_if(given.begin(), given.end(), [at](const auto& range) {
                    return range.first <= at && at <= range.second;
                });
                // Every byte taken belongs to an earlier segment: this one's bytes are marked as they are looked at.
                return refuse("the segments at " + address(std::min(first, other->first)) + " and " +
                              address(std::max(first, other->first)) + " overlap");
            }
            taken[at] = true;
        }
        given.emplace_back(first, last);
        flash.put(first, content.substr(segment.p_offset, segment.p_filesz));
    }

    Filling eeprom(file);
    std::size_t sections = 0;
    std::size_t names = 0;
    if (elf_getshdrnum(elf, &sections) != 0) return refuse(damaged());
    // libelf counts a section table it cannot read as empty; the header says whether there is one.
    if (sections == 0 && identity.header.e_shoff != 0)
        return refuse("the ELF file is cut short: its section headers at " +
                      kv::toHex(static_cast<std::uint32_t>(identity.header.e_shoff)) + " lie past its end");
    if (sections > 0 && elf_getshdrstrndx(elf, &names) != 0) return refuse(damaged());
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header)) return refuse(damaged());
        // Flash and RAM come from the segments; debugging information is in no memory at all.
        if (!(header.sh_flags & SHF_ALLOC) || header.sh_size == 0 || header.sh_addr < kEepromBase) continue;
        const char* name = elf_strptr(elf, names, header.sh_name);
        if (!name) return refuse(damaged());
        const std::string_view sectionName = name;
        for (Other& other : otherMemories)
            if (header.sh_addr >= other.first && header.sh_addr - other.first < other.size) other.named = true;
        if (sectionName == ".eeprom") {
            if (header.sh_type == SHT_NOBITS) continue;
            const std::uint64_t first = header.sh_addr - kEepromBase;
            if (std::string problem = beyondLimit("the .eeprom section's data", first, header.sh_size);
                !problem.empty())
                return refuse(problem);
            const Elf_Data* data = elf_rawdata(section, nullptr);
            if (!data || data->d_size != header.sh_size || !data->d_buf) return refuse(damaged());
            eeprom.put(static_cast<std::uint32_t>(first),
                       std::string_view(static_cast<const char*>(data->d_buf), data->d_size));
        } else if (std::find(std::begin(kUnwritable), std::end(kUnwritable), sectionName) != std::end(kUnwritable)) {
            if (std::find(result.unwritten.begin(), result.unwritten.end(), sectionName) == result.unwritten.end())
                result.unwritten.emplace_back(sectionName);
        } else if (header.sh_type != SHT_NOBITS) {
            return refuse("the section \"" + kv::writeEscaped(sectionName, kv::HighBytes::Escaped) + "\" at " +
                          address(header.sh_addr) + " is in no memory a serial bootloader writes");
        }
    }

    // Bytes for a memory no section names would be lost without a word.
    for (const Other& other : otherMemories)
        if (!other.named)
            return refuse("the segment at " + address(other.first) + " is in no memory a serial bootloader writes");

    const std::array<std::uint8_t, 32> sha256 = engine::sha256Of(content);
    if (take != Take::Eeprom) {
        result.flash = flash.finish(content, sha256);
        if (!result.flash->hasData())
            return refuse("the ELF file holds no flash bytes (no loadable segment with data below 810000)");
    }
    if (take != Take::Flash) result.eeprom = eeprom.finish(content, sha256);
    return result;
}

}  // namespace elf
