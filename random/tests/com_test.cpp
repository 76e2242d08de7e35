// SPDX-License-Identifier: MIT
// librandom.so through the component runtime, the way clients use it: created by program id from
// the manifest beside this test (nothing registered), every member called by name.

#include "platform/com/Activation.h"
#include "base/EventPump.h"

#include "base/Failure.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each test builds its own fixture, so every test gets a fresh object from createObject;
// SetUpTestSuite runs before the first fixture is built, so the registry variable is already set
// when the lookup happens.
class PrngByName : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An empty registry proves the class is found through the manifest alone.
        static const kvtest::ScratchFolder folder;
        // The static folder keeps the path valid for the whole suite, and overwrite flag 1
        // replaces any registry the environment already names.
        setenv("KORVID_REGISTRY", folder.path("no-registry").c_str(), 1);
    }

    com::Dispatch m_prng{com::createObject("Tavisk.PRNG")};
};

TEST_F(PrngByName, FoundThroughTheManifest) {
    const auto location = com::findClass("Tavisk.PRNG");
    ASSERT_TRUE(location);
    // The location must come from the manifest, not the registry.
    EXPECT_TRUE(location->fromManifest);
    EXPECT_EQ(location->library.filename(), LIBRANDOM_FILE_NAME);
    EXPECT_EQ(com::toString(location->clsid), "{B2AC9C4A-5382-4DF5-85F3-A14E171FC462}");
}

// The step lets the host's user interface process its events: the pump the host sets is the one
// the shared library runs.
TEST_F(PrngByName, StepRunsTheHostsEventPump) {
    // The counter is static so the capture-less lambda can reach it, and it is reset because a
    // repeated run would keep the old count.
    static int pumped = 0;
    pumped = 0;
    kv::setEventPump([] { ++pumped; });
    m_prng.call("RandomSeed");
    m_prng.call("Rnd", {com::Variant(std::int32_t{1}), com::Variant(std::int32_t{6})});
    // The pump is cleared so later tests do not call a lambda that counts for this one.
    kv::setEventPump(nullptr);
    // Two calls give 2, so each member call runs the pump exactly once.
    EXPECT_EQ(pumped, 2);
}

TEST_F(PrngByName, Properties) {
    // A fresh object starts with no error text.
    EXPECT_EQ(m_prng.get("Err_Description").toText(), "");
    const std::string version = m_prng.get("Version").toText();
    EXPECT_NE(version.find("\r\n"), std::string::npos);
}

TEST_F(PrngByName, RandomSeedAndExtraSeed) {
    const double value = m_prng.call("RandomSeed").toDouble();
    EXPECT_GE(value, 0.0);
    EXPECT_LT(value, 1.0);
    m_prng.put("SetXtraSeed", com::Variant("some seed"));
    EXPECT_LT(m_prng.call("randomseed").toDouble(), 1.0);  // names without case
    EXPECT_EQ(m_prng.get("Err_Description").toText(), "");
}

TEST_F(PrngByName, RndWithDefaultsValuesAndReferences) {
    std::set<double> defaults;
    // With no limits, Rnd yields only 0 and 1, and 60 draws must produce both.
    for (int i = 0; i < 60; ++i) defaults.insert(m_prng.call("Rnd").toDouble());
    EXPECT_EQ(defaults, (std::set<double>{0.0, 1.0}));

    std::int32_t low = 3, high = 7;
    for (int i = 0; i < 50; ++i) {
        const double value = m_prng.call("Rnd", {com::Variant::ref(low), com::Variant::ref(high)}).toDouble();
        EXPECT_EQ(value, std::floor(value));
        EXPECT_GE(value, 3.0);
        EXPECT_LE(value, 7.0);
    }
    // Rnd received the limits by reference and must leave them unchanged.
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 7);
    // Only the high limit left out: it defaults to 1.
    EXPECT_EQ(m_prng.call("Rnd", {com::Variant(std::int32_t{0})}).toDouble() <= 1.0, true);

    // Equal limits are refused: Rnd returns 0 and sets the error text.
    EXPECT_EQ(m_prng.call("Rnd", {com::Variant(std::int32_t{5}), com::Variant(std::int32_t{5})}).toDouble(), 0.0);
    EXPECT_EQ(m_prng.get("Err_Description").toText(), "Low Limit and High Limit are reversed or are equal");
}

TEST_F(PrngByName, AlphaNumKey) {
    EXPECT_EQ(m_prng.call("AlphaNumKey").toText().size(), 24u);
    EXPECT_EQ(m_prng.call("AlphaNumKey", {com::Variant(std::int32_t{7})}).toText().size(), 7u);
    // A length of 0 falls back to the default of 24.
    EXPECT_EQ(m_prng.call("AlphaNumKey", {com::Variant(std::int32_t{0})}).toText().size(), 24u);
}

TEST_F(PrngByName, DiehardTxtFile) {
    const kvtest::ScratchFolder folder;
    const fs::path file = folder.path("numbers.txt");
    std::int32_t lines = 2;
    EXPECT_TRUE(m_prng.call("DiehardTxtFile", {com::Variant(file.string()), com::Variant::ref(lines)}).toBool());
    // Each line is 82 bytes, so 2 lines make 164. The second call gives 8200, not 8364, so the
    // file is rewritten rather than appended to.
    EXPECT_EQ(fs::file_size(file), 2u * 82);
    EXPECT_TRUE(m_prng.call("DiehardTxtFile", {com::Variant(file.string())}).toBool());
    EXPECT_EQ(fs::file_size(file), 100u * 82);

    // A name of only blanks is refused, with False and an error text instead of a thrown failure.
    EXPECT_FALSE(m_prng.call("DiehardTxtFile", {com::Variant("   ")}).toBool());
    EXPECT_EQ(m_prng.get("Err_Description").toText(),
              "Action Cancelled. Please provide valid file name for output of random numbers. ");
}

TEST_F(PrngByName, MedianAvgCheck) {
    const std::string report = m_prng.call("MedianAvgCheck").toText();
    // rfind at position 0 tests a prefix: the default run length is 100.
    EXPECT_EQ(report.rfind("100 -  Avg: ", 0), 0u) << report;
    std::int32_t runs = 2500;
    const std::string longer = m_prng.call("MedianAvgCheck", {com::Variant::ref(runs)}).toText();
    EXPECT_NE(longer.find("\r\n2500 -  Avg: "), std::string::npos) << longer;
}

TEST_F(PrngByName, MedianAvgCheckRefusalReachesTheCaller) {
    try {
        // Unlike the refusals above, a run length of 0 throws kv::Failure, with number 5 and a
        // source naming the member.
        m_prng.call("MedianAvgCheck", {com::Variant(std::int32_t{0})});
        FAIL() << "no failure";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), 5);
        EXPECT_EQ(failure.description(), "Invalid procedure call or argument: RunLength must be 1 or more, not 0");
        EXPECT_NE(failure.source().find("PRNG.MedianAvgCheck("), std::string::npos) << failure.source();
    }
}

}  // namespace
