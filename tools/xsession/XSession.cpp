// SPDX-License-Identifier: MIT
#include "tools/xsession/XSession.h"

#include <QImage>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace xsession {

// Checks the condition once more after the deadline, so a condition that came true during the last
// sleep still counts. With a 120 ms timeout it is tried at about 0, 50, 100 and 150 ms, and the
// last result is returned. A zero timeout tries it twice.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened leaves the stream failed, so the iterator range is empty and so
    // is the result.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each poll re-reads the whole file from the start, because the output grows while bootsim runs.
// When several "PTY " lines are present, the last one wins.
std::string announcedPty(const std::string& bootsimOutput, std::chrono::milliseconds timeout) {
    std::string pty;
    waitUntil(
        [&] {
            std::istringstream out(fileText(bootsimOutput));
            for (std::string line; std::getline(out, line);)
                if (line.rfind("PTY ", 0) == 0) pty = line.substr(4);
            return !pty.empty();
        },
        timeout);
    return pty;
}

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

kv::UniqueFd openOutput(const std::string& path) {
    // The file is truncated on each run and opened close-on-exec.
    kv::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) throw std::runtime_error(systemError("cannot write " + path));
    return fd;
}

// The one grace period used for setups made by besideCaller, by Process::stop and by XServer's
// failure path.
constexpr std::chrono::seconds kStopGrace(5);

// Standard input from /dev/null, output and error into the given files; killed when the caller
// dies, and given kStopGrace after SIGTERM when stopped.
kv::ChildSetup besideCaller(const kv::UniqueFd& out, const kv::UniqueFd& err, int reportPipes = 0) {
    // out and err may be the same descriptor; XServer passes its log for both.
    kv::ChildSetup setup;
    setup.input = kv::Stream::null();
    setup.output = kv::Stream::to(out.get());
    setup.error = kv::Stream::to(err.get());
    setup.reportPipes = reportPipes;
    setup.endWithCaller = true;
    setup.stopGrace = kStopGrace;
    return setup;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& outPath, const std::string& errPath) {
    // These descriptors are locals, so this process closes them when the constructor returns.
    const kv::UniqueFd out = openOutput(outPath);
    const kv::UniqueFd err = openOutput(errPath);
    m_child = kv::spawnProgram(program, arguments, besideCaller(out, err), environment);
}

Process::~Process() = default;

// A zero timeout makes this a check that does not block.
std::optional<int> Process::exitStatus() { return waitForExit(std::chrono::milliseconds(0)); }

std::optional<int> Process::waitForExit(std::chrono::milliseconds timeout) {
    // shellCode turns the child's status into the 128 + signal form for a killed child, as the
    // header states.
    if (const std::optional<kv::ExitStatus> status = m_child.waitFor(timeout)) return status->shellCode();
    return std::nullopt;
}

int Process::stop() { return m_child.stop(kStopGrace).shellCode(); }

std::string XServer::program() {
#ifdef KORVID_XVFB
    return KORVID_XVFB;
#else
    return {};
#endif
}

