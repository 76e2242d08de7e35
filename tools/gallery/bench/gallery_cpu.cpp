// SPDX-License-Identifier: MIT
// CPU use of the gallery: its window at rest, then with the cursor resting on a push button, a
// check box and the window frame's close box (where the controls poll the cursor after it
// arrives), each measured with getrusage over a span (10 s by default). Runs on the display it
// finds (offscreen without one).
//
//   gallery_cpu [SECONDS]

#include "tools/gallery/Gallery.h"

#include "platform/window/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Runs the event loop for a span and returns the share of one core it used, in percent.
double measure(int seconds) {
    QElapsedTimer wall;
    const double startCpu = cpuSeconds();
    wall.start();
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    return 100.0 * (cpuSeconds() - startCpu) / (wall.nsecsElapsed() / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: gallery_cpu [SECONDS]\n");
        return 2;
    }
    win::Application app(argc, argv);
    auto form = gallery::show();
    QApplication::processEvents();

    const double atRest = measure(seconds);
    struct Resting {
        const char* on;
        gallery::Place place;
    };
    const Resting spots[] = {
        {"button", gallery::kButtonNormal}, {"check box", gallery::kCheckNone}, {"close box", gallery::kCloseBox}};
    std::printf("platform %s, %d s each\n", qPrintable(QGuiApplication::platformName()), seconds);
    std::printf("at rest:                     %.2f %% of one core\n", atRest);
    for (const Resting& spot : spots) {
        gallery::moveCursorTo(*form, spot.place);
        std::printf("cursor resting on %-10s %.2f %% of one core\n", (std::string(spot.on) + ":").c_str(),
                    measure(seconds));
    }
    return 0;
}
