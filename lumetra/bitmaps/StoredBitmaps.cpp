// SPDX-License-Identifier: MIT
#include "lumetra/bitmaps/StoredBitmaps.h"

namespace lumetra {

// Defined by the generated table.
extern const StoredBitmap kStoredBitmaps[];
extern const std::size_t kStoredBitmapCount;

// A view over the generated table; it points at static data and copies nothing.
std::span<const StoredBitmap> storedBitmaps() noexcept { return {kStoredBitmaps, kStoredBitmapCount}; }

// A linear search that needs an exact match of both owner and name; with duplicates, the first
// entry wins.
const StoredBitmap* findStoredBitmap(std::string_view owner, std::string_view name) noexcept {
    for (const StoredBitmap& bitmap : storedBitmaps())
        if (bitmap.owner == owner && bitmap.name == name) return &bitmap;
    return nullptr;
}

}  // namespace lumetra
