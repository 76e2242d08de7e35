#pragma once
// Shared pictures: an image in memory behind a reference-counted dispatch object, so that
// controls can show one stored bitmap in several places without copying pixels. Pictures never
// change once made; the window layer turns one into a pixmap.
//
// The object's dispatch interface has the read-only properties Handle (the default member: a
// number unique in the process for each picture, never 0), Width and Height in pixels.

#include "platform/com/Interfaces.h"

#include <cstdint>
#include <vector>

namespace com {

struct PictureData {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows from the top, width * height of them
};

inline constexpr Guid kPictureIid = guid("{23CCFB54-7E06-4D4F-A042-8F4B20484548}");

// A new picture holding the image. Raises 5 for negative sizes or a pixel count that is not
// width * height.
Ptr<IDispatch> makePicture(PictureData data);

// The image of a picture object, or nullptr for Nothing and for other objects. Valid while the
// object lives.
const PictureData* pictureData(IUnknown* object) noexcept;
const PictureData* pictureData(IDispatch* object) noexcept;
// The picture's Handle, 0 for Nothing and other objects.
std::uint32_t pictureHandle(IUnknown* object) noexcept;
std::uint32_t pictureHandle(IDispatch* object) noexcept;

}  // namespace com
