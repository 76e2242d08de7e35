// SPDX-License-Identifier: MIT
// The text forms of property bags, the registry and manifests.

#include "platform/com/PropertyBag.h"
#include "platform/com/Registry.h"
#include "platform/com/TextFormat.h"

#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

using com::Variant;
using com::VarType;

namespace {

// The failure's description, or "" when the statement succeeds.
template <class F>
std::string failureOf(F&& statement) {
    // Any failure must carry kErrBadFile. A success returns "", so a row that expects a message
    // then fails its comparison.
    try {
        statement();
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), com::kErrBadFile) << failure.description();
        return failure.description();
    }
    return "";
}

TEST(PropertyBag, AwkwardValuesSurviveTheTextForm) {
    com::PropertyBag bag;
    // Each value probes a case the text form must escape or type correctly: quotes and
    // backslashes, line ends and tabs, UTF-8, control bytes, text that looks like a comment, and
    // numbers whose type must survive.
    bag.set("Empty", Variant(""));
    bag.set("Quotes", Variant("say \"hi\" \\ back\\"));
    bag.set("Lines", Variant("one\ntwo\r\nthree\tend"));
    bag.set("Unicode", Variant("Größe ✓ 日本"));
    // Built from a string_view of length 4 so the zero byte and the z after it are kept.
    bag.set("Controls", Variant(std::string_view("\x01\x7F\0z", 4)));
    bag.set("Hash", Variant("# not a comment = really"));
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so negating
    // it would not give an int.
    bag.set("Int", Variant(-2147483647 - 1));
    bag.set("Short", Variant(std::int16_t{-5}));
    bag.set("Colour", Variant(std::uint32_t{0x80000005u}));
    bag.set("Double", Variant(0.1 + 0.2));
    bag.set("Whole", Variant(2.0));
    bag.set("Single", Variant(1.25f));
    bag.set("Flag", Variant(true));
    bag.set("Nothing", Variant());
    bag.set("Null", Variant::null());

    // The round trip must give an equal bag and the same text again, which shows the formatting is
    // stable.
    std::string text = bag.toText();
    com::PropertyBag read = com::PropertyBag::fromText(text);
    EXPECT_TRUE(read == bag) << text;
    EXPECT_EQ(read.toText(), text);
    // 0.1 + 0.2 must come back bit for bit, not rounded to 0.3.
    EXPECT_EQ(read.get("double")->toDouble(), 0.1 + 0.2);
    // 2.0 stays Double even though it is a whole number. Lookups by key ignore case.
    EXPECT_EQ(read.get("WHOLE")->type(), VarType::Double);
    EXPECT_EQ(read.get("colour")->type(), VarType::UInt32);
    EXPECT_EQ(read.get("controls")->toText(), std::string("\x01\x7F\0z", 4));
}

TEST(PropertyBag, KeysIgnoreCaseAndKeepTheirFirstSpelling) {
    com::PropertyBag bag;
    bag.set("Caption", Variant("a"));
    // Setting the key again in another letter case replaces the value but keeps the key as first
    // written.
    bag.set("CAPTION", Variant("b"));
    EXPECT_EQ(bag.entries().size(), 1u);
    EXPECT_EQ(bag.entries()[0].first, "Caption");
    EXPECT_EQ(bag.get("caption")->toText(), "b");
    EXPECT_TRUE(bag.remove("cAPTION"));
    EXPECT_TRUE(bag.empty());
    // The refused keys are: empty, blanks at either end, one containing '=', a leading '#' or '[',
    // and one with a line break.
    for (const char* key : {"", " lead", "trail ", "a=b", "#x", "[x", "new\nline"})
        EXPECT_FAILURE(bag.set(key, Variant(1)), kv::ErrInvalidCall, "Korvid");
}

TEST(PropertyBag, MalformedTextNamesTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"Caption", "bag:1: expected 'key = value'"},
        {"\n\nCaption = \"open", "bag:3: text without its closing quote"},
        {"A = \"x\" y", "bag:1: unexpected text after the closing quote"},
        {"A = \"\\q\"", "bag:1: unknown escape \\q"},
        {"A = \"\\x4\"", "bag:1: \\x needs two hexadecimal digits"},
        {"A = 2147483648", "bag:1: '2147483648' is out of range"},
        {"A = int16 40000", "bag:1: '40000' is out of range"},
        {"A = 1.5.2", "bag:1: '1.5.2' is not a number"},
        {"A = nan", "bag:1: 'nan' is not a number"},
        {"A = object 5", "bag:1: unknown value 'object 5'"},
        {"A =", "bag:1: missing value"},
        {" = 5", "bag:1: invalid key ''"},
        {"A = 1\na = 2", "bag:2: key 'a' is given twice"},
        {"[General]", "bag:1: a property bag has no sections"},
        {"[General", "bag:1: a section line must end with ']'"},
        // A byte-order mark opens a file, never a key: such a key would lose it on the way back.
        {"\n\xEF\xBB\xBFo=1\n", "bag:2: invalid key '\xEF\xBB\xBFo'"},
    };
    // Line numbers count from 1 and include blank lines, as the "bag:3" row shows.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { com::PropertyBag::fromText(c.text, "bag"); }), c.message) << c.text;
    // Comments, blank lines, CR LF line ends and a byte-order mark are fine.
    com::PropertyBag bag = com::PropertyBag::fromText("\xEF\xBB\xBF# comment\r\n; other\r\n\r\n  Left = 240  \r\n");
    EXPECT_EQ(bag.get("left")->toInt32(), 240);
    EXPECT_FALSE(com::isValidKey("\xEF\xBB\xBFo"));
    // A byte-order mark is refused only at the start of a key, not at its end.
    EXPECT_TRUE(com::isValidKey("o\xEF\xBB\xBF"));
    EXPECT_FAILURE(bag.set("\xEF\xBB\xBFo", Variant(1)), kv::ErrInvalidCall, "Korvid");
}

