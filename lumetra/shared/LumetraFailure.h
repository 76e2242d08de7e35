// SPDX-License-Identifier: MIT
#pragma once
// Failures of the Lumetra library carry "Lumetra" as the source they started with, whether the
// library raised them itself or a conversion it made failed on the way.

#include "base/Failure.h"

#include <string>
#include <string_view>

namespace lumetra {

inline constexpr std::string_view kSource = "Lumetra";

[[noreturn]] inline void raise(std::int32_t number, std::string description) {
    kv::raise(number, std::move(description), std::string(kSource));
}

// Only inside a catch block: names Lumetra as the origin of a failure that started in the
// program's own helpers below it, then adds the procedure's trail and rethrows.
[[noreturn]] void rethrowWithTrail(std::string_view procedure);

}  // namespace lumetra

#define LUMETRA_RETHROW(procedure)              \
    catch (...) {                               \
        ::lumetra::rethrowWithTrail(procedure); \
    }
