// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Whether the given window is the system's active window.
bool IsHostActive(std::int32_t& window);
