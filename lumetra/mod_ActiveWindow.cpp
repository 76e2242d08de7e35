#include "lumetra/mod_ActiveWindow.h"

#include "platform/window/Platform.h"

bool IsHostActive(std::int32_t& window) { return window != 0 && win::activeWindow() == window; }
