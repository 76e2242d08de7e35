#pragma once
// Private to the runtime's own sources.

#include "platform/com/Server.h"

#include <string>
#include <string_view>
#include <vector>

namespace com::detail {

// The seven standard slots of every dispatch interface of our objects, in slot order.
std::vector<void*> standardDispatchSlots();

}  // namespace com::detail
