#include "korvid/app/PrngSource.h"

namespace modSecurity {

std::unique_ptr<RandomSource> makePrngSource(std::string& why) {
    why = "the component runtime is not part of this build";
    return nullptr;
}

}  // namespace modSecurity
