// SPDX-License-Identifier: MIT
#pragma once
// A real ELF fixture with one header field changed, for the refusals: the rest of the file stays
// what avr-gcc made. Only for the 32-bit little-endian fixtures of this folder.

#include "base/testsupport/ScratchFolder.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvtest {

class ElfPatch {
public:
    explicit ElfPatch(const std::string& fixture) : m_bytes(readText(fixture)) {
        if (m_bytes.size() < sizeof(Elf32_Ehdr)) throw std::runtime_error("no ELF fixture at " + fixture);
    }

    ElfPatch& ident(std::size_t index, unsigned char value) {
        m_bytes[index] = static_cast<char>(value);
        return *this;
    }
    ElfPatch& machine(std::uint16_t value) { return put(offsetof(Elf32_Ehdr, e_machine), value); }
    ElfPatch& sectionTable(std::uint32_t offset) { return put(offsetof(Elf32_Ehdr, e_shoff), offset); }
    template <typename T>
    ElfPatch& put(std::size_t offset, T value) {
        if (offset + sizeof(T) > m_bytes.size()) throw std::runtime_error("no such place in the fixture");
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    // A field of program header `index`, such as offsetof(Elf32_Phdr, p_paddr).
    ElfPatch& segment(std::size_t index, std::size_t field, std::uint32_t value) {
        const Elf32_Ehdr header = get<Elf32_Ehdr>(0);
        return put(header.e_phoff + index * header.e_phentsize + field, value);
    }
    // A field of the section named `name`, such as offsetof(Elf32_Shdr, sh_addr).
    ElfPatch& section(std::string_view name, std::size_t field, std::uint32_t value) {
        return put(sectionAt(name) + field, value);
    }
    // The section `name` takes the name of `other`.
    ElfPatch& rename(std::string_view name, std::string_view other) {
        const std::uint32_t otherName = get<Elf32_Shdr>(sectionAt(other)).sh_name;
        return section(name, offsetof(Elf32_Shdr, sh_name), otherName);
    }
    ElfPatch& cut(std::size_t size) {
        m_bytes.resize(size);
        return *this;
    }

    const std::string& bytes() const { return m_bytes; }
    std::string write(const ScratchFolder& folder, const std::string& name) const {
        writeText(folder.path(name), m_bytes);
        return folder.path(name);
    }

private:
    template <typename T>
    T get(std::size_t offset) const {
        if (offset + sizeof(T) > m_bytes.size()) throw std::runtime_error("no such place in the fixture");
        T value;
        std::memcpy(&value, m_bytes.data() + offset, sizeof value);
        return value;
    }
    std::size_t sectionAt(std::string_view name) const {
        const Elf32_Ehdr header = get<Elf32_Ehdr>(0);
        const Elf32_Shdr names = get<Elf32_Shdr>(header.e_shoff + header.e_shstrndx * header.e_shentsize);
        for (std::size_t i = 0; i < header.e_shnum; ++i) {
            const std::size_t at = header.e_shoff + i * header.e_shentsize;
            const std::size_t nameAt = names.sh_offset + get<Elf32_Shdr>(at).sh_name;
            if (nameAt < m_bytes.size() && std::string_view(m_bytes.c_str() + nameAt) == name) return at;
        }
        throw std::runtime_error("no section " + std::string(name) + " in the fixture");
    }

    std::string m_bytes;
};

}  // namespace kvtest
