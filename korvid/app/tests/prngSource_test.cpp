// SPDX-License-Identifier: MIT
// The scrambler with the random library found through the manifest beside this test program:
// built twice, once with a manifest naming a library that does not exist (KORVID_EXPECT_PRNG=0)
// and once naming this build's librandom.so (KORVID_EXPECT_PRNG=1).

#include "korvid/app/PrngSource.h"
#include "korvid/app/modSecurity.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace modSecurity;

const std::string kPassword = "3A 91 5C 07 D2 ";

class PrngSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the manifest may answer: never the registry of the user running the tests.
        ::setenv("KORVID_REGISTRY", m_folder.path("registry").c_str(), 1);
        setRandomSourceFactory(nullptr);
    }
    kvtest::ScratchFolder m_folder;
};

#if KORVID_EXPECT_PRNG

TEST_F(PrngSourceTest, TheGeneratorGivesTheMultipliers) {
    std::string why;
    std::unique_ptr<RandomSource> prng = makePrngSource(why);
    ASSERT_TRUE(prng) << why;
    for (int i = 0; i < 200; ++i) {
        const double number = prng->Rnd(scheme::LowLimit, scheme::HighLimit);
        EXPECT_EQ(number, std::floor(number));
        EXPECT_GE(number, scheme::LowLimit);
        EXPECT_LE(number, scheme::HighLimit);
    }
    // Equal limits give 0 from the generator itself; a stand-in would not behave so.
    EXPECT_EQ(prng->Rnd(5, 5), 0.0);

    testing::internal::CaptureStderr();
    const std::string first = ScrambleText(kPassword);
    const std::string second = ScrambleText(kPassword);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no fallback was needed";
    EXPECT_NE(first, second);
    EXPECT_EQ(UnscrambleText(first), kPassword);
    EXPECT_EQ(UnscrambleText(second), kPassword);
}

#else

TEST_F(PrngSourceTest, AMissingLibraryFallsBackAndSaysSo) {
    std::string why;
    EXPECT_FALSE(makePrngSource(why));
    EXPECT_FALSE(why.empty());

    testing::internal::CaptureStderr();
    const std::string stored = ScrambleText(kPassword);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("random could not be loaded (" + why + ")"), std::string::npos) << warning;
    EXPECT_EQ(warning.find(kPassword), std::string::npos);
    EXPECT_EQ(UnscrambleText(stored), kPassword) << "the stored password must stay readable";
}

#endif

}  // namespace
