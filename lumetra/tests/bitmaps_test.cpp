// SPDX-License-Identifier: MIT
// The generated bitmaps against the looks the controls are drawn from: sizes, the colours of
// outlines, rims, faces and marks at the places they are described, and the toolbox resources'
// stored form.

#include "lumetra/bitmaps/StoredBitmaps.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using lumetra::findStoredBitmap;

// Looks a piece up by owner and name and decodes its bytes as PNG whatever its format field says.
// A missing entry and undecodable bytes both give a null image, so each caller's isNull assertion
// covers both. The toolbox entries are DIBs and are checked by their raw bytes further down
// instead.
QImage load(std::string_view owner, std::string_view name) {
    const lumetra::StoredBitmap* bitmap = findStoredBitmap(owner, name);
    if (!bitmap) return {};
    // QImage::fromData takes an int length, hence the cast; the "PNG" format hint stops Qt from
    // guessing the format from the bytes.
    return QImage::fromData(bitmap->bytes.data(), static_cast<int>(bitmap->bytes.size()), "PNG");
}

// Formats a pixel as "r,g,b" and drops alpha, so expectations ignore transparency and a mismatch
// prints both colours readably. For example, a pixel of qRgb(0, 60, 116) gives "0,60,116".
std::string rgb(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p));
}

// One expected piece size: the lookup key and the width and height in pixels.
struct Size {
    const char* owner;
    const char* name;
    int width;
    int height;
};

TEST(StoredBitmaps, SizesOfEveryControlBitmap) {
    // All button and text box pieces are 21 high. The pieces whose names end in 2 (and the form's
    // "m" pieces) are the stretched middles checked in MiddlePiecesAreUniformAcross. Their widths
    // only need to be at least one column.
    const Size sizes[] = {
        {"cmd_Lumetra_Button", "d1", 7, 21},     {"cmd_Lumetra_Button", "d2", 7, 21},
        {"cmd_Lumetra_Button", "d3", 8, 21},     {"cmd_Lumetra_Button", "h1", 7, 21},
        {"cmd_Lumetra_Button", "h2", 8, 21},     {"cmd_Lumetra_Button", "h3", 8, 21},
        {"cmd_Lumetra_Button", "c1", 7, 21},     {"cmd_Lumetra_Button", "c2", 8, 21},
        {"cmd_Lumetra_Button", "c3", 8, 21},     {"cmd_Lumetra_Button", "f1", 7, 21},
        {"cmd_Lumetra_Button", "f2", 12, 21},    {"cmd_Lumetra_Button", "f3", 8, 21},
        {"cmd_Lumetra_Button", "e1", 7, 21},     {"cmd_Lumetra_Button", "e2", 11, 21},
        {"cmd_Lumetra_Button", "e3", 8, 21},     {"txt_Lumetra_Lumetra", "d1", 5, 21},
        {"txt_Lumetra_Lumetra", "d2", 36, 21},   {"txt_Lumetra_Lumetra", "d3", 2, 21},
        {"txt_Lumetra_Lumetra", "a1", 5, 21},    {"txt_Lumetra_Lumetra", "a2", 29, 21},
        {"txt_Lumetra_Lumetra", "a3", 2, 21},    {"ctl_Lumetra_Form", "al1", 54, 20},
        {"ctl_Lumetra_Form", "am1", 6, 20},      {"ctl_Lumetra_Form", "ar1", 46, 20},
        {"ctl_Lumetra_Form", "al2", 3, 38},      {"ctl_Lumetra_Form", "ar2", 3, 61},
        {"ctl_Lumetra_Form", "al3", 18, 3},      {"ctl_Lumetra_Form", "am3", 9, 3},
        {"ctl_Lumetra_Form", "ar3", 24, 3},      {"ctl_Lumetra_Form", "dl1", 54, 20},
        {"ctl_Lumetra_Form", "dm1", 14, 20},     {"ctl_Lumetra_Form", "dr1", 46, 20},
        {"ctl_Lumetra_Form", "dl2", 3, 22},      {"ctl_Lumetra_Form", "dr2", 3, 13},
        {"ctl_Lumetra_Form", "dl3", 18, 3},      {"ctl_Lumetra_Form", "dm3", 72, 3},
        {"ctl_Lumetra_Form", "dr3", 24, 3},      {"ctl_Lumetra_Form", "h1", 46, 20},
        {"ctl_Lumetra_Form", "c1", 46, 20},      {"ctl_Lumetra_Form", "r3", 24, 3},
        {"stp_MSN_TabStrip", "img_on", 199, 33}, {"stp_MSN_TabStrip", "img_off", 185, 31},
    };
    // SCOPED_TRACE tags any failure with the entry's key. The ASSERT on a missing image ends the
    // whole test, so the entries after it go unchecked until it is present.
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::string(s.owner) + " " + s.name);
        const QImage image = load(s.owner, s.name);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), s.width);
        EXPECT_EQ(image.height(), s.height);
    }
    // The check box has 4 looks times 3 values, 12 bitmaps in all, each named by its look letter
    // then its value digit, for example "a" and "2" give "a2". All are 13 x 13.
    for (const char* look : {"d", "a", "c", "e"})
        for (const char* value : {"1", "2", "3"}) {
            // std::string(look) is needed because adding two const char* does not concatenate
            // them.
            const QImage box = load("chk_Lumetra_CheckBox", std::string(look) + value);
            ASSERT_FALSE(box.isNull()) << look << value;
            EXPECT_EQ(box.size(), QSize(13, 13)) << look << value;
        }
}

