// SPDX-License-Identifier: MIT
#pragma once
// Reply schedules for the tests of the reply line and of the pseudo-terminal server.

#include "tools/bootsim/ReplyLine.h"

#include <chrono>
#include <optional>

namespace bootsim::test {

// How a reply leaves: whole or byte by byte, split by a pause after its first half when split is
// not zero, through an adapter's chunks when one is given.
inline ReplyTiming timing(ReplyDelivery delivery, std::chrono::microseconds split = std::chrono::microseconds{0},
                          std::optional<Adapter> adapter = {}) {
    ReplyTiming t;
    t.delivery = delivery;
    t.splitPause = split;
    t.adapter = adapter;
    return t;
}

}  // namespace bootsim::test
