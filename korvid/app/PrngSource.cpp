// SPDX-License-Identifier: MIT
#include "korvid/app/PrngSource.h"

#include "platform/com/Activation.h"
#include "platform/com/Variant.h"

#include "base/Failure.h"

namespace modSecurity {

namespace {

constexpr const char* kProgId = "Tavisk.PRNG";

// One PRNG object, released with this source at the end of the ScrambleText call.
class PrngSource final : public RandomSource {
public:
    explicit PrngSource(com::Dispatch prng) noexcept : m_prng(std::move(prng)) {}
    // Each call invokes the object's member "Rnd" by name through its dispatch interface, passes
    // both limits as variants and converts the returned variant to double.
    double Rnd(std::int32_t LowLimit, std::int32_t HighLimit) override {
        return m_prng.call("Rnd", {com::Variant(LowLimit), com::Variant(HighLimit)}).toDouble();
    }

private:
    com::Dispatch m_prng;
};

}  // namespace

std::unique_ptr<RandomSource> makePrngSource(std::string& why) {
    // Any failure in creating or wrapping the object ends here, so the caller sees only null plus
    // a reason: kv::Failure gives its description, standard exceptions their what() text, and
    // anything else a fixed text.
    try {
        return std::make_unique<PrngSource>(com::Dispatch(com::createObject(kProgId)));
    } catch (const kv::Failure& failure) {
        why = failure.description();
    } catch (const std::exception& failure) {
        why = failure.what();
    } catch (...) {
        why = "unknown failure";
    }
    return nullptr;
}

}  // namespace modSecurity