// One expected colour: the piece key, a pixel position inside that piece (origin top-left) and its
// "r,g,b" text as rgb() builds it.
struct Pixel {
    const char* owner;
    const char* name;
    int x;
    int y;
    const char* rgb;
};

TEST(StoredBitmaps, DescribedColours) {
    // Coordinates are in the piece's own pixels, not in a drawn control. A position outside the
    // piece would make QImage::pixel return 0, so the expected text would fail rather than crash.
    const Pixel pixels[] = {
        // Button outline, its rounded top-left corner and the normal gradient.
        {"cmd_Lumetra_Button", "d1", 0, 0, "227,220,203"},
        {"cmd_Lumetra_Button", "d1", 1, 0, "104,136,160"},
        {"cmd_Lumetra_Button", "d1", 2, 0, "34,84,130"},
        {"cmd_Lumetra_Button", "d1", 0, 10, "0,60,116"},
        {"cmd_Lumetra_Button", "d2", 3, 0, "0,60,116"},
        {"cmd_Lumetra_Button", "d2", 3, 20, "0,60,116"},
        {"cmd_Lumetra_Button", "d3", 7, 10, "0,60,116"},
        {"cmd_Lumetra_Button", "d2", 0, 1, "255,255,255"},
        {"cmd_Lumetra_Button", "d2", 0, 16, "240,240,234"},
        {"cmd_Lumetra_Button", "d2", 0, 17, "236,235,230"},
        {"cmd_Lumetra_Button", "d2", 0, 18, "226,223,214"},
        {"cmd_Lumetra_Button", "d2", 0, 19, "214,208,197"},
        // Hovered: orange rim rows and side columns.
        {"cmd_Lumetra_Button", "h2", 0, 1, "255,240,207"},
        {"cmd_Lumetra_Button", "h2", 0, 2, "253,216,137"},
        {"cmd_Lumetra_Button", "h2", 0, 18, "248,179,48"},
        {"cmd_Lumetra_Button", "h2", 0, 19, "229,151,0"},
        {"cmd_Lumetra_Button", "h1", 1, 3, "254,223,154"},
        {"cmd_Lumetra_Button", "h1", 2, 17, "249,180,53"},
        {"cmd_Lumetra_Button", "h3", 6, 3, "254,223,154"},
        {"cmd_Lumetra_Button", "h3", 7, 10, "0,60,116"},
        // Focused: blue rim.
        {"cmd_Lumetra_Button", "f2", 5, 1, "206,231,255"},
        {"cmd_Lumetra_Button", "f2", 5, 2, "188,212,246"},
        {"cmd_Lumetra_Button", "f2", 5, 18, "137,173,228"},
        {"cmd_Lumetra_Button", "f2", 5, 19, "105,130,238"},
        {"cmd_Lumetra_Button", "f1", 1, 3, "186,211,245"},
        {"cmd_Lumetra_Button", "f3", 5, 17, "137,173,228"},
        // Pressed: the gradient turned round.
        {"cmd_Lumetra_Button", "c2", 0, 1, "209,204,193"},
        {"cmd_Lumetra_Button", "c2", 0, 2, "220,216,207"},
        {"cmd_Lumetra_Button", "c2", 0, 3, "229,228,221"},
        {"cmd_Lumetra_Button", "c2", 0, 16, "224,224,215"},
        {"cmd_Lumetra_Button", "c2", 0, 17, "226,226,218"},
        {"cmd_Lumetra_Button", "c2", 0, 18, "234,233,227"},
        {"cmd_Lumetra_Button", "c2", 0, 19, "242,241,238"},
        {"cmd_Lumetra_Button", "c1", 0, 10, "0,60,116"},
        // Disabled: grey outline, flat face.
        {"cmd_Lumetra_Button", "e2", 0, 0, "201,199,186"},
        {"cmd_Lumetra_Button", "e1", 0, 10, "201,199,186"},
        {"cmd_Lumetra_Button", "e2", 4, 10, "245,244,234"},
        // Text box: square outline, flat inside.
        {"txt_Lumetra_Lumetra", "d1", 0, 0, "127,157,185"},
        {"txt_Lumetra_Lumetra", "d1", 0, 10, "127,157,185"},
        {"txt_Lumetra_Lumetra", "d1", 1, 10, "255,255,255"},
        {"txt_Lumetra_Lumetra", "d1", 4, 10, "255,255,255"},
        {"txt_Lumetra_Lumetra", "d2", 0, 0, "127,157,185"},
        {"txt_Lumetra_Lumetra", "d2", 20, 20, "127,157,185"},
        {"txt_Lumetra_Lumetra", "d2", 20, 10, "255,255,255"},
        {"txt_Lumetra_Lumetra", "d3", 0, 10, "255,255,255"},
        {"txt_Lumetra_Lumetra", "d3", 1, 10, "127,157,185"},
        {"txt_Lumetra_Lumetra", "d3", 1, 0, "127,157,185"},
        {"txt_Lumetra_Lumetra", "a1", 0, 10, "201,199,186"},
        {"txt_Lumetra_Lumetra", "a1", 2, 10, "245,244,234"},
        {"txt_Lumetra_Lumetra", "a2", 7, 0, "201,199,186"},
        {"txt_Lumetra_Lumetra", "a3", 1, 5, "201,199,186"},
        // Check box: outlines, field shading, hover ring, marks.
        {"chk_Lumetra_CheckBox", "d1", 0, 6, "28,81,128"},
        {"chk_Lumetra_CheckBox", "d1", 1, 1, "220,220,215"},
        {"chk_Lumetra_CheckBox", "d1", 11, 11, "255,255,255"},
        {"chk_Lumetra_CheckBox", "d2", 1, 1, "226,226,221"},
        {"chk_Lumetra_CheckBox", "d2", 9, 3, "33,161,33"},
        {"chk_Lumetra_CheckBox", "d2", 5, 9, "33,161,33"},
        {"chk_Lumetra_CheckBox", "c1", 1, 1, "176,176,167"},
        {"chk_Lumetra_CheckBox", "c1", 11, 11, "241,239,223"},
        {"chk_Lumetra_CheckBox", "c2", 3, 5, "25,122,24"},
        {"chk_Lumetra_CheckBox", "c3", 3, 3, "24,116,22"},
        {"chk_Lumetra_CheckBox", "c3", 9, 9, "31,148,28"},
        {"chk_Lumetra_CheckBox", "d3", 3, 3, "109,187,108"},
        {"chk_Lumetra_CheckBox", "d3", 9, 9, "118,197,118"},
        {"chk_Lumetra_CheckBox", "a3", 6, 6, "33,161,33"},
        {"chk_Lumetra_CheckBox", "a1", 1, 1, "255,240,207"},
        {"chk_Lumetra_CheckBox", "a1", 11, 11, "248,179,48"},
        {"chk_Lumetra_CheckBox", "a1", 6, 6, "231,231,227"},
        {"chk_Lumetra_CheckBox", "a2", 9, 3, "33,161,33"},
        {"chk_Lumetra_CheckBox", "e1", 0, 0, "202,200,187"},
        {"chk_Lumetra_CheckBox", "e1", 6, 6, "255,255,255"},
        {"chk_Lumetra_CheckBox", "e2", 9, 3, "202,200,187"},
        {"chk_Lumetra_CheckBox", "e3", 12, 12, "199,199,199"},
        {"chk_Lumetra_CheckBox", "e3", 6, 6, "199,199,199"},
        {"chk_Lumetra_CheckBox", "e3", 1, 1, "243,243,243"},
        // Window frame: caption bands, close button, edges.
        {"ctl_Lumetra_Form", "am1", 3, 0, "93,179,255"},
        {"ctl_Lumetra_Form", "am1", 3, 1, "25,131,254"},
        {"ctl_Lumetra_Form", "am1", 3, 2, "3,115,254"},
        {"ctl_Lumetra_Form", "am1", 3, 13, "0,107,248"},
        {"ctl_Lumetra_Form", "am1", 3, 17, "10,120,255"},
        {"ctl_Lumetra_Form", "am1", 3, 18, "0,107,253"},
        {"ctl_Lumetra_Form", "am1", 3, 19, "1,74,223"},
        {"ctl_Lumetra_Form", "dm1", 3, 0, "159,186,235"},
        {"ctl_Lumetra_Form", "dm1", 3, 1, "134,172,232"},
        {"ctl_Lumetra_Form", "dm1", 3, 7, "122,153,224"},
        {"ctl_Lumetra_Form", "dm1", 3, 17, "129,167,232"},
        {"ctl_Lumetra_Form", "dm1", 3, 18, "125,154,227"},
        {"ctl_Lumetra_Form", "dm1", 3, 19, "121,147,222"},
        {"ctl_Lumetra_Form", "ar1", 34, 4, "255,255,255"},
        {"ctl_Lumetra_Form", "ar1", 28, 10, "255,255,255"},
        {"ctl_Lumetra_Form", "ar1", 29, 5, "243,182,167"},
        {"ctl_Lumetra_Form", "ar1", 29, 15, "219,64,25"},
        {"ctl_Lumetra_Form", "h1", 29, 5, "255,191,183"},
        {"ctl_Lumetra_Form", "h1", 29, 15, "251,82,63"},
        {"ctl_Lumetra_Form", "c1", 29, 5, "109,35,16"},
        {"ctl_Lumetra_Form", "c1", 29, 15, "161,51,23"},
        {"ctl_Lumetra_Form", "c1", 34, 10, "226,157,137"},
        {"ctl_Lumetra_Form", "dr1", 29, 5, "181,159,192"},
        {"ctl_Lumetra_Form", "dr1", 29, 15, "172,107,126"},
        {"ctl_Lumetra_Form", "dr1", 40, 10, "187,199,237"},
        {"ctl_Lumetra_Form", "al2", 0, 5, "7,52,218"},
        {"ctl_Lumetra_Form", "al2", 1, 5, "22,106,238"},
        {"ctl_Lumetra_Form", "al2", 2, 5, "8,85,221"},
        {"ctl_Lumetra_Form", "ar2", 2, 5, "0,59,218"},
        {"ctl_Lumetra_Form", "ar2", 0, 5, "0,19,140"},
        {"ctl_Lumetra_Form", "am3", 4, 0, "0,72,241"},
        {"ctl_Lumetra_Form", "am3", 4, 2, "0,19,140"},
        {"ctl_Lumetra_Form", "dl2", 0, 5, "116,128,220"},
        {"ctl_Lumetra_Form", "dr2", 0, 5, "79,83,188"},
        {"ctl_Lumetra_Form", "dm3", 30, 0, "117,134,220"},
        {"ctl_Lumetra_Form", "dm3", 30, 2, "79,83,188"},
    };
    for (const Pixel& p : pixels) {
        if (!p.owner) continue;
        // The trace carries the position as well, since many entries share one piece.
        SCOPED_TRACE(std::string(p.owner) + " " + p.name + " (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                     ")");
        const QImage image = load(p.owner, p.name);
        ASSERT_FALSE(image.isNull());
        // Comparing text instead of QRgb values ignores alpha and prints both colours on failure.
        EXPECT_EQ(rgb(image, p.x, p.y), p.rgb);
    }
}

