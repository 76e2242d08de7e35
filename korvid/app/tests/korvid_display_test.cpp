// SPDX-License-Identifier: MIT
// Korvid on a real X display: each test program starts a private Xvfb of its own (the tests are
// skipped where Xvfb is not installed).

#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/WindowHooks.h"
#include "korvid/app/modError.h"
#include "korvid/app/modSecurity.h"
#include "base/Failure.h"
#include "platform/profile/Profile.h"
#include "platform/window/Application.h"
#include "platform/window/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

namespace {

std::optional<std::string> findXvfb() {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string folder; std::getline(path, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// Starts Xvfb on a free display and the application on it, once the tests run (not when they
// are only listed).
class XDisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const std::optional<std::string> xvfb = findXvfb()) {
            m_server = std::make_unique<kvtest::ChildProcess>(
                *xvfb, std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
            bool complete = false;
            const std::string number = m_server->readLine(std::chrono::seconds(30), complete);
            if (complete && !number.empty()) {
                s_display = ":" + number;
                ::setenv("DISPLAY", s_display.c_str(), 1);
                ::unsetenv("QT_QPA_PLATFORM");
                ::unsetenv("WAYLAND_DISPLAY");
                // Qt on X looks for a D-Bus session (accessibility, tray); the test keeps off the
                // user's, and a failed look-up inside libdbus leaks what the sanitizers report.
                ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
            }
        }
        if (s_display.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        modSecurity::setRandomSourceFactory([](std::string&) { return modSecurity::makeSystemRandomSource(); });
        static int argc = 1;
        static char name[] = "korvid_display_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<win::Application>(argc, argv);
        korvid::installWindowHooks();
    }
    void TearDown() override {
        modError::setReportHooks({});
        modSecurity::setRandomSourceFactory(nullptr);
        m_application.reset();
        m_server.reset();
    }

    static std::string s_display;  // empty: no X display could be started

private:
    std::unique_ptr<kvtest::ChildProcess> m_server;
    std::unique_ptr<win::Application> m_application;
};
std::string XDisplayEnvironment::s_display;
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XDisplayEnvironment);

#define REQUIRE_X_DISPLAY() \
    if (XDisplayEnvironment::s_display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start"

void failingHandler() try {
    KV_PROC;
    KV_STMT;
    kv::raise(kv::ErrOverflow);
}
KV_HANDLER("frmMain.cmdStart_Click")

TEST(OnADisplay, TheProbeFindsTheDisplayAndQtUsesIt) {
    REQUIRE_X_DISPLAY();
    EXPECT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    EXPECT_FALSE(win::Application::headless());
    EXPECT_EQ(win::probeDisplay().kind, win::DisplayChoice::Kind::Display) << win::probeDisplay().problem;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    EXPECT_EQ(win::probeDisplay().kind, win::DisplayChoice::Kind::Display) << win::probeDisplay().problem;
    ::unsetenv("QT_QPA_PLATFORM");
}

// The report says it was copied to the clipboard: it must be there while its box waits for OK,
// and stay there afterwards; standard error gets it too, for the script of an unattended run.
TEST(OnADisplay, TheErrorReportIsOnTheClipboardWhileItsBoxIsOpenAndAfter) {
    REQUIRE_X_DISPLAY();
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied before"));

    std::string boxText;
    std::string clipboardWhileOpen;
    QElapsedTimer waited;
    waited.start();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (waited.elapsed() > 30000)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* other = qobject_cast<QMessageBox*>(w)) other->reject();
            return;
        }
        watcher.stop();
        boxText = box->text().toStdString();
        clipboardWhileOpen = QGuiApplication::clipboard()->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start(20);

    testing::internal::CaptureStderr();
    failingHandler();
    const std::string printed = testing::internal::GetCapturedStderr();

    ASSERT_NE(boxText.find("\tFunction: frmMain.cmdStart_Click\r\n"), std::string::npos)
        << "the box showed: " << boxText;
    EXPECT_EQ(clipboardWhileOpen, boxText);
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), boxText) << "after OK";
    EXPECT_NE(printed.find(boxText), std::string::npos) << "standard error got: " << printed;
}

// The program itself, unattended, with a display: the report of an unexpected failure reaches
// standard error while its box waits for OK.
TEST(OnADisplay, AnUnattendedRunWritesTheReportToStandardError) {
    REQUIRE_X_DISPLAY();
    kvtest::ScratchFolder folder;
    // A stored password edited by hand into something that is no hexadecimal fails the job
    // before the port opens.
    ASSERT_TRUE(
        profile::writeString(folder.path("common.ini"), "General", "Password", modSecurity::ScrambleText("ZZ ")).ok);
    ::setenv("KORVID_CONFIG_DIR", folder.path().c_str(), 1);
    // Standard error joins standard output, which the test reads line by line.
    kvtest::ChildProcess korvid("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", KORVID_PROGRAM, "--port:1", "--verify:0"});
    ::unsetenv("KORVID_CONFIG_DIR");
    std::string printed;
    bool complete = true;
    while (complete && printed.find("THIS INFORMATION HAS BEEN COPIED") == std::string::npos)
        printed += korvid.readLine(std::chrono::seconds(60), complete) + "\n";
    ::kill(korvid.pid(), SIGKILL);
    korvid.stop();
    for (const char* piece : {"An error has occurred.", "Function: frmMain.timerMain_Timer", "modHexConv.DeHex(",
                              "THIS INFORMATION HAS BEEN COPIED TO THE CLIPBOARD."})
        EXPECT_NE(printed.find(piece), std::string::npos) << piece << " in\n" << printed;
    EXPECT_EQ(printed.find("qt."), std::string::npos) << printed;
}

}  // namespace
