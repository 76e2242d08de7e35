// SPDX-License-Identifier: MIT
#pragma once
// The library's stored bitmaps, generated at build time and linked into the library as data.
// Control bitmaps are PNG files; the toolbox bitmaps are 24-bit device-independent bitmaps
// (header and pixels, as a resource holds them).

#include <cstddef>
#include <span>
#include <string_view>

namespace lumetra {

enum class BitmapFormat { Png, Dib };

struct StoredBitmap {
    std::string_view owner;  // class name, or "toolbox"
    std::string_view name;   // slot name ("d1", "al1", ...) or toolbox id ("30005")
    BitmapFormat format;
    std::span<const unsigned char> bytes;
};

std::span<const StoredBitmap> storedBitmaps() noexcept;

// Null when the library has no bitmap of that name.
const StoredBitmap* findStoredBitmap(std::string_view owner, std::string_view name) noexcept;

}  // namespace lumetra
