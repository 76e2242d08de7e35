// SPDX-License-Identifier: MIT
#include "tools/bootsim/MemoryFile.h"

#include "base/Failure.h"
#include "base/File.h"
#include "base/Text.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bootsim {

namespace {

// The size check comes first so that the substr start cannot wrap below zero: "a.h" against ".hex"
// is false at once, and only the last suffix.size() characters are compared, case ignored.
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && kv::equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

[[noreturn]] void badLine(const std::string& name, std::size_t line, const std::string& why) {
    kv::raise(kv::ErrInvalidCall, name + " line " + std::to_string(line) + ": " + why);
}

// Turns the error code from kv::readWholeFile into a kv::Failure. ENOENT alone becomes
// ErrFileNotFound, so a caller can tell a missing file from other access problems. Every case
// returns or raises, so the switch never falls out.
std::string readMemoryFile(const std::string& path) {
    kv::FileRead file = kv::readWholeFile(path, kMaxMemoryFileBytes);
    switch (file.error) {
        case 0:
            return std::move(file.content);
        case ENODEV:
            kv::raise(kv::ErrFileAccess, "cannot open " + path + ": not a regular file");
        case EFBIG:
            // The limit is shown in MiB: 16 * 1024 * 1024 / (1024 * 1024) gives "larger than 16
            // MiB".
            kv::raise(kv::ErrFileAccess, "cannot open " + path + ": larger than " +
                                             std::to_string(kMaxMemoryFileBytes / (1024 * 1024)) + " MiB");
        case ENOENT:
            kv::raise(kv::ErrFileNotFound, "cannot open " + path + ": " + std::strerror(file.error));
        default:
            kv::raise(kv::ErrFileAccess, "cannot open " + path + ": " + std::strerror(file.error));
    }
}

}  // namespace

// Only the name's ending decides, never the content: "IMG.HEX" is Intel HEX, while "img.hex.bak"
// and a name without a suffix are raw.
FileFormat fileFormatFor(const std::string& path) {
    for (const char* suffix : {".hex", ".eep", ".fls", ".ihx"})
        if (endsWithIgnoreCase(path, suffix)) return FileFormat::IntelHex;
    return FileFormat::Raw;
}

// Erases the memory to FF first, so any byte no record covers reads as erased. Each line is
// checked in full (form, digits, count, checksum) before its record is applied. `base` holds the
// offset from the last type 02 or 04 record and is added to every later data record's 16-bit
// offset. A type 01 record stops parsing, and lines after it are never read. Text without one is
// read to its end without complaint. A failure can leave earlier records already written.
void parseIntelHex(const std::string& text, std::vector<std::uint8_t>& memory, const std::string& name) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    std::uint32_t base = 0;
    std::istringstream lines(text);
    std::string line;
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.empty()) continue;
        if (line[0] != ':') badLine(name, number, "a record starts with ':'");
        // A record is ':' plus whole byte pairs, so its length is odd. Eleven characters is the
        // shortest: the colon, then count, two address bytes, type and checksum, each two digits.
        if (line.size() % 2 == 0 || line.size() < 11) badLine(name, number, "record too short or of odd length");
        std::vector<std::uint8_t> bytes;
        // The odd length checked above guarantees that line[i + 1] exists for every pair.
        for (std::size_t i = 1; i < line.size(); i += 2) {
            const int high = kv::hexDigitValue(line[i]);
            const int low = kv::hexDigitValue(line[i + 1]);
            if (high < 0 || low < 0) badLine(name, number, "not a hexadecimal digit");
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        // A record holds count data bytes plus count, two address bytes, type and checksum, hence
        // count + 5. For ":0100000041BE" that is 6 bytes for count 1.
        const std::size_t count = bytes[0];
        if (bytes.size() != count + 5) badLine(name, number, "byte count does not match the record");
        std::uint8_t sum = 0;
        // All bytes, the checksum included, must sum to zero modulo 256: in ":0100000041BE", 01 +
        // 41 + BE = 0x100, which leaves 0.
        for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0) badLine(name, number, "checksum mismatch");

        const std::uint32_t offset = (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[2];
        const std::uint8_t* data = bytes.data() + 4;
        switch (bytes[3]) {
            case 0x00:
                for (std::size_t i = 0; i < count; ++i) {
                    // Computed in 64 bits so that base + offset + i cannot wrap. On a 16384-byte
                    // flash, address 4000 (hex) raises "address 4000 is beyond the memory's 16384
                    // bytes".
                    const std::uint64_t address = static_cast<std::uint64_t>(base) + offset + i;
                    if (address >= memory.size()) {
                        char buffer[96];
                        std::snprintf(buffer, sizeof buffer, "address %llX is beyond the memory's %zu bytes",
                                      static_cast<unsigned long long>(address), memory.size());
                        badLine(name, number, buffer);
                    }
                    memory[address] = data[i];
                }
                break;
            case 0x01:
                return;
            case 0x02:
            case 0x04:
                if (count != 2) badLine(name, number, "an address record holds two bytes");
                // Type 02 shifts its value left by 4, type 04 left by 16. Data 00 01 in a type 04
                // record and data 10 00 in a type 02 record both give base 0x10000.
                base = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) << (bytes[3] == 0x02 ? 4 : 16);
                break;
            case 0x03:
            case 0x05:
                break;  // start addresses mean nothing to a memory image
            default:
                badLine(name, number, "unknown record type " + std::to_string(bytes[3]));
        }
    }
}

