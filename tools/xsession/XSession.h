// SPDX-License-Identifier: MIT
#pragma once
// A real X server for end-to-end tests and screenshots: Xvfb on a display number it chooses
// itself, programs started beside it, and a client that finds their windows, sends them real key
// and mouse events through the XTest extension and reads their pixels back.
//
// Everything started here dies with the process that started it (a parent-death signal), so a
// test killed by its time limit leaves no server or program behind. No window manager runs: the
// client gives the input focus to a window itself, as a window manager would when it maps one.

#include "base/Process.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace xsession {

// Polls `condition` every 50 ms until it holds or `timeout` has passed; returns its last result.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The whole text of a file; empty when it cannot be read (a program's output not written yet).
std::string fileText(const std::string& path);

// The pseudo-terminal that bootsim announces on its standard output (a line "PTY <path>"), read
// from the file its output goes to as it appears; empty when none came within `timeout`.
std::string announcedPty(const std::string& bootsimOutput, std::chrono::milliseconds timeout);

// A program running beside the caller with standard input closed and standard output and error
// in files. Killed (SIGTERM, then SIGKILL after 5 s) and waited for on destruction.
class Process {
public:
    // `environment` holds "NAME=value" entries added to or replacing the caller's. Throws
    // std::runtime_error when the program cannot be started.
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& outPath, const std::string& errPath);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const noexcept { return m_child.pid(); }
    // The exit status once it has ended (128 + signal when killed), nullopt while it runs.
    std::optional<int> exitStatus();
    // Waits up to `timeout` for the end; nullopt when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // Ends it (see the destructor) and returns its exit status.
    int stop();

private:
    kv::ChildProcess m_child;
};

// Xvfb on a display number of its own choosing (-displayfd), one screen of the given size and 24
// bits, no listening on TCP. Stopped on destruction.
class XServer {
public:
    // The Xvfb program this build found ("" when it found none).
    static std::string program();
    // Throws std::runtime_error when the server does not start or names no display within 30 s.
    XServer(const std::string& scratchFolder, int width = 800, int height = 600);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const noexcept { return m_display; }
    // The environment of a Qt program shown on this server ("NAME=value" entries): this display,
    // the X platform, a runtime folder of its own, and no D-Bus session, so that the program
    // neither reaches the session of the user running the tests nor tries to start one for a
    // display that has none.
    std::vector<std::string> clientEnvironment() const;

private:
    kv::ChildProcess m_server;
    std::string m_display;
    std::string m_runtimeFolder;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Image crop(const Rect& area) const;
    // Writes a PNG; false when the file cannot be written.
    bool savePng(const std::string& path) const;
    bool operator==(const Image&) const = default;
};

using WindowId = unsigned long;

// One connection to the server.
class XClient {
public:
    // Throws std::runtime_error when the display cannot be opened or has no XTest extension.
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The top-level windows that are mapped and viewable, bottom to top.
    std::vector<WindowId> viewableWindows() const;
    std::string title(WindowId window) const;
    bool isViewable(WindowId window) const;
    // Its place on the screen; an empty Rect when it is gone.
    Rect geometry(WindowId window) const;

    // Gives the window the keyboard focus, as a window manager does for a newly mapped window.
    void focus(WindowId window);
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void requestClose(WindowId window);
    // A round trip through the window's program: pings it (_NET_WM_PING) and waits for the
    // answer, which it gives only once it has read every event sent to it before. False when no
    // answer came within `timeout` (the program is busy without pumping events) or the window went away.
    bool roundTrip(WindowId window, std::chrono::milliseconds timeout);
    // A round trip, then waits until the window's pixels have stayed the same for `quiet` (at
    // most `timeout`: a window that keeps changing, a progress bar, never settles). False when
    // it did not settle.
    bool settle(WindowId window, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

    // Presses and releases a key or a chord given by key names joined by "+" ("Tab", "space",
    // "Return", "ctrl+a", "shift+Tab").
    void key(const std::string& chord);
    // Types the text key by key, with Shift where the keyboard map needs it (ASCII only).
    void type(const std::string& text);
    // Moves the pointer to a point on the screen, or clicks the left button there.
    void moveTo(int x, int y);
    void click(int x, int y);
    // How many mouse events this client has sent.
    int mouseEvents() const noexcept { return m_mouseEvents; }

    // The window's pixels as they are on the screen (of the root window when `window` is 0).
    Image grab(WindowId window = 0) const;

private:
    void sendKeysym(unsigned long keysym, bool press);
    void flush() const;

    struct Connection;
    std::unique_ptr<Connection> m_x;
    int m_mouseEvents = 0;
};

}  // namespace xsession
