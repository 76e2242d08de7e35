// SPDX-License-Identifier: MIT
#include "lumetra/mod_MoveWindows.h"

#include "platform/window/Platform.h"

// Hands the window by reference straight to the platform's drag routine.
void DragHostWindow(std::int32_t& window) { win::dragWindow(window); }
