// SPDX-License-Identifier: MIT
// Pictures of the main window for the README, as a user sees them: the real korvid program in a
// virtual X server (Xvfb), clicked by real mouse events, against the simulated bootloader slowed
// down so that the job can be caught half way. Writes settings-view.png, progress-view.png and
// result-view.png.
// Usage: korvid_screenshots [FOLDER]   (default: the current folder)

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/tests/ProgramOnX.h"
#include "tools/xsession/KorvidLook.h"
#include "tools/xsession/XSession.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using namespace korvidlook;

constexpr auto kPatience = 60s;

using xsession::fileText;

void require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

void save(const Image& image, const std::string& path) {
    require(!image.pixels.empty() && image.savePng(path), "cannot write " + path);
    std::cout << path << "\n";
}

void run(const std::string& folder) {
    const std::string fixtures = KORVID_ENGINE_FIXTURES;
    kvtest::ScratchFolder scratch;
    apptest::useSystemRandom();
    // Pages that take 25 ms to write make the download last a few seconds.
    apptest::ProgramOnX program(scratch, {.bootsimArguments = {"--page-ms", "25"},
                                          .general = {{"HEX", fixtures + "/table_m16.hex"},
                                                      {"EEP", fixtures + "/table_m16.eep"}},
                                          .patience = kPatience});
    xsession::XClient& x = program.x();
    xsession::WindowId window = 0;
    xsession::waitUntil([&] { return (window = program.mainWindow()) != 0; }, kPatience);
    require(window != 0, "korvid showed no window: " + fileText(scratch.path("korvid.err")));

    // The pointer away from the window, so that no control shows its hover look or its tooltip,
    // and the focus in it, as a window manager gives it.
    x.moveTo(0, 0);
    x.focus(window);
    x.roundTrip(window, kPatience);
    x.settle(window, 300ms, 10s);
    save(x.grab(window), folder + "/settings-view.png");

    const xsession::Rect place = x.geometry(window);
    x.click(place.x + at::cmdStart.x + at::cmdStart.width / 2, place.y + at::cmdStart.y + at::cmdStart.height / 2);
    x.roundTrip(window, kPatience);
    x.moveTo(0, 0);
    Image during;
    xsession::waitUntil(
        [&] {
            during = x.grab(window);
            const double step = barFilled(during, at::pbStep);
            return progressShown(during) && listLines(during) == 3 && step > 0.4 && step < 0.6;
        },
        kPatience);
    require(progressShown(during) && listLines(during) == 3, "the job was not caught half way through its download");
    save(during, folder + "/progress-view.png");

    Image after;
    xsession::waitUntil(
        [&] {
            after = x.grab(window);
            return barFilled(after, at::pbOverall) > 0.99 && listLines(after) == 7;
        },
        kPatience);
    require(listLines(after) == 7, "the job did not end in the result view: " + fileText(scratch.path("korvid.err")));
    x.settle(window, 300ms, 10s);
    save(x.grab(window), folder + "/result-view.png");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc > 1 ? argv[1] : ".");
    } catch (const std::exception& failure) {
        std::cerr << "korvid_screenshots: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
