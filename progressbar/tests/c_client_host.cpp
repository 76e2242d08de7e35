// SPDX-License-Identifier: MIT
// The user-interface application of the C client's process: a control lives inside a host's
// application, which a C host starts through its toolkit as this does.

#include "platform/window/Application.h"

#include <memory>

namespace {
std::unique_ptr<win::Application> application;
int argc = 1;
char name[] = "progressbar_cclient";
char* argv[] = {name, nullptr};
}  // namespace

extern "C" void startApplication() {
    if (!application) application = std::make_unique<win::Application>(argc, argv);
}

extern "C" void stopApplication() { application.reset(); }