TEST(PropertyBag, ObjectsHaveNoTextForm) {
    // A missing marker has no text form, so formatting it fails with ErrTypeMismatch.
    EXPECT_FAILURE(com::formatValue(Variant::missing()), kv::ErrTypeMismatch, "Korvid");
}

TEST(PropertyBag, SameValueComparesLikePersistenceNeeds) {
    // Empty counts as equal to both "" and 0, so a property left empty matches a default of either
    // kind.
    EXPECT_TRUE(com::sameValue(Variant(), Variant("")));
    EXPECT_TRUE(com::sameValue(Variant(), Variant(0)));
    EXPECT_TRUE(com::sameValue(Variant(std::int16_t{1}), Variant(1.0)));
    EXPECT_TRUE(com::sameValue(Variant(true), Variant(-1)));
    // Text never equals a number, text comparison respects case, and Null differs from Empty.
    EXPECT_FALSE(com::sameValue(Variant("1"), Variant(1)));
    EXPECT_FALSE(com::sameValue(Variant("a"), Variant("A")));
    EXPECT_FALSE(com::sameValue(Variant::null(), Variant()));
}

// The library path contains a blank to exercise quoting. The class entry uses the same keys the
// registration test expects to be written.
constexpr std::string_view kRegistryText =
    "# comment\n"
    "[typelib {922673CF-37DB-422E-A364-F0FDFC2813BD}]\n"
    "name = \"KorvidTest\"\nversion = \"2.5\"\nlibrary = \"/opt/k/lib test.so\"\n"
    "[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\n"
    "name = \"Calc\"\nprogid = \"KorvidTest.Calc\"\nlibrary = \"/opt/k/lib test.so\"\nthreading = \"Apartment\"\n"
    "typelib = \"{922673CF-37DB-422E-A364-F0FDFC2813BD}\"\nversion = \"2.5\"\ncontrol = True\n"
    "miscstatus = &H00020191\ntoolbox = 30000\n";

TEST(Registry, ReadsWritesAndFinds) {
    com::Registry registry = com::Registry::parse(kRegistryText, "registry");
    ASSERT_EQ(registry.classes().size(), 1u);
    // findProgId ignores the case of the program id.
    const com::ClassEntry* entry = registry.findProgId("korvidtest.CALC");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->library, "/opt/k/lib test.so");
    EXPECT_TRUE(entry->control);
    EXPECT_EQ(entry->miscStatus, 0x20191u);
    EXPECT_EQ(entry->toolboxBitmap, 30000);
    // Writing the registry and reading it back gives the same text again.
    com::Registry again = com::Registry::parse(registry.toText(), "again");
    EXPECT_EQ(again.toText(), registry.toText());
}

TEST(Registry, MalformedTextNamesTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"name = \"x\"", "r:1: entry outside a section"},
        {"[component {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]",
         "r:1: unknown section [component {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]"},
        {"[class {D3D7899B}]", "r:1: '{D3D7899B}' is not an identifier"},
        {"[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\ncolour = 5", "r:2: unknown key 'colour'"},
        {"[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nlibrary = 5", "r:2: library must be a quoted text"},
        {"[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\ncontrol = 1", "r:2: control must be True or False"},
        {"[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nname = \"a\"",
         "r: class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98} names no library"},
        {"[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nlibrary = \"a\"\nLIBRARY = \"b\"",
         "r:3: key 'LIBRARY' is given twice"},
        {"[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nlibrary = \"a\"\n[class "
         "{D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]",
         "r:3: class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98} is listed twice"},
    };
    // An error found only after the whole section has been read, such as a class that names no
    // library, carries no line number.
    for (const Case& c : cases) EXPECT_EQ(failureOf([&] { com::Registry::parse(c.text, "r"); }), c.message) << c.text;
}

TEST(Manifest, ListsLibrariesRelativeToItsFolder) {
    // Relative paths are joined to the manifest's folder and normalized, so the "../x" path from
    // /opt/korvid becomes /opt/x. Absolute paths stay as given, and the key "Library" matches
    // regardless of case.
    auto libraries = com::parseManifest(
        "# used\nlibrary = \"random/librandom.so\"\nLibrary = \"../x/lumetra.so\"\nlibrary = \"/abs/p.so\"\n",
        "/opt/korvid", "m");
    ASSERT_EQ(libraries.size(), 3u);
    EXPECT_EQ(libraries[0], "/opt/korvid/random/librandom.so");
    EXPECT_EQ(libraries[1], "/opt/x/lumetra.so");
    EXPECT_EQ(libraries[2], "/abs/p.so");
    EXPECT_EQ(failureOf([] { com::parseManifest("path = \"a.so\"", "/", "m"); }), "m:1: unknown key 'path'");
    // An unquoted path is parsed as a number, so the error speaks of a number.
    EXPECT_EQ(failureOf([] { com::parseManifest("library = a.so", "/", "m"); }), "m:1: 'a.so' is not a number");
    EXPECT_EQ(failureOf([] { com::parseManifest("library = \"\"", "/", "m"); }),
              "m:1: library must be a quoted, non-empty path");
    EXPECT_EQ(failureOf([] { com::parseManifest("[libs]", "/", "m"); }), "m:1: a manifest has no sections");
}

}  // namespace
