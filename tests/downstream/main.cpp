// SPDX-License-Identifier: MIT
// Creates Tavisk.PRNG through the installed component runtime, as a program outside the Korvid
// tree would, and says where the class came from. Exit code 0 when every check held.

#include "platform/com/Activation.h"
#include "platform/com/Variant.h"

#include "base/Failure.h"

#include <iostream>

// Returns 1 when the class is not found, when any check fails, or when activation or a call raises
// kv::Failure.
int main() {
    try {
        const std::optional<com::ClassLocation> location = com::findClass("Tavisk.PRNG");
        if (!location) {
            std::cerr << "tavisk_client: Tavisk.PRNG is not found\n";
            return 1;
        }
        std::cout << "library " << location->library.string() << '\n'
                  << "from " << (location->fromManifest ? "manifest" : "registry") << '\n';

        com::Dispatch prng(com::createObject("Tavisk.PRNG"));
        int failures = 0;
        for (int i = 0; i < 100; ++i) {
            const double drawn =
                prng.call("Rnd", {com::Variant(std::int32_t{1}), com::Variant(std::int32_t{6})}).toDouble();
            // The || stops at an out-of-range value, so the int cast only sees values from 1 to 6;
            // a cast that differs from the value means it was not whole.
            if (drawn < 1 || drawn > 6 || drawn != static_cast<int>(drawn)) {
                std::cerr << "tavisk_client: Rnd(1, 6) gave " << drawn << '\n';
                ++failures;
            }
        }
        // The key is printed only, not checked.
        std::cout << "key " << prng.call("AlphaNumKey", {com::Variant(std::int32_t{8})}).toText() << '\n';
        // Read last, so complaints left by any earlier call count as a failure.
        const std::string errors = prng.get("Err_Description").toText();
        if (!errors.empty()) {
            std::cerr << "tavisk_client: the object reports: " << errors << '\n';
            ++failures;
        }
        return failures == 0 ? 0 : 1;
    } catch (const kv::Failure& failure) {
        std::cerr << "tavisk_client: " << failure.description() << " (" << failure.source() << ")\n";
        return 1;
    }
}