// The controls stretch their middle pieces, so every column must be the same.
TEST(StoredBitmaps, MiddlePiecesAreUniformAcross) {
    // Only pieces the controls stretch sideways are listed. The caps and the check box pieces may
    // vary across their columns.
    const std::pair<const char*, const char*> middles[] = {
        {"cmd_Lumetra_Button", "d2"},  {"cmd_Lumetra_Button", "h2"}, {"cmd_Lumetra_Button", "c2"},
        {"cmd_Lumetra_Button", "f2"},  {"cmd_Lumetra_Button", "e2"}, {"txt_Lumetra_Lumetra", "d2"},
        {"txt_Lumetra_Lumetra", "a2"}, {"ctl_Lumetra_Form", "am1"},  {"ctl_Lumetra_Form", "dm1"},
        {"ctl_Lumetra_Form", "am3"},   {"ctl_Lumetra_Form", "dm3"}};
    for (const auto& [owner, name] : middles) {
        const QImage image = load(owner, name);
        ASSERT_FALSE(image.isNull()) << owner << " " << name;
        // Every column must equal column 0 in each row, since x starts at 1. ASSERT_EQ stops at
        // the first differing pixel, so a bad piece reports one place and not hundreds.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 1; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), image.pixel(0, y)) << owner << " " << name << " at " << x << "," << y;
    }
}

