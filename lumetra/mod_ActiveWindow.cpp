// SPDX-License-Identifier: MIT
#include "lumetra/mod_ActiveWindow.h"

#include "platform/window/Platform.h"

// Passes the window by reference straight to the platform's active-window test.
bool IsHostActive(std::int32_t& window) { return win::isActiveWindow(window); }
