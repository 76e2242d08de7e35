// SPDX-License-Identifier: MIT
// The generator's output, byte for byte, against digests recorded from an earlier build.

#include "random/tests/GoldenOutput.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace tavisk::testing {
// Failures name the case instead of dumping its bytes.
void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << '"' << golden.name << '"'; }
}  // namespace tavisk::testing

namespace {

using tavisk::testing::GoldenCase;
using tavisk::testing::goldenCases;
using tavisk::testing::sha256Hex;

// Case name -> digest, from lines "<digest>  <name>"; '#' starts a comment line.
std::map<std::string, std::string> recordedDigests() {
    std::ifstream in(GOLDEN_DIGESTS_FILE);
    std::map<std::string, std::string> digests;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto gap = line.find("  ");
        if (gap == std::string::npos) continue;
        digests[line.substr(gap + 2)] = line.substr(0, gap);
    }
    return digests;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenOutput, MatchesTheRecordedDigest) {
    const auto digests = recordedDigests();
    const auto recorded = digests.find(GetParam().name);
    ASSERT_NE(recorded, digests.end()) << "no digest recorded for this case in " << GOLDEN_DIGESTS_FILE;
    EXPECT_EQ(sha256Hex(GetParam().output()), recorded->second);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenOutput, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// A digest whose case was renamed or dropped would otherwise go unnoticed while checking nothing.
TEST(GoldenDigests, EveryRecordedDigestHasItsCase) {
    std::set<std::string> names;
    for (const auto& golden : goldenCases()) names.insert(golden.name);
    const auto digests = recordedDigests();
    ASSERT_FALSE(digests.empty()) << "cannot read " << GOLDEN_DIGESTS_FILE;
    for (const auto& [name, digest] : digests) EXPECT_TRUE(names.count(name)) << name;
}

}  // namespace
