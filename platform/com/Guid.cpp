// SPDX-License-Identifier: MIT
#include "platform/com/Guid.h"

#include <cstdio>

namespace com {

std::string toString(const Guid& id) {
    // Braces, 32 hex digits and 4 hyphens make 38 characters, plus the terminator makes 39, so
    // snprintf never truncates.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1, id.data2, id.data3,
                  id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
                  id.data4[7]);
    return text;
}

}  // namespace com
