// SPDX-License-Identifier: MIT
#include "tools/xsession/KorvidLook.h"

#include <algorithm>

namespace korvidlook {

int luminance(std::uint32_t rgb) {
    return (299 * static_cast<int>(rgb >> 16 & 0xff) + 587 * static_cast<int>(rgb >> 8 & 0xff) +
            114 * static_cast<int>(rgb & 0xff)) /
           1000;
}

namespace {

bool isInk(std::uint32_t rgb) { return luminance(rgb) < 128; }
// Also the grey edge of a glyph that is cut off.
bool isGlyphPart(std::uint32_t rgb) { return luminance(rgb) < 200; }
bool isWhite(std::uint32_t rgb) {
    return (rgb >> 16 & 0xff) >= 0xf0 && (rgb >> 8 & 0xff) >= 0xf0 && (rgb & 0xff) >= 0xf0;
}

}  // namespace

// The progress view covers the settings frames with the message list's white.
bool progressShown(const Image& window) {
    const Image list = window.crop(at::lstLogging);
    if (list.pixels.empty()) return false;
    const auto white = std::count_if(list.pixels.begin(), list.pixels.end(), isWhite);
    return white * 10 >= static_cast<long>(list.pixels.size()) * 7;
}

// Lines of text in the message list: bands of rows with ink in them.
int listLines(const Image& window) {
    const Image list =
        window.crop({at::lstLogging.x + 3, at::lstLogging.y + 3, at::lstLogging.width - 6, at::lstLogging.height - 6});
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < list.height; ++y) {
        bool ink = false;
        for (int x = 0; x < list.width && !ink; ++x) ink = isInk(list.at(x, y));
        if (ink && !inBand) ++bands;
        inBand = ink;
    }
    return bands;
}

// How much of a progress bar is filled: the share of its top inner row (clear of the caption)
// in the saturated fill colour.
double barFilled(const Image& window, const Rect& bar) {
    const Image row = window.crop({bar.x + 2, bar.y + 3, bar.width - 4, 1});
    if (row.pixels.empty()) return 0;
    const auto filled = std::count_if(row.pixels.begin(), row.pixels.end(), [](std::uint32_t rgb) {
        const int r = static_cast<int>(rgb >> 16 & 0xff), b = static_cast<int>(rgb & 0xff);
        return b - r > 60;
    });
    return static_cast<double>(filled) / static_cast<double>(row.pixels.size());
}

// An enabled button writes its caption in black; a disabled one in grey.
bool buttonEnabled(const Image& window, const Rect& button) {
    const Image inside = window.crop({button.x + 5, button.y + 4, button.width - 10, button.height - 8});
    int darkest = 255;
    for (std::uint32_t rgb : inside.pixels) darkest = std::min(darkest, luminance(rgb));
    return !inside.pixels.empty() && darkest < 80;
}

// A value that fits its box keeps clear of the box's inner edges; one that does not is cut there.
bool valueFits(const Image& window, const Rect& box) {
    for (int y = box.y + 4; y < box.y + box.height - 4; ++y)
        for (int x : {box.x + 2, box.x + 3, box.x + box.width - 4, box.x + box.width - 3})
            if (isGlyphPart(window.at(x, y))) return false;
    return true;
}

// A group frame's right-hand line runs unbroken from below its top corner to above its bottom
// one: a caption that reaches over it breaks it.
bool frameLineUnbroken(const Image& window, const Rect& frame) {
    const int right = frame.x + frame.width;
    const Image strip = window.crop({right - 4, frame.y + 10, 4, frame.height - 16});
    if (strip.pixels.empty()) return false;
    for (int y = 1; y < strip.height; ++y)
        if (!std::equal(strip.pixels.begin(), strip.pixels.begin() + strip.width,
                        strip.pixels.begin() + static_cast<std::ptrdiff_t>(y) * strip.width))
            return false;
    return true;
}

}  // namespace korvidlook
