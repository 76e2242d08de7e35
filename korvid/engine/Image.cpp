// SPDX-License-Identifier: MIT
#include "korvid/engine/Image.h"

#include "base/Convert.h"
#include "base/File.h"
#include "base/Text.h"
#include "korvid/engine/IntelHex.h"

#include <openssl/evp.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace engine {

namespace {

constexpr std::int32_t kImageTop = 0x10000;         // the image holds indices 0 to 10000 hex
constexpr std::int32_t kFirstUnsupported = 0x8000;  // addresses travel as 16-bit signed values
constexpr std::size_t kMaxImageFile = 16u << 20;    // far above any HEX file of a 64 KiB image

std::string inputFileError(const std::string& file, std::int32_t line, const std::string& what) {
    return "Error in the input file " + file + ", line " + std::to_string(line) + ": " + what;
}

}  // namespace

TransferShape Image::shape() const noexcept {
    TransferShape shape;
    if (!hasData()) return shape;
    shape.wireBytes = 2;  // the end mark
    for (std::int32_t address = lowest; address <= highest; ++address) {
        shape.wireBytes += bytes[static_cast<std::size_t>(address)] == kEscape ? 2 : 1;
        if ((address & kBlockMask) == kBlockMask) ++shape.reports;
    }
    ++shape.reports;  // the report after the end mark
    return shape;
}

std::string Image::sha256Hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : sha256) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::array<std::uint8_t, 32> sha256Of(std::string_view content) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("SHA-256 is not available");
    return digest;
}

ImageRead readImage(const std::string& file) {
    ImageRead result;
    // Only a regular file of sane size: a FIFO would block with the target logged in, and a
    // device such as /dev/zero would be read until memory runs out.
    const kv::FileRead read = file.empty() ? kv::FileRead{{}, ENOENT} : kv::readWholeFile(file, kMaxImageFile);
    if (!read.ok()) {
        result.reason = Reason::ImageUnreadable;
        result.message = "Error opening the input file " + file;
        return result;
    }
    auto image = std::make_shared<Image>();
    result.reason = parseImage(file, read.content, *image, result.message);
    if (result.reason != Reason::None) return result;
    image->fileBytes = read.content.size();
    image->sha256 = sha256Of(read.content);
    result.image = std::move(image);
    return result;
}

Reason parseImage(const std::string& file, std::string_view content, Image& image, std::string& message) {
    image.file = file;
    image.bytes.assign(kImageTop + 1, 0xFF);
    image.lowest = kImageTop;
    image.highest = 0;
    // Editors on some systems put a byte-order mark in front; it must not hide the first record.
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);

    // Lines end in CR LF, LF or CR alike: files pass through editors and mail of every kind.
    std::size_t begin = 0;
    std::int32_t lineNumber = 0;
    intelhex::Record record;
    while (begin < content.size()) {
        std::size_t end = content.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = content.size();
        const std::string_view line = kv::trimBlanks(content.substr(begin, end - begin));
        begin = end + 1;
        if (end < content.size() && content[end] == '\r' && begin < content.size() && content[begin] == '\n') ++begin;
        ++lineNumber;

        if (line.empty() || line[0] != ':') continue;
        if (const std::optional<std::string> fault = intelhex::readRecord(line, record)) {
            message = inputFileError(file, lineNumber, *fault);
            return Reason::ImageInvalid;
        }
        if (record.type == intelhex::ExtendedSegmentAddress || record.type == intelhex::ExtendedLinearAddress) {
            // Extended addresses reach beyond 64 KiB, where no supported part has memory; a base
            // of 0 (written first by many tools) changes nothing.
            if (record.count != 2) {
                message = inputFileError(file, lineNumber, "an extended address record needs 2 data bytes");
                return Reason::ImageInvalid;
            }
            const auto base = static_cast<std::uint32_t>(static_cast<unsigned char>(record.data[0]) << 8 |
                                                         static_cast<unsigned char>(record.data[1]));
            if (base != 0) {
                message = inputFileError(
                    file, lineNumber,
                    std::string(record.type == intelhex::ExtendedSegmentAddress ? "extended segment address "
                                                                                : "extended linear address ") +
                        kv::hexDigits(base, 4) + " is not supported");
                return Reason::ImageInvalid;
            }
            continue;
        }
        if (record.type != intelhex::Data || record.count == 0) continue;
        const std::int32_t last = record.address + record.count - 1;
        if (last >= kFirstUnsupported) {
            // Addresses travel to the device as 16-bit signed values; no supported part has
            // memory up there, so such a file is for another part or damaged.
            message = inputFileError(
                file, lineNumber,
                record.address >= kFirstUnsupported
                    ? "address " + kv::toHex(static_cast<std::uint32_t>(record.address)) + " is above 7FFF"
                    : "the record at " + kv::hexDigits(static_cast<std::uint32_t>(record.address), 4) +
                          " runs past 7FFF to " + kv::toHex(static_cast<std::uint32_t>(last)));
            return Reason::ImageInvalid;
        }
        for (std::int32_t i = 0; i < record.count; ++i)
            image.bytes[static_cast<std::size_t>(record.address + i)] =
                static_cast<std::uint8_t>(record.data[static_cast<std::size_t>(i)]);
        if (record.address < image.lowest) image.lowest = record.address;
        if (last > image.highest) image.highest = last;
    }
    if (image.lowest == kImageTop) {
        image.lowest = 0;
        image.highest = 0;
        image.bytes.resize(1);
    }
    return Reason::None;
}

}  // namespace engine
