// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Moves the given window with the mouse as if its caption were dragged, until the button is
// released. Called from a mouse press.
void DragHostWindow(std::int32_t& window);
