// SPDX-License-Identifier: MIT
#pragma once
// The random library's generator as the scrambler's random source, private to korvid/app.

#include "korvid/app/modSecurity.h"

#include <memory>
#include <string>

namespace modSecurity {

// A Tavisk.PRNG object created through the component runtime by its program id; null, with the
// reason in `why`, when it cannot be created.
std::unique_ptr<RandomSource> makePrngSource(std::string& why);

}  // namespace modSecurity