XServer::XServer(const std::string& scratchFolder, int width, int height) {
    const std::string xvfb = program();
    if (xvfb.empty() || ::access(xvfb.c_str(), X_OK) != 0)
        throw std::runtime_error("Xvfb is not installed (Debian package xvfb)");
    // Qt wants its runtime folder private to the user.
    m_runtimeFolder = scratchFolder + "/runtime";
    // An existing folder is accepted as it stands, so a scratch folder used twice does not fail
    // here. Its mode is left as it is.
    if (::mkdir(m_runtimeFolder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(systemError("cannot make " + m_runtimeFolder));
    const kv::UniqueFd log = openOutput(scratchFolder + "/Xvfb.log");
    // The display number comes on the report pipe, descriptor 3 of the server.
    const std::vector<std::string> arguments{
        "-displayfd", "3",   "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten",  "tcp", "-noreset"};
    // The log takes both output and error, and one report pipe is asked for. -noreset keeps the
    // server from resetting when its last client disconnects.
    m_server = kv::spawnProgram(xvfb, arguments, besideCaller(log, log, 1));

    // The server writes its display number once it accepts connections.
    kv::UniqueFd& announced = m_server.report(0);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads until a whole line has come. Polling for 100 ms at a time lets the 30 s deadline be
    // checked even while the server writes nothing.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{announced.get(), POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(announced.get(), buffer, sizeof buffer);
        // A read of zero (the write end closed) or an error ends the wait; the check below then
        // reports that no display was named.
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    announced.reset();
    // The server is stopped with the usual grace before the throw, so a server that named no
    // display does not keep running.
    if (number.find('\n') == std::string::npos) {
        m_server.stop(kStopGrace);
        throw std::runtime_error("Xvfb named no display within 30 s (see " + scratchFolder + "/Xvfb.log)");
    }
    // Only the text before the first newline counts: "12\n" gives ":12".
    m_display = ":" + number.substr(0, number.find('\n'));
}

std::vector<std::string> XServer::clientEnvironment() const {
    return {"DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + m_runtimeFolder,
            "DBUS_SESSION_BUS_ADDRESS=disabled:"};
}

XServer::~XServer() = default;

Image Image::crop(const Rect& area) const {
    Image part;
    // The crop is clipped to the image. For a 100-pixel-wide image and an area at x 90 with width
    // 20, the part is 10 wide. An area that starts past the edge gets width 0.
    part.width = std::max(0, std::min(area.width, width - area.x));
    part.height = std::max(0, std::min(area.height, height - area.y));
    // An area with a negative origin yields an empty image rather than one read from before the
    // first row or column.
    if (area.x < 0 || area.y < 0) part.width = part.height = 0;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x) part.pixels.push_back(at(area.x + x, area.y + y));
    return part;
}

bool Image::savePng(const std::string& path) const {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xff000000u | at(x, y));
    return image.save(QString::fromStdString(path), "PNG");
}

