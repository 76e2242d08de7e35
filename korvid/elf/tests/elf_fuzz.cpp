// SPDX-License-Identifier: MIT
// libFuzzer's entry: any bytes through the ELF reader and the format recognition. Besides the
// sanitizers' findings, an image that breaks the reader's promises stops the run. Built and run
// by scripts/fuzz-elf, never by a normal build.

#include "korvid/elf/ElfImage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool promise) {
    if (!promise) __builtin_trap();
}

void checkImage(const engine::ImageSnapshot& image, std::size_t fileBytes) {
    require(image != nullptr);
    require(image->fileBytes == fileBytes);
    if (!image->hasData()) return;
    require(image->bytes.size() == 0x10001);
    require(0 <= image->lowest && image->lowest <= image->highest && image->highest <= 0x7FFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    for (const elf::Take take : {elf::Take::Flash, elf::Take::Both}) {
        const elf::ElfRead read = elf::parseElf("fuzz.elf", content, take);
        if (read.reason != engine::Reason::None) {
            require(!read.flash && !read.eeprom);
            require(std::string_view(read.message).starts_with("Error in the input file fuzz.elf: "));
            continue;
        }
        require(read.message.empty());
        checkImage(read.flash, size);
        require(read.flash->hasData());
        if (take == elf::Take::Both) checkImage(read.eeprom, size);
    }
    const elf::Format format = elf::recognise(content);
    require(!elf::formatName(format).empty());
    return 0;
}
