// SPDX-License-Identifier: MIT
#include "korvid/app/WindowHooks.h"

#include "korvid/app/modError.h"
#include "korvid/app/modSecurity.h"
#include "base/Failure.h"
#include "platform/window/Application.h"
#include "platform/window/Platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// The overflow error is raised inside a function-try-block whose handler, from KV_HANDLER, names
// "frmMain.cmdStart_Click". The first test looks for that name and the description "Overflow" in
// the report.
void failingHandler() try {
    KV_PROC;
    KV_STMT;
    kv::raise(kv::ErrOverflow);
}
KV_HANDLER("frmMain.cmdStart_Click")

class WindowHooksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // argc and argv are static so they outlive the Application created from them. That
        // application lives for the whole suite.
        static int argc = 1;
        static char name[] = "app_window_hooks_tests";
        static char* argv[] = {name, nullptr};
        s_app = new win::Application(argc, argv);
        // The hooks are installed once the application exists, and they stay in place for every
        // test of the suite.
        korvid::installWindowHooks();
    }
    // A test's own random source must not outlive what it records into.
    void TearDown() override { modSecurity::setRandomSourceFactory(nullptr); }
    // The report and mouse-pointer hooks are emptied before the application is deleted. s_app is
    // then set back to nullptr.
    static void TearDownTestSuite() {
        modError::setReportHooks({});
        modSecurity::setMousePointerHooks({});
        delete s_app;
        s_app = nullptr;
    }
    static win::Application* s_app;
};
win::Application* WindowHooksTest::s_app = nullptr;

TEST_F(WindowHooksTest, TheErrorReportReachesTheClipboardAndTheBox) {
    ASSERT_TRUE(win::Application::headless()) << "tests run without a display";
    // Stderr is captured because without a display the message box prints its text there.
    testing::internal::CaptureStderr();
    failingHandler();
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string onClipboard = win::clipboardText();
    // The clipboard text uses a tab before each field and CRLF after it. The search therefore
    // includes those characters.
    EXPECT_NE(onClipboard.find("\tFunction: frmMain.cmdStart_Click\r\n"), std::string::npos) << onClipboard;
    EXPECT_NE(onClipboard.find("\tError Description: Overflow\r\n"), std::string::npos);
    EXPECT_NE(printed.find("Error Description: Overflow"), std::string::npos) << "the headless box prints: " << printed;
}

// Records whether the wait cursor was showing each time a multiplier was drawn.
class CursorWatchingSource : public modSecurity::RandomSource {
public:
    explicit CursorWatchingSource(int& busyDraws) : m_busyDraws(busyDraws) {}
    // Rnd always returns the low bound, so the draws are deterministic. It counts each draw made
    // while the wait cursor is the override cursor.
    double Rnd(std::int32_t low, std::int32_t) override {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor) ++m_busyDraws;
        return low;
    }

private:
    int& m_busyDraws;
};

TEST_F(WindowHooksTest, ScramblingShowsTheBusyPointerAndRestoresIt) {
    int busyDraws = 0;
    modSecurity::setRandomSourceFactory(
        [&](std::string&) { return std::make_unique<CursorWatchingSource>(busyDraws); });
    const std::string stored = modSecurity::ScrambleText("3A 91");
    EXPECT_EQ(modSecurity::UnscrambleText(stored), "3A 91");
    EXPECT_EQ(busyDraws, 5) << "every multiplier is drawn under the wait cursor";
    // A null override cursor means every wait cursor pushed during scrambling was popped again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer is back afterwards";
}

}  // namespace
