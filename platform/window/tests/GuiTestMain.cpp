// SPDX-License-Identifier: MIT
// main() of the GUI test binaries: one application for all tests, on the offscreen platform
// unless the caller chose another, so no test ever needs a display.

#include "platform/window/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef KORVID_TEST_REGISTRY
    // Activation never reads or writes the user's own registry.
    setenv("KORVID_REGISTRY", KORVID_TEST_REGISTRY, 1);
#endif
    testing::InitGoogleTest(&argc, argv);
    win::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
