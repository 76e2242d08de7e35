// SPDX-License-Identifier: MIT
#include "platform/window/Application.h"

#include "base/EventPump.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>

namespace win {

namespace {

QtMessageHandler g_qtMessages = nullptr;

// Programs' standard error carries their own refusals and warnings, which scripts read. Qt's
// remark on a session without a runtime folder comes with every run from cron or ssh and changes
// nothing (Qt makes a private folder itself), so it is left out; everything else Qt says passes.
void quietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_qtMessages) {
        g_qtMessages(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        std::fflush(stderr);
    }
}

std::unique_ptr<QApplication> startQt(int& argc, char** argv) {
    static const bool installed = [] {
        g_qtMessages = qInstallMessageHandler(&quietQtMessages);
        return true;
    }();
    (void)installed;
    chooseDisplayPlatform();
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

void pumpEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

struct Application::Data {
    explicit Data(int& argc, char** argv) : app(startQt(argc, argv)) {}
    std::unique_ptr<QApplication> app;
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
