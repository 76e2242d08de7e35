// SPDX-License-Identifier: MIT
#include "korvid/app/tests/WindowFixture.h"

#include "korvid/app/modCommandLine.h"
#include "korvid/app/modSecurity.h"
#include "korvid/serial/modCOMM.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace apptest {

// SetUp calls useSystemRandom() before it scrambles kPassword into the settings file. TearDown
// puts the random source factory back to nullptr, so no test's source reaches the next test.
void WindowFixture::SetUp() {
    useSystemRandom();
    m_ini.SetFile(m_folder.path("common.ini"));
    m_ini.WriteEntry("General", "Password", modSecurity::ScrambleText(kPassword));
    // Each of the three step keys is written as "0", so the file holds a password and no steps to
    // run.
    for (const char* key : {"Download", "Verify", "Reset"}) m_ini.WriteEntry("General", key, "0");
    // Port number 1 now resolves to the simulated device's path. TearDown empties the map again.
    modCOMM::setPortMap({{1, m_device.path()}});
}

// The port map, the command-line string and the random source factory are module-wide settings.
// Each one is reset here so a later test starts from none of them.
void WindowFixture::TearDown() {
    modCOMM::setPortMap({});
    modCommandLine::setArgumentString("");
    modSecurity::setRandomSourceFactory(nullptr);
}

// The old window is destroyed before the new command line is set. The constructor then sees only
// this test's arguments.
korvid::frmMain& WindowFixture::build(const std::string& commandLine) {
    m_window.reset();
    modCommandLine::setArgumentString(commandLine);
    korvid::WindowSeams seams;
    // Exit codes are collected instead of ending the process, so a test can check how many and
    // which were asked for.
    seams.endProcess = [this](int code) { m_exitCodes.push_back(code); };
    // The dialog must ask for the "hex" default extension. Its initial folder is recorded, and
    // m_chosenFile is answered. An empty m_chosenFile returns false, which the window sees as a
    // cancel.
    seams.chooseFile = [this](OpenFileName& request) {
        EXPECT_EQ(request.DefaultExt, "hex");
        m_dialogFolders.push_back(request.InitDir);
        request.Filename = m_chosenFile;
        return !m_chosenFile.empty();
    };
    seams.showMessage = [this](const std::string& text, const std::string& title, win::MessageIcon icon) {
        m_shown.push_back({text, title, icon});
    };
    m_window = std::make_unique<korvid::frmMain>(m_ini, seams);
    return *m_window;
}

// This needs a window from build(), because m_window is dereferenced without a check.
korvid::frmMain& WindowFixture::load() {
    m_window->Form_Load();
    // An unattended window starts its job from a 100 ms timer; on a loaded machine showing the
    // window can take longer than that, and the job would run before the test sets its boxes.
    win::Timer* timer = m_window->form().timer("timerMain");
    // The state is read before the timer is disabled. m_timerArmed then still tells whether
    // Form_Load armed it.
    m_timerArmed = timer->isEnabled();
    timer->setEnabled(false);
    m_window->show();
    // The top-level widget is activated and made the active window so that keyboard focus can land
    // in it. Events are then flushed once it is exposed.
    QWidget* top = win::qt::widgetOf(m_window->form().handle());
    top->activateWindow();
    QApplication::setActiveWindow(top);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
    QApplication::processEvents();
    return *m_window;
}

korvid::frmMain& WindowFixture::open(const std::string& commandLine) {
    build(commandLine);
    return load();
}

com::Dispatch WindowFixture::control(const char* name) const { return m_window->form().control(name); }

std::string WindowFixture::text(const char* box) const { return control(box).get("ReturnText").toText(); }

bool WindowFixture::enabled(const char* name) const { return control(name).get("Enabled").toBool(); }

QWidget* WindowFixture::widget(const char* name) const {
    return win::qt::widgetOf(m_window->form().controlWindow(name));
}

bool WindowFixture::progressShown() const { return !widget("frmProgress")->isHidden(); }

// This returns the innermost named control whose widget is the focus widget or contains it.
// Example: a frame holds a text box, and the text box has focus. Both contain the focus widget,
// but the text box lies inside the frame, so the frame is not inner and the text box's name is
// returned.
std::string WindowFixture::focused() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return "";
    for (const std::string& name : m_window->form().controlNames()) {
        QWidget* w = win::qt::widgetOf(m_window->form().controlWindow(name));
        if (w && (w == focus || w->isAncestorOf(focus))) {
            // The innermost control wins: a frame holds the controls placed in it.
            bool inner = true;
            for (const std::string& other : m_window->form().controlNames()) {
                QWidget* o = win::qt::widgetOf(m_window->form().controlWindow(other));
                if (o && o != w && w->isAncestorOf(o) && (o == focus || o->isAncestorOf(focus))) inner = false;
            }
            if (inner) return name;
        }
    }
    return "";
}

// If the control's own widget takes no focus, this moves to the first child in findChildren order
// that does. Once w takes focus, the condition stays false and later children are ignored.
void WindowFixture::focus(const char* name) {
    QWidget* w = widget(name);
    for (QWidget* child : w->findChildren<QWidget*>())
        if (w->focusPolicy() == Qt::NoFocus && child->focusPolicy() != Qt::NoFocus) w = child;
    // TabFocusReason makes the focus arrive as a Tab press would, and processEvents delivers the
    // focus events before the test goes on.
    w->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

}  // namespace apptest
