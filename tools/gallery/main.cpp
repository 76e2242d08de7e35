// SPDX-License-Identifier: MIT
// gallery: shows every control of the Lumetra library in each of its states.
//   gallery                      the window, until it is closed
//   gallery --screenshot FILE    renders the window offscreen to a PNG file and exits

#include "tools/gallery/Gallery.h"

#include "base/Failure.h"
#include "platform/window/Application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string screenshotPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshotPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: gallery [--screenshot FILE.png]\n");
            return 2;
        }
    }
    // A screenshot never needs a display.
    if (!screenshotPath.empty()) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    win::Application app(argc, argv);
    try {
        auto form = gallery::show();
        if (!screenshotPath.empty()) {
            if (!gallery::screenshot(*form, screenshotPath)) {
                std::fprintf(stderr, "gallery: cannot write %s\n", screenshotPath.c_str());
                return 1;
            }
            return 0;
        }
        form->onCloseRequest = [] { win::Application::quit(0); };
        return app.run();
    } catch (const kv::Failure& failure) {
        std::fprintf(stderr, "gallery: %s (%d, %s)\n", failure.description().c_str(), failure.number(),
                     failure.source().c_str());
        return 1;
    }
}
