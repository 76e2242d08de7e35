// SPDX-License-Identifier: MIT
// Random and mutated input for the text readers: every input is either read or refused with
// kErrBadFile, and whatever a property bag reads it writes back to the same bag.

#include "platform/com/PropertyBag.h"
#include "platform/com/Registry.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The seeds are mutated by index i % 3, so each reader also sees input shaped like the others'
// formats.
const char* const kSeeds[] = {
    "[typelib {922673CF-37DB-422E-A364-F0FDFC2813BD}]\nname = \"KorvidTest\"\nversion = \"2.5\"\nlibrary = \"/a "
    "b.so\"\n"
    "[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nname = \"Calc\"\nprogid = \"K.C\"\nlibrary = \"/a.so\"\n"
    "control = True\nmiscstatus = &H00020191\ntoolbox = 30000\n",
    "library = \"a/b.so\"\n# note\nlibrary = \"../c.so\"\n",
    "Caption = \"Start \\\"x\\\"\\n\\x01\"\nLeft = 240\nSmooth = True\nRatio = 1.5e-3\nS = single 2.5\nI = int16 -7\n"
    "C = uint32 14215660\nH = &HFF\nE = Empty\nN = Null\n",
};

// Applies one to six random edits: insert a byte, erase one, replace one, or erase a run of up to
// twelve, which erase cuts off at the end of the text.
std::string mutate(std::string text, std::mt19937& random) {
    static const char kAlphabet[] = "[]{}=\"\\#;\n\r\t &Hx0123456789-.eE+abcTrueFalse\xC3\xA9\x00\x7F";
    std::uniform_int_distribution<int> edits(1, 6);
    for (int n = edits(random); n > 0; --n) {
        // On empty text the position is 0, which only the insert edit uses.
        std::size_t at = text.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
        // The size minus 2 leaves out the literal's terminating NUL, while the explicit \x00
        // inside the table can still be picked.
        char c = kAlphabet[std::uniform_int_distribution<std::size_t>(0, sizeof kAlphabet - 2)(random)];
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size())), c);
                break;
            case 1:
                if (!text.empty()) text.erase(at, 1);
                break;
            case 2:
                if (!text.empty()) text[at] = c;
                break;
            default:
                if (!text.empty()) text.erase(at, std::uniform_int_distribution<std::size_t>(1, 12)(random));
                break;
        }
    }
    return text;
}

std::string randomBytes(std::mt19937& random) {
    // Between 0 and 200 bytes, each the low byte of one generator output, so any byte value can
    // occur.
    std::string text(std::uniform_int_distribution<std::size_t>(0, 200)(random), '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// Only kv::Failure is caught; any other exception escapes and fails the test, and a Failure must
// carry kErrBadFile and a non-empty description.
template <class F>
void expectReadOrRefused(const std::string& input, F&& read) {
    try {
        read();
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), com::kErrBadFile) << failure.description() << "\ninput: " << input;
        EXPECT_FALSE(failure.description().empty());
    }
}

TEST(Fuzz, TextReadersReadOrRefuseClearly) {
    // A fixed seed makes every run see the same inputs, so a failure can be reproduced.
    std::mt19937 random(20240531);
    int readBags = 0;
    for (int i = 0; i < 3000; ++i) {
        // Every fourth input is raw random bytes; the rest are mutated seeds.
        std::string input = i % 4 == 3 ? randomBytes(random) : mutate(kSeeds[i % 3], random);
        expectReadOrRefused(input, [&] { com::Registry::parse(input, "fuzz"); });
        expectReadOrRefused(input, [&] { com::parseManifest(input, "/base", "fuzz"); });
        expectReadOrRefused(input, [&] {
            com::PropertyBag bag = com::PropertyBag::fromText(input, "fuzz");
            ++readBags;
            // Writing the bag to text and reading it again must give an equal bag.
            EXPECT_TRUE(com::PropertyBag::fromText(bag.toText()) == bag) << input;
        });
    }
    // Keeps the round-trip check from passing without ever having run.
    EXPECT_GT(readBags, 0) << "the mutations never produced a readable bag: the round trip went unchecked";
}

}  // namespace
