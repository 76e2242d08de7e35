// SPDX-License-Identifier: MIT
#include "platform/com/Variant.h"

#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

using com::Variant;
using com::VarType;

namespace {

TEST(Text, KeepsLengthZeroBytesAndOwnership) {
    // The string_view of length 3 keeps the zero byte in the middle. Text stores the length and
    // ends with a zero byte after the last character.
    com::Text text(std::string_view("a\0b", 3));
    EXPECT_EQ(text.view().size(), 3u);
    EXPECT_EQ(com::textLength(text.get()), 3u);
    EXPECT_EQ(text.get()[3], '\0');
    com::Text moved = std::move(text);
    // Moving leaves the source with a null pointer, and textView of null gives "".
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(moved.view(), std::string_view("a\0b", 3));
    EXPECT_EQ(com::textView(nullptr), "");
}

struct Conversion {
    Variant from;
    VarType to;
    const char* expected;  // as text, or nullptr when the conversion fails
    int error;
};

TEST(Variant, ConvertsLikeLateBindingExpects) {
    const Conversion cases[] = {
        {Variant(" 12 "), VarType::Int32, "12", 0},
        {Variant("2.5"), VarType::Int16, "2", 0},
        {Variant("3.5"), VarType::Int32, "4", 0},
        {Variant("&HFFFF"), VarType::Int16, "-1", 0},
        {Variant(true), VarType::Int32, "-1", 0},
        {Variant(), VarType::Int32, "0", 0},
        {Variant(), VarType::Text, "", 0},
        {Variant("True"), VarType::Bool, "True", 0},
        {Variant("0"), VarType::Bool, "False", 0},
        {Variant(1.5), VarType::Text, nullptr, 0},  // text uses the locale's separator: checked below
        {Variant(-2147483643), VarType::UInt32, "2147483653", 0},
        {Variant(4294967295.0), VarType::UInt32, "4294967295", 0},
        {Variant("abc"), VarType::Int32, nullptr, kv::ErrTypeMismatch},
        {Variant(""), VarType::Double, nullptr, kv::ErrTypeMismatch},
        {Variant(40000), VarType::Int16, nullptr, kv::ErrOverflow},
        {Variant(1e300), VarType::Single, nullptr, kv::ErrOverflow},
        {Variant(5e9), VarType::UInt32, nullptr, kv::ErrOverflow},
        {Variant::null(), VarType::Int32, nullptr, com::kErrInvalidNull},
        {Variant::missing(), VarType::Text, nullptr, kv::ErrTypeMismatch},
        {Variant("x"), VarType::Dispatch, nullptr, kv::ErrTypeMismatch},
    };
    int row = 0;
    for (const Conversion& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++) + " to " + std::string(com::typeName(c.to)));
        if (c.error) {
            EXPECT_FAILURE(c.from.convertedTo(c.to), c.error, "Korvid");
        } else if (c.expected) {
            Variant converted = c.from.convertedTo(c.to);
            EXPECT_EQ(converted.type(), c.to);
            EXPECT_EQ(converted.toText(), c.expected);
        }
    }
    std::string text = Variant(1.5).toText();
    // The decimal separator follows the locale, so either form passes.
    EXPECT_TRUE(text == "1.5" || text == "1,5") << text;
}

TEST(Variant, CopiesOwnTextAndReferencesWriteThrough) {
    Variant a("hello");
    Variant b = a;
    // Copying a Text variant copies the buffer rather than sharing the pointer.
    EXPECT_NE(a.raw()->text, b.raw()->text);
    EXPECT_EQ(b.toText(), "hello");

    double target = 1;
    Variant ref = Variant::ref(target);
    EXPECT_TRUE(ref.isRef());
    // Assigning through a reference converts to the target's type: "2.25" becomes the double 2.25.
    ref.assign(Variant("2.25"));
    EXPECT_EQ(target, 2.25);
    Variant copy = ref;  // a copy of a reference still refers to the same storage
    copy.assign(Variant(3));
    EXPECT_EQ(target, 3);
    EXPECT_EQ(ref.value().type(), VarType::Double);

    Variant inner(1);
    // A reference to a Variant takes the assigned value's type instead of converting it.
    Variant toVariant = Variant::ref(inner);
    toVariant.assign(Variant("text"));
    EXPECT_EQ(inner.type(), VarType::Text);

    std::int16_t small = 0;
    // 70000 does not fit in int16, so the assignment fails and the target keeps its 0.
    EXPECT_FAILURE(Variant::ref(small).assign(Variant(70000)), kv::ErrOverflow, "Korvid");
    EXPECT_EQ(small, 0);
}

}  // namespace
