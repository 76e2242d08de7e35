#include "korvid/engine/modHexConv.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"

namespace modHexConv {

std::string DeHex(const std::string& text) try {
    KV_PROC;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        KV_STMT;
        bytes.push_back(static_cast<char>(kv::hexToUnsigned(std::string_view(text).substr(i, 2))));
    }
    return bytes;
}
KV_RETHROW("modHexConv.DeHex")

std::string EnHex(const std::string& text) {
    // Every pair is followed by its blank, the last one included.
    return text.empty() ? std::string() : kv::hexBytes(text, " ") + " ";
}

}  // namespace modHexConv
