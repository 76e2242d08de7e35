// SPDX-License-Identifier: MIT
// Platform helpers, timers and the application's set-up, on the offscreen platform.

#include "base/EventPump.h"
#include "base/testsupport/ScopedEnvironment.h"
#include "platform/window/Application.h"
#include "platform/window/Platform.h"
#include "platform/window/QtBridge.h"
#include "platform/window/Timer.h"
#include "platform/window/tests/GuiTest.h"

#include <QCursor>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wintest::Window;

TEST(Platform, CursorPositionInScreenCoordinates) {
    win::setCursorPos({123, 45});
    // Setting and reading the cursor use the same screen coordinates, and two points make sure the
    // value is not stuck.
    EXPECT_EQ(win::cursorPos(), (win::Point{123, 45}));
    win::setCursorPos({7, 8});
    EXPECT_EQ(win::cursorPos(), (win::Point{7, 8}));
}

TEST(Platform, ClientToScreenFollowsTheWindow) {
    Window window;
    window.top.move(200, 100);
    QApplication::processEvents();
    win::Panel child(window.root);
    child.setGeometry({10, 20, 30, 30});
    const QPoint origin = window.top.mapToGlobal(QPoint(0, 0));
    // The child sits at (10, 20) in the root, so its point (1, 2) is (11, 22) from the window's
    // origin. The expected value treats the root's origin as the top window's. Handle 0 returns
    // the point unchanged.
    EXPECT_EQ(win::clientToScreen(child.handle(), {1, 2}), (win::Point{origin.x() + 11, origin.y() + 22}));
    EXPECT_EQ(win::clientToScreen(0, {1, 2}), (win::Point{1, 2}));
}

TEST(Platform, ActiveWindowAndTopLevel) {
    Window first;
    win::Panel child(first.root);
    const win::Handle firstTop = win::qt::handleOf(&first.top);
    EXPECT_EQ(win::topLevelOf(child.handle()), firstTop);
    // The top-level found from a child is its window's handle, and the newest shown window is the
    // active one.
    EXPECT_EQ(win::activeWindow(), firstTop);

    Window second;
    const win::Handle secondTop = win::qt::handleOf(&second.top);
    EXPECT_EQ(win::activeWindow(), secondTop);
    EXPECT_NE(win::activeWindow(), firstTop);

    // Activating through a child's handle activates its top-level window.
    win::activateWindow(child.handle());
    QApplication::processEvents();
    EXPECT_EQ(win::activeWindow(), firstTop);
    // A handle that names no part gives 0.
    EXPECT_EQ(win::topLevelOf(123), 0);
}

