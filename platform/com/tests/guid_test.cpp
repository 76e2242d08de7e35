// SPDX-License-Identifier: MIT
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// The unbraced, lowercase form must parse to the same id as the braced, uppercase one.
TEST(Guid, ParsesAndFormatsTheBracedForm) {
    constexpr com::Guid id = com::guid("{B2AC9C4A-5382-4DF5-85F3-A14E171FC462}");
    EXPECT_EQ(id.data1, 0xB2AC9C4Au);
    EXPECT_EQ(id.data2, 0x5382);
    EXPECT_EQ(id.data3, 0x4DF5);
    EXPECT_EQ(id.data4[0], 0x85);
    EXPECT_EQ(id.data4[7], 0x62);
    EXPECT_EQ(com::toString(id), "{B2AC9C4A-5382-4DF5-85F3-A14E171FC462}");
    EXPECT_EQ(com::parseGuid("b2ac9c4a-5382-4df5-85f3-a14e171fc462"), id);
}

// Each input breaks one rule: empty text, empty braces, a digit short, a digit over, a non-hex
// digit, a wrong separator, a missing brace, or a misplaced dash.
TEST(Guid, RefusesMalformedText) {
    for (const char* text :
         {"", "{}", "{B2AC9C4A-5382-4DF5-85F3-A14E171FC46}", "{B2AC9C4A-5382-4DF5-85F3-A14E171FC4622}",
          "{B2AC9C4A-5382-4DF5-85F3-A14E171FC46G}", "{B2AC9C4A+5382-4DF5-85F3-A14E171FC462}",
          "B2AC9C4A-5382-4DF5-85F3-A14E171FC462}", "{B2AC9C4A5382-4DF5-85F3-A14E171FC462-}"}) {
        EXPECT_FALSE(com::parseGuid(text)) << text;
    }
}

// a sorts before b, and a set built from a, b and a again holds two entries, so equal ids hash
// alike.
TEST(Guid, ComparesAndHashes) {
    com::Guid a = com::guid("{00000000-0000-0000-C000-000000000046}");
    com::Guid b = com::guid("{00020400-0000-0000-C000-000000000046}");
    EXPECT_NE(a, b);
    EXPECT_LT(a, b);
    std::unordered_set<com::Guid> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
