// SPDX-License-Identifier: MIT
#pragma once
// The user-interface side of a program: one per process, on the main thread, created before any
// window. It chooses the display (the offscreen platform when the session has none) and installs
// its event processing as the program's event pump (kv::processEvents).

#include <memory>
#include <string>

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

// Whether windows can be shown, found out before Qt is committed to a display: Qt ends the
// process when the display it was told to use does not answer.
struct DisplayChoice {
    enum class Kind {
        Display,       // a display server answered
        UserPlatform,  // QT_QPA_PLATFORM names a platform that needs no display server (offscreen, vnc …)
        None,          // no display is set
        Unreachable,   // a display is set, but nothing usable answers there
    };
    Kind kind = Kind::None;
    // For None and Unreachable, for people: what is missing or did not answer.
    std::string problem;
    // The platform Qt must be told to use (QT_QPA_PLATFORM); empty leaves Qt its own choice.
    std::string platform;
};

// Asks the display server named by the environment (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM)
// whether it answers, waiting a few seconds at most. Changes nothing.
DisplayChoice probeDisplay();

// Probes the display and, when there is none that answers, picks the offscreen platform; for
// programs and tests that create their Qt application themselves. Call before the application.
DisplayChoice chooseDisplayPlatform();

}  // namespace win
