// SPDX-License-Identifier: MIT
#pragma once
// The AVR tool chain's own extraction of a memory from an ELF file, read back with the Intel HEX
// reader: what the ELF reader's bytes must equal. avr-objcopy (Debian binutils-avr, installed by
// scripts/setup) is looked up on PATH at test time; without it a test fails saying so.

#include "base/testsupport/Process.h"
#include "korvid/engine/Image.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kvtest {

inline std::string avrObjcopyPath() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin";
    while (true) {
        const std::size_t end = std::min(folders.find(':'), folders.size());
        const std::string candidate = std::string(folders.substr(0, end)) + "/avr-objcopy";
        if (end > 0 && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == folders.size()) break;
        folders.remove_prefix(end + 1);
    }
    throw std::runtime_error("avr-objcopy is not on PATH: scripts/setup installs it (Debian binutils-avr)");
}

enum class AvrMemory { Flash, Eeprom };

// The memory as `avr-objcopy -O ihex -R .eeprom` (flash; `alsoRemoved` names further sections to
// leave out) or `avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex` (EEPROM) makes it
// into `hexFile`, read back.
inline engine::ImageRead avrObjcopyImage(const std::string& elfFile, AvrMemory memory, const std::string& hexFile,
                                         const std::vector<std::string>& alsoRemoved = {}) {
    std::vector<std::string> arguments;
    if (memory == AvrMemory::Flash) {
        arguments = {"-O", "ihex", "-R", ".eeprom"};
        for (const std::string& section : alsoRemoved) arguments.insert(arguments.end(), {"-R", section});
    } else {
        arguments = {"-j", ".eeprom", "--change-section-lma", ".eeprom=0", "-O", "ihex"};
    }
    arguments.insert(arguments.end(), {elfFile, hexFile});
    const ProgramRun run = runProgram(avrObjcopyPath(), arguments);
    if (run.exitCode != 0) throw std::runtime_error("avr-objcopy failed: " + run.err);
    return engine::readImage(hexFile);
}

}  // namespace kvtest
