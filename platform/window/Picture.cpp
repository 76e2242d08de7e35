// SPDX-License-Identifier: MIT
#include "platform/window/Picture.h"

#include "platform/window/internal/PictureData.h"

#include <atomic>

namespace win {
namespace {

// Hands out handles from one process-wide atomic counter that starts at 0x20000 and steps by 4, so
// the first pictures get 0x20000, 0x20004 and so on, even when pictures are made on several
// threads; the mask keeps the value non-negative as a signed 32-bit Handle.
Handle nextPictureHandle() noexcept {
    static std::atomic<std::uint32_t> next{0x20000};
    return static_cast<Handle>(next.fetch_add(4) & 0x7FFFFFFF);
}

}  // namespace

Picture::Picture(std::unique_ptr<Data> data) : m_data(std::move(data)), m_handle(nextPictureHandle()) {}

Picture::~Picture() = default;

// QImage::fromData works out the format from the bytes themselves, and any bytes it cannot decode
// give a null image and so a null PictureRef.
PictureRef Picture::fromFile(std::span<const unsigned char> bytes) {
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    if (image.isNull()) return nullptr;
    auto data = std::make_unique<Data>();
    data->image = std::move(image);
    return PictureRef(new Picture(std::move(data)));
}

PictureRef Picture::filled(Size size, Rgb colour) {
    // RGB32 has no alpha, so a filled picture is fully opaque.
    QImage image(size.width, size.height, QImage::Format_RGB32);
    image.fill(QColor(colour.r, colour.g, colour.b));
    auto data = std::make_unique<Data>();
    data->image = std::move(image);
    return PictureRef(new Picture(std::move(data)));
}

Size Picture::size() const noexcept { return {m_data->image.width(), m_data->image.height()}; }

Rgb Picture::pixel(Point p) const {
    const QRgb c = m_data->image.pixel(p.x, p.y);
    // The alpha channel is dropped; only red, green and blue reach the caller.
    return {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))};
}

}  // namespace win
