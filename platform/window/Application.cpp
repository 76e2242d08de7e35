// SPDX-License-Identifier: MIT
#include "platform/window/Application.h"

#include "base/EventPump.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>

namespace win {

void chooseDisplayPlatform() {
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!hasDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void pumpEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

struct Application::Data {
    explicit Data(int& argc, char** argv) : app((chooseDisplayPlatform(), argc), argv) {}
    QApplication app;
};

Application::Application(int& argc, char** argv) : m_data(std::make_unique<Data>(argc, argv)) {
    kv::setEventPump(&pumpEvents);
}

Application::~Application() { kv::setEventPump(nullptr); }

int Application::run() { return QApplication::exec(); }

void Application::quit(int exitCode) { QCoreApplication::exit(exitCode); }

bool Application::headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace win