// Holds the Xlib state behind a pointer, so the header needs no Xlib types. It owns the display
// and closes it in its destructor.
struct XClient::Connection {
    Display* display = nullptr;
    Atom protocols = 0;
    Atom deleteWindow = 0;
    Atom ping = 0;
    // Counts pings so that each round trip has a token of its own.
    long pings = 0;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

XClient::XClient(const std::string& display) : m_x(std::make_unique<Connection>()) {
    m_x->display = XOpenDisplay(display.c_str());
    if (!m_x->display) throw std::runtime_error("cannot open display " + display);
    int event = 0, error = 0, major = 0, minor = 0;
    // Key and mouse input is sent only through XTest, so a server without it is refused here
    // rather than at the first key.
    if (!XTestQueryExtension(m_x->display, &event, &error, &major, &minor))
        throw std::runtime_error("the X server on " + display + " has no XTest extension");
    m_x->protocols = XInternAtom(m_x->display, "WM_PROTOCOLS", False);
    m_x->deleteWindow = XInternAtom(m_x->display, "WM_DELETE_WINDOW", False);
    m_x->ping = XInternAtom(m_x->display, "_NET_WM_PING", False);
    // Answers to pings go to the root window, to whoever listens to its children's changes.
    XSelectInput(m_x->display, DefaultRootWindow(m_x->display), StructureNotifyMask | SubstructureNotifyMask);
}

XClient::~XClient() = default;

// XSync waits until the server has handled every request sent so far, which is more than sending
// them off.
void XClient::flush() const { XSync(m_x->display, False); }

std::vector<WindowId> XClient::viewableWindows() const {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<WindowId> windows;
    // XQueryTree lists the root's children bottom to top, and that order is kept. On failure the
    // list is empty.
    if (!XQueryTree(m_x->display, DefaultRootWindow(m_x->display), &root, &parent, &children, &count)) return windows;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Tooltips and menus bypass the window manager; they are no windows of their own.
        if (XGetWindowAttributes(m_x->display, children[i], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect && attributes.c_class == InputOutput)
            windows.push_back(children[i]);
    }
    if (children) XFree(children);
    return windows;
}

std::string XClient::title(WindowId window) const {
    char* name = nullptr;
    std::string text;
    // name is freed whenever Xlib set it; a window without a name gives "".
    if (XFetchName(m_x->display, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

namespace {
// Swallows X errors for requests on windows that may already be gone. Each caller syncs before
// restoring the previous handler, so those errors arrive while this one is installed.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A window-manager protocol message (WM_PROTOCOLS) to window: the protocol and its first argument.
XEvent protocolMessage(Window window, Atom protocols, Atom protocol, long argument) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    // Format 32 makes data.l hold five longs.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(protocol);
    event.xclient.data.l[1] = argument;
    return event;
}
}  // namespace

bool XClient::isViewable(WindowId window) const {
    // The window may be destroyed between the question and the answer.
    auto* previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes;
    // A failed query counts as not viewable, which is how a destroyed window reads.
    const bool viewable = XGetWindowAttributes(m_x->display, window, &attributes) && attributes.map_state == IsViewable;
    XSync(m_x->display, False);
    XSetErrorHandler(previous);
    return viewable;
}

Rect XClient::geometry(WindowId window) const {
    auto* previous = XSetErrorHandler(ignoreErrors);
    Rect rect;
    XWindowAttributes attributes;
    Window child = 0;
    if (XGetWindowAttributes(m_x->display, window, &attributes) &&
        XTranslateCoordinates(m_x->display, window, DefaultRootWindow(m_x->display), 0, 0, &rect.x, &rect.y, &child)) {
        rect.width = attributes.width;
        rect.height = attributes.height;
    }
    XSync(m_x->display, False);
    XSetErrorHandler(previous);
    return rect;
}

void XClient::focus(WindowId window) {
    auto* previous = XSetErrorHandler(ignoreErrors);
    // If this window loses the focus, it reverts to the pointer root.
    XSetInputFocus(m_x->display, window, RevertToPointerRoot, CurrentTime);
    XSync(m_x->display, False);
    XSetErrorHandler(previous);
}

void XClient::requestClose(WindowId window) {
    XEvent event = protocolMessage(window, m_x->protocols, m_x->deleteWindow, CurrentTime);
    // Sent straight to the window with no event mask, so only the client that created it receives
    // it.
    XSendEvent(m_x->display, window, False, NoEventMask, &event);
    flush();
}

bool XClient::roundTrip(WindowId window, std::chrono::milliseconds timeout) {
    // A fresh token per call means a late answer to an earlier ping cannot end this wait.
    const long token = ++m_x->pings;
    XEvent event = protocolMessage(window, m_x->protocols, m_x->ping, token);
    // The third argument names the window the ping is about.
    event.xclient.data.l[2] = static_cast<long>(window);
    auto* previous = XSetErrorHandler(ignoreErrors);
    // The window may already be gone, so errors are ignored, and the sync makes them arrive before
    // the handler is restored.
    XSendEvent(m_x->display, window, False, NoEventMask, &event);
    XSync(m_x->display, False);
    XSetErrorHandler(previous);
    bool gone = false;
    const bool done = waitUntil(
        [&] {
            // A window that went away answers nothing.
            if (!isViewable(window)) return gone = true;
            bool answered = false;
            // Drains every pending event on each poll and discards all that are not this answer.
            // The answer comes back through the root window, whose events the constructor
            // selected.
            while (XPending(m_x->display) > 0) {
                XEvent reply;
                XNextEvent(m_x->display, &reply);
                answered = answered || (reply.type == ClientMessage && reply.xclient.message_type == m_x->protocols &&
                                        static_cast<Atom>(reply.xclient.data.l[0]) == m_x->ping &&
                                        reply.xclient.data.l[1] == token);
            }
            return answered;
        },
        timeout);
    // True only when the answer came, not when the wait ended because the window went away.
    return done && !gone;
}

// Each phase gets its own timeout, so the whole call can take up to twice `timeout`.
bool XClient::settle(WindowId window, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    if (!roundTrip(window, timeout)) return false;
    Image last = grab(window);
    auto unchangedSince = std::chrono::steady_clock::now();
    return waitUntil(
        [&] {
            Image now = grab(window);
            // Any change restarts the quiet period. With quiet at 300 ms, a bar that changes every
            // 200 ms never settles and the result is false.
            if (now != last) {
                last = std::move(now);
                unchangedSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - unchangedSince >= quiet;
        },
        timeout);
}

// Sends nothing on its own; callers flush once the whole chord or character has been sent.
void XClient::sendKeysym(unsigned long keysym, bool press) {
    const KeyCode code = XKeysymToKeycode(m_x->display, keysym);
    if (code == 0) throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    XTestFakeKeyEvent(m_x->display, code, press ? True : False, CurrentTime);
}

namespace {

// The aliases match only their exact spelling. Every other name goes to XStringToKeysym, which is
// case-sensitive.
unsigned long keysymOf(const std::string& name) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"Enter", "Return"}, {"Esc", "Escape"}};
    std::string real = name;
    for (const auto& [alias, keysym] : aliases)
        if (name == alias) real = keysym;
    const KeySym keysym = XStringToKeysym(real.c_str());
    if (keysym == NoSymbol) throw std::runtime_error("unknown key name \"" + name + "\"");
    return keysym;
}

}  // namespace

void XClient::key(const std::string& chord) {
    std::vector<unsigned long> keysyms;
    std::size_t start = 0;
    while (start < chord.size()) {
        // A "+" right after a separator (or alone) is the plus key itself.
        std::size_t plus = chord.find('+', start + 1);
        if (plus == std::string::npos) plus = chord.size();
        keysyms.push_back(keysymOf(chord.substr(start, plus - start)));
        start = plus + 1;
    }
    // Every name is resolved before any key goes down, so an unknown name throws without leaving a
    // key pressed. Keys are released in reverse order.
    for (unsigned long keysym : keysyms) sendKeysym(keysym, true);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) sendKeysym(*it, false);
    flush();
}