// Writes one data record per 16-byte row and leaves out rows that are all FF, so an erased memory
// comes out as the end record alone. A type 04 record goes in front of the first row written in
// each new 64 KiB window. The text always ends with the type 01 record.
std::string formatIntelHex(const std::vector<std::uint8_t>& memory) {
    std::string out;
    auto record = [&out](std::uint8_t type, std::uint32_t offset, const std::uint8_t* data, std::size_t count) {
        // The sum starts with count, both offset bytes and type, then takes each data byte; its
        // two's complement is written so that the record sums to zero, as parseIntelHex checks.
        // The end record sums to 1, giving ":00000001FF".
        std::uint8_t sum = static_cast<std::uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
        out += ':' + kv::hexDigits(static_cast<std::uint32_t>(count), 2) + kv::hexDigits(offset, 4) +
               kv::hexDigits(type, 2);
        for (std::size_t i = 0; i < count; ++i) {
            out += kv::hexDigits(data[i], 2);
            sum = static_cast<std::uint8_t>(sum + data[i]);
        }
        out += kv::hexDigits(static_cast<std::uint8_t>(-sum), 2) + "\r\n";
    };
    std::uint32_t upper = 0;
    for (std::size_t address = 0; address < memory.size(); address += 16) {
        // The last row is shorter when the size is not a multiple of 16: a 20-byte memory gives
        // rows of 16 and 4.
        const std::size_t count = std::min<std::size_t>(16, memory.size() - address);
        const auto row = memory.begin() + static_cast<std::ptrdiff_t>(address);
        if (std::all_of(row, row + static_cast<std::ptrdiff_t>(count), [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        // `upper` starts at 0, so memories under 64 KiB get no type 04 record. The first row at
        // 0x10000 emits one with data 00 01.
        if ((address >> 16) != upper) {
            upper = static_cast<std::uint32_t>(address >> 16);
            const std::uint8_t value[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            record(0x04, 0, value, 2);
        }
        record(0x00, static_cast<std::uint32_t>(address), memory.data() + address, count);
    }
    record(0x01, 0, nullptr, 0);
    return out;
}

// Intel HEX content is handed to parseIntelHex, which erases the memory itself. A raw file's size
// is checked before the memory is touched, so one that is too long leaves the memory as it was.
void loadMemory(const std::string& path, std::vector<std::uint8_t>& memory) {
    const std::string content = readMemoryFile(path);
    if (fileFormatFor(path) == FileFormat::IntelHex) {
        parseIntelHex(content, memory, path);
        return;
    }
    if (content.size() > memory.size())
        kv::raise(kv::ErrInvalidCall, path + ": " + std::to_string(content.size()) + " bytes do not fit the memory's " +
                                          std::to_string(memory.size()));
    std::fill(memory.begin(), memory.end(), 0xFF);
    std::copy(content.begin(), content.end(), memory.begin());
}

// Filesystem errors are caught in `error`, so a path that cannot be examined counts as no folder.
// An empty parent means a bare name in the current folder. The folder itself must be writable,
// because saveMemory creates its temporary file beside the target.
void checkSavable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error)) kv::raise(kv::ErrFileAccess, "cannot write " + path + ": it is a folder");
    const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    if (!fs::is_directory(folder, error))
        kv::raise(kv::ErrFileAccess, "cannot write " + path + ": no folder " + folder.string());
    if (::access(folder.c_str(), W_OK) != 0)
        kv::raise(kv::ErrFileAccess, "cannot write " + path + ": " + std::strerror(errno));
}

// The full content is built in memory and written to "<path>.part", then renamed over `path`. If a
// write or the rename fails, the temporary file is removed before raising, and `path` is left
// unchanged. The inner block closes the descriptor before the rename.
void saveMemory(const std::string& path, const std::vector<std::uint8_t>& memory) {
    const std::string content = fileFormatFor(path) == FileFormat::IntelHex ? formatIntelHex(memory)
                                                                            : std::string(memory.begin(), memory.end());
    const std::string temporary = path + ".part";
    {
        // O_NOFOLLOW: a link planted under the temporary name would make the save overwrite its target.
        kv::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out.valid()) {
            const int error = errno;
            kv::raise(kv::ErrFileAccess, "cannot write " + temporary + ": " +
                                             (error == ELOOP ? "it is a symbolic link, which is not followed; remove it"
                                                             : std::strerror(error)));
        }
        std::string_view rest = content;
        // write may take fewer bytes than offered, so only what it took is dropped and the rest is
        // offered again. EINTR retries without dropping anything.
        while (!rest.empty()) {
            const ssize_t written = ::write(out.get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                const int error = errno;
                std::remove(temporary.c_str());
                kv::raise(kv::ErrFileAccess, "cannot write " + temporary + ": " + std::strerror(error));
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        kv::raise(kv::ErrFileAccess, "cannot replace " + path + ": " + std::strerror(error));
    }
}

}  // namespace bootsim
