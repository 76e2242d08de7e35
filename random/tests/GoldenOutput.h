// SPDX-License-Identifier: MIT
#pragma once
// Reproducible output of every operation that makes numbers, for comparing the generator against
// digests recorded earlier: a faster step must give the same bytes, not just plausible ones.
// The clocks are replaced by fixed sequences of readings, so each case's text is always the same.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavisk::testing {

struct GoldenCase {
    std::string name;
    // The full text the operations produced, the object's final error text included.
    std::function<std::string()> output;
};

std::vector<GoldenCase> goldenCases();

// SHA-256 as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string sha256Hex(std::string_view bytes);

}  // namespace tavisk::testing
