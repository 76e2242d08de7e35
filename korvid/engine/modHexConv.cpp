#include "korvid/engine/modHexConv.h"

#include "base/Convert.h"
#include "base/Failure.h"

namespace modHexConv {

std::string DeHex(const std::string& text) try {
    KV_PROC;
    KV_STMT; std::string bytes;
    KV_STMT; for (std::size_t i = 0; i < text.size(); i += 3) {
        bytes.push_back(static_cast<char>(kv::hexToUnsigned(std::string_view(text).substr(i, 2))));
    }
    KV_STMT; return bytes;
} KV_RETHROW("modHexConv.DeHex")

std::string EnHex(const std::string& text) try {
    KV_PROC;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    KV_STMT; std::string notation;
    KV_STMT; notation.reserve(text.size() * 3);
    KV_STMT; for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        notation.push_back(kDigits[byte >> 4]);
        notation.push_back(kDigits[byte & 0x0F]);
        notation.push_back(' ');
    }
    KV_STMT; return notation;
} KV_RETHROW("modHexConv.EnHex")

}  // namespace modHexConv
