#include "korvid/app/PrngSource.h"

namespace modSecurity {

// Built only when the component runtime is not part of the build (a partial developer build).
std::unique_ptr<RandomSource> makePrngSource(std::string& why) {
    why = "the component runtime is not part of this build";
    return nullptr;
}

}  // namespace modSecurity
