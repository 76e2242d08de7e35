// SPDX-License-Identifier: MIT
#pragma once
// Memory images on disk. A name ending in ".hex", ".eep", ".fls" or ".ihx" (any case) is Intel
// HEX, anything else raw binary holding the memory from address 0.
//
// Failures (unreadable file, bad record, data beyond the memory) raise kv::Failure with a
// description that names the file and, for Intel HEX, the line. Only regular files of at most
// kMaxMemoryFileBytes are read, so that a FIFO or a device cannot block or exhaust the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bootsim {

enum class FileFormat { Raw, IntelHex };

inline constexpr std::size_t kMaxMemoryFileBytes = 16 * 1024 * 1024;

FileFormat fileFormatFor(const std::string& path);

// Fills `memory` (whose size is the memory's size) from the file; bytes the file does not give
// become FF. A raw file may be shorter than the memory, not longer.
void loadMemory(const std::string& path, std::vector<std::uint8_t>& memory);

// Writes the whole memory; Intel HEX leaves out 16-byte rows that are all FF. The file is
// replaced in one step, so a reader never sees half of it.
void saveMemory(const std::string& path, const std::vector<std::uint8_t>& memory);

// Raises when saveMemory could not write `path` later: it names a folder, or its folder is
// missing or not writable. Checked before serving, so that a session's result is not lost.
void checkSavable(const std::string& path);

// Intel HEX text to and from a memory image, for the functions above and for tests.
void parseIntelHex(const std::string& text, std::vector<std::uint8_t>& memory, const std::string& name);
std::string formatIntelHex(const std::vector<std::uint8_t>& memory);

}  // namespace bootsim
