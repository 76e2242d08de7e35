// SPDX-License-Identifier: MIT
#pragma once
// The user-interface side of a program: one per process, on the main thread, created before any
// window. It chooses the display (the offscreen platform when the session has none) and installs
// its event processing as the program's event pump (kv::processEvents).

#include <memory>

namespace win {

// Lets Qt process its pending events; does nothing before the application exists.
void pumpEvents();

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop until quit; returns the exit code given to quit.
    int run();
    static void quit(int exitCode = 0);

    // True when there is no display: windows are drawn offscreen and message boxes print.
    static bool headless();

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

// Picks the offscreen platform when neither DISPLAY nor WAYLAND_DISPLAY is set and the user chose
// none; for programs and tests that create their Qt application themselves.
void chooseDisplayPlatform();

}  // namespace win
