// SPDX-License-Identifier: MIT
#pragma once
// A picture: an immutable bitmap that display slots share by reference. Its handle tells two
// pictures apart without comparing pixels, so a slot can skip assigning the one it already shows.

#include "platform/window/Colour.h"
#include "platform/window/Types.h"

#include <memory>
#include <span>

namespace win {

class Picture;
using PictureRef = std::shared_ptr<const Picture>;

class Picture {
public:
    // Decodes a PNG or BMP file's bytes; null when they are not a picture.
    static PictureRef fromFile(std::span<const unsigned char> bytes);
    // A picture of one colour (for tests and placeholders).
    static PictureRef filled(Size size, Rgb colour);

    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Unique among the pictures alive in the process, never 0.
    Handle handle() const noexcept { return m_handle; }
    Size size() const noexcept;
    Rgb pixel(Point p) const;

    struct Data;
    const Data& data() const noexcept { return *m_data; }

private:
    explicit Picture(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
    Handle m_handle;
};

}  // namespace win
