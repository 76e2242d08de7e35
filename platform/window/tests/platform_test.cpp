// SPDX-License-Identifier: MIT
// Platform helpers, timers and the application's set-up, on the offscreen platform.

#include "base/EventPump.h"
#include "platform/window/Application.h"
#include "platform/window/Platform.h"
#include "platform/window/QtBridge.h"
#include "platform/window/Timer.h"
#include "platform/window/tests/GuiTest.h"

#include <QCursor>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace {

using wintest::Window;

TEST(Platform, CursorPositionInScreenCoordinates) {
    win::setCursorPos({123, 45});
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
    EXPECT_EQ(win::clientToScreen(child.handle(), {1, 2}), (win::Point{origin.x() + 11, origin.y() + 22}));
    EXPECT_EQ(win::clientToScreen(0, {1, 2}), (win::Point{1, 2}));
}

TEST(Platform, ActiveWindowAndTopLevel) {
    Window first;
    win::Panel child(first.root);
    const win::Handle firstTop = win::qt::handleOf(&first.top);
    EXPECT_EQ(win::topLevelOf(child.handle()), firstTop);
    EXPECT_EQ(win::activeWindow(), firstTop);

    Window second;
    const win::Handle secondTop = win::qt::handleOf(&second.top);
    EXPECT_EQ(win::activeWindow(), secondTop);
    EXPECT_NE(win::activeWindow(), firstTop);

    win::activateWindow(child.handle());
    QApplication::processEvents();
    EXPECT_EQ(win::activeWindow(), firstTop);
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
    EXPECT_EQ(win::dragWindow(child.handle()), win::DragMode::Manual);
    QTest::mouseMove(childWidget, QPoint(20, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(start + QPoint(15, 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(childWidget, &move);
    EXPECT_EQ(child.geometry().left, 25);
    EXPECT_EQ(child.geometry().top, 15);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(start + QPoint(15, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(childWidget, &release);
    QMouseEvent after(QEvent::MouseMove, QPointF(20, 10), QPointF(start + QPoint(60, 60)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(childWidget, &after);
    EXPECT_EQ(child.geometry().left, 25);
    EXPECT_EQ(win::dragWindow(0), win::DragMode::None);
}

TEST(Platform, HeadlessMessageBoxPrintsInsteadOfWaiting) {
    ASSERT_TRUE(win::Application::headless());
    testing::internal::CaptureStderr();
    win::messageBox("Port not found", "Attention:", win::MessageIcon::Warning);
    win::showErrorBox("Report text", "Error");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Attention:\nPort not found\nError\nReport text\n");
}

TEST(Platform, ClipboardRoundTrip) {
    ASSERT_TRUE(win::setClipboardText("Fehler 5 – äöü"));
    EXPECT_EQ(win::clipboardText(), "Fehler 5 – äöü");
}

TEST(Platform, BusyPointerForItsLifetime) {
    {
        win::BusyPointer busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Application, InstallsTheEventPump) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    kv::processEvents();
    EXPECT_TRUE(ran);
}

TEST(Application, ChoosesOffscreenWithoutADisplay) {
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    win::chooseDisplayPlatform();
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");

    qputenv("QT_QPA_PLATFORM", "xcb");
    win::chooseDisplayPlatform();
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");

    qunsetenv("QT_QPA_PLATFORM");
    qputenv("DISPLAY", ":99");
    win::chooseDisplayPlatform();
    EXPECT_TRUE(qgetenv("QT_QPA_PLATFORM").isEmpty());

    qputenv("QT_QPA_PLATFORM", saved);
    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    if (!wayland.isEmpty()) qputenv("WAYLAND_DISPLAY", wayland);
}

TEST(Timer, TicksWhileEnabledOnly) {
    win::Timer timer(1);
    int ticks = 0;
    timer.onTick = [&] {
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
        if (leave == Leave::DisabledAndRestarted) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 1; }, 5000));
            second->setEnabled(false);
        } else {
            QTest::qWait(20);
            EXPECT_EQ(ticks, 1);
        }

        win::Timer later(1);
        int laterTicks = 0;
        later.onTick = [&] { ++laterTicks; };
        later.setEnabled(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return laterTicks >= 3; }, 5000));
    }
}

}  // namespace