void XClient::type(const std::string& text) {
    for (const char ch : text) {
        // For printable ASCII the Latin-1 keysym equals the character code. Newline and tab map to
        // Return and Tab.
        const unsigned long keysym = ch == '\n' ? XK_Return : ch == '\t' ? XK_Tab : static_cast<unsigned char>(ch);
        const KeyCode code = XKeysymToKeycode(m_x->display, keysym);
        if (code == 0) throw std::runtime_error(std::string("no key types '") + ch + "'");
        // Shift is used when the character is not on the key's first level but is on its second.
        // For 'A', the key's first level gives 'a' and its second 'A', so Shift is held.
        const bool shift = XkbKeycodeToKeysym(m_x->display, code, 0, 0) != keysym &&
                           XkbKeycodeToKeysym(m_x->display, code, 0, 1) == keysym;
        if (shift) sendKeysym(XK_Shift_L, true);
        XTestFakeKeyEvent(m_x->display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_x->display, code, False, CurrentTime);
        if (shift) sendKeysym(XK_Shift_L, false);
        // Flushing after each character keeps the characters in order as typed.
        flush();
    }
}

void XClient::moveTo(int x, int y) {
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent(m_x->display, -1, x, y, CurrentTime);
    ++m_mouseEvents;
    flush();
}

void XClient::click(int x, int y) {
    moveTo(x, y);
    XTestFakeButtonEvent(m_x->display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x->display, 1, False, CurrentTime);
    // A click counts as three mouse events in all, with the move counted in moveTo.
    m_mouseEvents += 2;
    flush();
}

Image XClient::grab(WindowId window) const {
    Display* display = m_x->display;
    const Window root = DefaultRootWindow(display);
    // Window 0 means the whole screen. A window that is gone gives an empty Rect, and so an empty
    // image.
    Rect area = window ? geometry(window)
                       : Rect{0, 0, DisplayWidth(display, DefaultScreen(display)),
                              DisplayHeight(display, DefaultScreen(display))};
    // What is on the screen there, windows above it included: what a user sees.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // The area is read from the root window, so windows above it show as they do on the screen.
    // The area is clipped to the screen's right and bottom edges.
    area.width = std::min(area.width, screenWidth - area.x);
    area.height = std::min(area.height, screenHeight - area.y);
    Image image;
    if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0) return image;
    XImage* raw = XGetImage(display, root, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!raw) return image;
    image.width = area.width;
    image.height = area.height;
    image.pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
    // The fast path copies each 4-byte pixel as it is and drops the top byte. It is taken only for
    // 32-bit little-endian images with the usual masks on a little-endian host.
    const bool plain = std::endian::native == std::endian::little && raw->bits_per_pixel == 32 &&
                       raw->byte_order == LSBFirst && raw->red_mask == 0xff0000 && raw->green_mask == 0xff00 &&
                       raw->blue_mask == 0xff;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            if (plain) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, raw->data + static_cast<std::ptrdiff_t>(y) * raw->bytes_per_line + x * 4, 4);
                image.pixels.push_back(pixel & 0xffffff);
                continue;
            }
            const unsigned long pixel = XGetPixel(raw, x, y);
            // Shifts the mask and value down until the mask's lowest bit is set. With mask 0xff00
            // and pixel 0x123456, the value is 0x3400, which becomes 0x34 after eight shifts.
            const auto channel = [pixel](unsigned long mask) {
                unsigned long value = pixel & mask;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    value >>= 1;
                }
                return static_cast<std::uint32_t>(value & 0xff);
            };
            image.pixels.push_back(channel(raw->red_mask) << 16 | channel(raw->green_mask) << 8 |
                                   channel(raw->blue_mask));
        }
    // Frees the image and its data, which were used only for the copy above.
    XDestroyImage(raw);
    return image;
}

}  // namespace xsession