TEST(Platform, DragWithoutAWindowManagerFollowsTheCursor) {
    Window window;
    window.top.move(100, 100);
    QApplication::processEvents();
    win::Panel child(window.root);
    child.setGeometry({10, 10, 40, 40});
    QWidget* childWidget = win::qt::widgetOf(child);

    // Press on the child, then drag it 15 right and 5 down inside its window.
    const QPoint start = childWidget->mapToGlobal(QPoint(5, 5));
    win::setCursorPos({start.x(), start.y()});
    // Manual means that, with no window manager to move things, the part follows the cursor from
    // here on.
    EXPECT_EQ(win::dragWindow(child.handle()), win::DragMode::Manual);
    QTest::mouseMove(childWidget, QPoint(20, 10));
    // The global position is 15 right and 5 down from the press, so the child moves from (10, 10)
    // to (25, 15).
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(start + QPoint(15, 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(childWidget, &move);
    EXPECT_EQ(child.geometry().left, 25);
    EXPECT_EQ(child.geometry().top, 15);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(start + QPoint(15, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(childWidget, &release);
    // After the release, moves no longer drag, so left stays 25; handle 0 starts no drag.
    QMouseEvent after(QEvent::MouseMove, QPointF(20, 10), QPointF(start + QPoint(60, 60)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(childWidget, &after);
    EXPECT_EQ(child.geometry().left, 25);
    EXPECT_EQ(win::dragWindow(0), win::DragMode::None);
}

TEST(Platform, HeadlessMessageBoxPrintsInsteadOfWaiting) {
    ASSERT_TRUE(win::Application::headless());
    testing::internal::CaptureStderr();
    // With no display, the title is printed before the text, each on its own line, and no dialog
    // waits for a user.
    win::messageBox("Port not found", "Attention:", win::MessageIcon::Warning);
    win::showErrorBox("Report text", "Error");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Attention:\nPort not found\nError\nReport text\n");
}

TEST(Platform, ClipboardRoundTrip) {
    // Non-ASCII text must come back byte for byte, so the conversion to and from the clipboard
    // keeps UTF-8.
    ASSERT_TRUE(win::setClipboardText("Fehler 5 – äöü"));
    EXPECT_EQ(win::clipboardText(), "Fehler 5 – äöü");
}

TEST(Platform, BusyPointerForItsLifetime) {
    {
        // The wait cursor stays in place while the object lives and is gone once it is destroyed.
        win::BusyPointer busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Application, InstallsTheEventPump) {
    bool ran = false;
    // A zero-delay Qt timer runs through kv::processEvents only if the application set Qt's loop
    // as the event pump.
    QTimer::singleShot(0, [&] { ran = true; });
    kv::processEvents();
    EXPECT_TRUE(ran);
}

// Qt ends the process when the display it is told to use does not answer, so a set display is
// asked before Qt is; displays 55 and "wayland-55" have no server here.
TEST(Application, ChoosesOffscreenWhenNoDisplayAnswers) {
    using Kind = win::DisplayChoice::Kind;
    // XDG_RUNTIME_DIR points at the test's temp directory, where no Wayland socket exists.
    const std::string runtime = ::testing::TempDir();
    struct Case {
        const char* name;
        const char* display;
        const char* wayland;
        const char* platform;
        Kind kind;
        const char* platformAfter;  // QT_QPA_PLATFORM afterwards, nullptr: unset
        const char* problem;        // a piece of the problem text
    };
    // An empty problem piece is found at 0 in any text, so those cases check the kind and the
    // platform only. "xcb;vnc" stays the user's platform even though :55 does not answer. Every
    // other fallback writes offscreen into QT_QPA_PLATFORM.
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, Kind::None, "offscreen", "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"X display without a server", ":55", nullptr, nullptr, Kind::Unreachable, "offscreen",
         "no X server answers at DISPLAY=:55"},
        {"no display name", "no display", nullptr, nullptr, Kind::Unreachable, "offscreen",
         "DISPLAY=no display is no display name"},
        {"xcb chosen without DISPLAY", nullptr, nullptr, "xcb", Kind::Unreachable, "offscreen",
         "QT_QPA_PLATFORM=xcb needs DISPLAY, which is not set"},
        {"xcb chosen, no server", ":55", nullptr, "xcb", Kind::Unreachable, "offscreen",
         "no X server answers at DISPLAY=:55"},
        {"Wayland without a compositor", nullptr, "wayland-55", nullptr, Kind::Unreachable, "offscreen",
         "no Wayland compositor answers at"},
        {"both, neither answers", ":55", "wayland-55", nullptr, Kind::Unreachable, "offscreen",
         "no X server answers at DISPLAY=:55, and no Wayland compositor answers"},
        {"offscreen chosen", ":55", nullptr, "offscreen", Kind::UserPlatform, "offscreen", ""},
        {"a list with a platform without a server", ":55", nullptr, "xcb;vnc", Kind::UserPlatform, "xcb;vnc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own four variables for one iteration.
        kvtest::ScopedEnvironment environment{{"DISPLAY", c.display},
                                              {"WAYLAND_DISPLAY", c.wayland},
                                              {"QT_QPA_PLATFORM", c.platform},
                                              {"XDG_RUNTIME_DIR", runtime.c_str()}};
        const win::DisplayChoice choice = win::chooseDisplayPlatform();
        EXPECT_EQ(choice.kind, c.kind) << choice.problem;
        EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << choice.problem;
        // The chooser may rewrite QT_QPA_PLATFORM, so the variable is read back to see what Qt
        // would be given.
        const char* after = std::getenv("QT_QPA_PLATFORM");
        EXPECT_EQ(after ? std::string(after) : "<unset>", c.platformAfter ? c.platformAfter : "<unset>");
    }
}

// The help text's columns are set by tabs; a wrapped or proportional line breaks them.
TEST(Platform, TheColumnsBoxKeepsEveryLineWholeAndItsColumnsInLine) {
    // Splitting on '\n' gives 7 lines: "Options:", an empty line, three option lines, an empty
    // line, and the empty piece after the last newline.
    const std::string text =
        "Options:\r\n\r\n--port:<value>        \tcom port to use    \t\t1, 2, etc.\r\n"
        "--password:<value>    \tpassword to use    \t\tpassword, e.g. \"3A 91 5C 07 D2\"\r\n"
        "--save                \t\tsave to ini file\r\n\r\n";
    const std::unique_ptr<QDialog> box = win::qt::makeColumnsBox(text, "Parameter Help", win::MessageIcon::Information);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const auto* label = box->findChild<QLabel*>("text");
    ASSERT_NE(label, nullptr);
    // Wrapping would break an option line in two and ruin its columns.
    EXPECT_FALSE(label->wordWrap());
    const QFontMetrics metrics(label->font());
    // Every character as wide as every other, measured: Qt's fixed-pitch flag depends on the
    // fonts a machine has, not on what the box shows.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW")))
        << QFontInfo(label->font()).family().toStdString();
    const QStringList lines = label->text().split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    // Every line must fit inside the label's contents, and the whole box inside the screen's
    // width.
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
    // The third column starts at the same place on both lines that have one.
    const auto columnStart = [&](const QString& line, const char* piece) {
        return metrics.horizontalAdvance(line.left(line.indexOf(QLatin1String(piece))));
    };
    EXPECT_EQ(columnStart(lines[2], "1, 2"), columnStart(lines[3], "password, e.g."));
    EXPECT_EQ(columnStart(lines[2], "com port"), columnStart(lines[3], "password to"));
    // Tabs expand to stops every 8 columns and CRLF becomes LF: "ab" gets 6 spaces so 'c' lands at
    // column 8, and a leading tab becomes 8 spaces.
    EXPECT_EQ(win::qt::expandTabs("ab\tc\r\n\td"), "ab      c\n        d");
}

TEST(Timer, TicksWhileEnabledOnly) {
    // The timer starts disabled, so no tick arrives in the first 20 ms.
    win::Timer timer(1);
    int ticks = 0;
    timer.onTick = [&] {
        // The handler turns the timer off from inside its fifth tick; the later wait proves no
        // sixth tick follows.
        if (++ticks == 5) timer.setEnabled(false);
    };
    EXPECT_FALSE(timer.isEnabled());
    QTest::qWait(20);
    EXPECT_EQ(ticks, 0);
    timer.setEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer.isEnabled());
    // Disabling keeps the interval the timer was made with.
    EXPECT_EQ(timer.interval(), 1);
}

TEST(Timer, FastTimersShareABeatAndSurviveChangesFromATick) {
    // Three 1 ms timers tick together; the first destroys the third and disables itself from
    // inside its own tick, which must neither crash nor stop the second.
    auto first = std::make_unique<win::Timer>(1);
    win::Timer second(1);
    auto third = std::make_unique<win::Timer>(1);
    int firstTicks = 0, secondTicks = 0, thirdTicks = 0;
    first->onTick = [&] {
        if (++firstTicks == 3) {
            third.reset();
            first->setEnabled(false);
        }
    };
    second.onTick = [&] { ++secondTicks; };
    third->onTick = [&] { ++thirdTicks; };
    first->setEnabled(true);
    second.setEnabled(true);
    third->setEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondTicks >= 20; }, 5000));
    // The first timer stops at exactly three ticks. The third ticks at most three times before it
    // is destroyed.
    EXPECT_EQ(firstTicks, 3);
    EXPECT_LE(thirdTicks, 3);
    EXPECT_FALSE(third);

    // Changing the interval moves a running timer to its new schedule.
    second.setInterval(40);
    EXPECT_TRUE(second.isEnabled());
    const int before = secondTicks;
    QTest::qWait(100);
    EXPECT_GE(secondTicks - before, 1);
    EXPECT_LE(secondTicks - before, 4);
}

TEST(Timer, EveryTimerOfABeatLeavingInOneTick) {
    // The first tick of the beat takes both members away, so the beat's own loop must outlive the
    // heartbeat they shared; a timer started afterwards gets a working beat again.
    enum class Leave { Destroyed, Disabled, DisabledAndRestarted };
    // Each way of leaving runs in its own round with new timers.
    for (Leave leave : {Leave::Destroyed, Leave::Disabled, Leave::DisabledAndRestarted}) {
        auto first = std::make_unique<win::Timer>(1);
        auto second = std::make_unique<win::Timer>(1);
        int ticks = 0;
        auto takeBoth = [&] {
            ++ticks;
            if (leave == Leave::Destroyed) {
                first.reset();
                second.reset();
                return;
            }
            first->setEnabled(false);
            second->setEnabled(false);
            if (leave == Leave::DisabledAndRestarted) second->setEnabled(true);
        };
        first->onTick = takeBoth;
        second->onTick = takeBoth;
        first->setEnabled(true);
        second->setEnabled(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 1; }, 5000));
        // The restarted timer keeps the beat going past the first tick; it is then stopped so the
        // later timer is tested alone.
        if (leave == Leave::DisabledAndRestarted) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 1; }, 5000));
            second->setEnabled(false);
        } else {
            // After both have left, no second tick arrives within 20 ms.
            QTest::qWait(20);
            EXPECT_EQ(ticks, 1);
        }

        // A new 1 ms timer must reach three ticks, so a working beat is set up again.
        win::Timer later(1);
        int laterTicks = 0;
        later.onTick = [&] { ++laterTicks; };
        later.setEnabled(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return laterTicks >= 3; }, 5000));
    }
}

}  // namespace
