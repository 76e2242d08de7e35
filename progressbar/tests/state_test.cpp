// SPDX-License-Identifier: MIT
// What the bar shows for a range and a value: the drawn value, the filled width and the two
// automatic captions, including empty, reversed, negative and full 32-bit ranges.

#include "progressbar/BarState.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace {

using progressbar::AutoCaption;
using progressbar::BarSettings;

// One row of the table: a range and value, the width filled on a bar 200 wide, and the expected
// captions; e.g. 999 of 0..1000 is 199.8, expected as 199, so filling rounds down.
struct Case {
    const char* name;
    std::int32_t min, max, value;
    int filledOf200;
    const char* percent;
    const char* valueOfMax;  // with the separator "von"
};

// Values outside the range are clamped first, so 250 of 0..100 fills fully; with Min above Max the
// caption still shows Min. In the whole 32-bit range the span 2^32-1 exceeds int32, yet 0 must
// fill half.
const Case kCases[] = {
    {"empty", 0, 100, 0, 0, "0%", "0 von 100"},
    {"37 percent", 0, 100, 37, 74, "37%", "37 von 100"},
    {"full", 0, 100, 100, 200, "100%", "100 von 100"},
    {"just below full rounds down", 0, 1000, 999, 199, "99%", "999 von 1000"},
    {"three of four", 0, 4, 3, 150, "75%", "3 von 4"},
    {"above the range clamps", 0, 100, 250, 200, "100%", "100 von 100"},
    {"below the range clamps", 10, 20, -5, 0, "0%", "10 von 20"},
    {"min equals max", 0, 0, 0, 0, "0%", "0 von 0"},
    {"min above max for a moment", 500, 100, 300, 0, "0%", "500 von 100"},
    {"negative range", -100, -50, -75, 100, "50%", "-75 von -50"},
    {"range across zero", -50, 50, 0, 100, "50%", "0 von 50"},
    {"whole 32-bit range", INT_MIN, INT_MAX, 0, 100, "50%", "0 von 2147483647"},
    {"image addresses", 0x0000, 0x3FFF, 0x17AE, 74, "37%", "6062 von 16383"},
};

// Lets gtest print a failing case by its name rather than its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BarStateTest : public ::testing::TestWithParam<Case> {};

// One settings object is checked under each caption mode in turn; None must give empty text.
TEST_P(BarStateTest, FillingAndCaptions) {
    const Case& c = GetParam();
    BarSettings s{c.min, c.max, c.value, AutoCaption::Percent, "von"};
    EXPECT_EQ(progressbar::filledWidth(s, 200), c.filledOf200);
    EXPECT_EQ(progressbar::autoCaptionText(s), c.percent);
    s.autoCaption = AutoCaption::ValueOfMax;
    EXPECT_EQ(progressbar::autoCaptionText(s), c.valueOfMax);
    s.autoCaption = AutoCaption::None;
    EXPECT_EQ(progressbar::autoCaptionText(s), "");
}

// Test names may hold only letters, digits and underscores, so "whole 32-bit range" becomes
// "whole_32_bit_range".
INSTANTIATE_TEST_SUITE_P(Ranges, BarStateTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(BarState, EmptySeparatorLeavesOneBlank) {
    const BarSettings s{0, 4, 3, AutoCaption::ValueOfMax, ""};
    EXPECT_EQ(progressbar::autoCaptionText(s), "3 4");
}

// A zero or negative width gives no filling rather than a negative one.
TEST(BarState, NoWidthNoFilling) {
    const BarSettings s{0, 100, 50, AutoCaption::None, ""};
    EXPECT_EQ(progressbar::filledWidth(s, 0), 0);
    EXPECT_EQ(progressbar::filledWidth(s, -3), 0);
}

}  // namespace