TEST(StoredBitmaps, CheckMarkIsExactlyThePixelsOfTheMark) {
    // The 21 pixels that make up the tick of the checked box, as (x, y) pairs in the 13 x 13
    // piece.
    const std::set<std::pair<int, int>> mark = {{9, 3}, {8, 4}, {9, 4}, {3, 5}, {7, 5}, {8, 5}, {9, 5},
                                                {3, 6}, {4, 6}, {6, 6}, {7, 6}, {8, 6}, {3, 7}, {4, 7},
                                                {5, 7}, {6, 7}, {7, 7}, {4, 8}, {5, 8}, {6, 8}, {5, 9}};
    const QImage checked = load("chk_Lumetra_CheckBox", "d2");
    ASSERT_FALSE(checked.isNull());
    // Only the interior from 1 to 11 is scanned, inside the one-pixel outline. Each pixel must
    // have the mark colour exactly when it is in the set, so a stray mark pixel and a missing one
    // both fail. This is the same colour DescribedColours expects at (9, 3) of d2.
    for (int y = 1; y < 12; ++y)
        for (int x = 1; x < 12; ++x)
            EXPECT_EQ(rgb(checked, x, y) == "33,161,33", mark.contains({x, y})) << x << "," << y;
}

// A toolbox bitmap is stored as a resource holds it: a 40-byte header and 16 x 15 pixels of
// 24 bits, rows padded to four bytes, 760 bytes in all.
TEST(StoredBitmaps, ToolboxBitmapsAre24BitDibs) {
    // Six resources, 30000 to 30005, are expected. The final check shows that 30006 is absent,
    // which bounds the range.
    for (int id = 30000; id <= 30005; ++id) {
        SCOPED_TRACE(id);
        const lumetra::StoredBitmap* bitmap = findStoredBitmap("toolbox", std::to_string(id));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->format, lumetra::BitmapFormat::Dib);
        // 760 is 40 header bytes plus 15 rows of 16 pixels times 3 bytes. That is 48 bytes per
        // row, already a multiple of four and so without padding: 40 + 15 * 48 = 760. The ASSERT
        // also keeps le() from reading past the end.
        ASSERT_EQ(bitmap->bytes.size(), 760u);
        // Reads n bytes starting at `at` as a little-endian unsigned value; bytes 40, 0, 0, 0 give
        // 40.
        auto le = [&](std::size_t at, std::size_t n) {
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t(bitmap->bytes[at + i]) << (8 * i);
            return v;
        };
        EXPECT_EQ(le(0, 4), 40u);   // header size
        EXPECT_EQ(le(4, 4), 16u);   // width
        EXPECT_EQ(le(8, 4), 15u);   // height
        // The two bytes at offset 12 hold the plane count and are not checked; the bit count
        // follows at 14.
        EXPECT_EQ(le(14, 2), 24u);  // bits per pixel
        EXPECT_EQ(le(16, 4), 0u);   // uncompressed
    }
    // A missing entry gives nullptr, not an empty bitmap.
    EXPECT_EQ(findStoredBitmap("toolbox", "30006"), nullptr);
}

}  // namespace
