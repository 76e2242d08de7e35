// SPDX-License-Identifier: MIT
// The main window on the offscreen platform: its states, focus rules, message list and file
// choice, with jobs run against the simulated bootloader.

#include "korvid/app/frmMain.h"

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/ProgramIcon.h"
#include "korvid/app/modCommandLine.h"
#include "korvid/app/modSecurity.h"
#include "korvid/serial/modCOMM.h"
#include "platform/com/Activation.h"
#include "platform/window/FormDescription.h"
#include "platform/window/QtBridge.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using kvtest::ScratchFolder;

const std::string kPassword = "3A 91 5C 07 D2 ";

struct Shown {
    std::string text, title;
    win::MessageIcon icon;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        modSecurity::setRandomSourceFactory([](std::string&) { return modSecurity::makeSystemRandomSource(); });
        m_ini.SetFile(m_folder.path("common.ini"));
        m_ini.WriteEntry("General", "Password", modSecurity::ScrambleText(kPassword));
        for (const char* key : {"Download", "Verify", "Reset"}) m_ini.WriteEntry("General", key, "0");
        modCOMM::setPortMap({{1, m_device.path()}});
    }
    void TearDown() override {
        modCommandLine::setArgumentString("");
        modSecurity::setRandomSourceFactory(nullptr);
    }

    // Builds, loads and shows the window with the given command line.
    korvid::frmMain& open(const std::string& commandLine = "") {
        modCommandLine::setArgumentString(commandLine);
        korvid::WindowSeams seams;
        seams.endProcess = [this](int code) { m_exitCodes.push_back(code); };
        seams.chooseFile = [this](const std::string&, const std::string& extension) {
            EXPECT_EQ(extension, "hex");
            return m_chosenFile;
        };
        seams.showMessage = [this](const std::string& text, const std::string& title, win::MessageIcon icon) {
            m_shown.push_back({text, title, icon});
        };
        m_window = std::make_unique<korvid::frmMain>(m_ini, seams);
        m_window->Form_Load();
        m_window->show();
        QWidget* top = win::qt::widgetOf(m_window->form().handle());
        top->activateWindow();
        QApplication::setActiveWindow(top);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
        QApplication::processEvents();
        return *m_window;
    }

    com::Dispatch control(const char* name) const { return m_window->form().control(name); }
    std::string text(const char* box) const { return control(box).get("ReturnText").toText(); }
    bool enabled(const char* name) const { return control(name).get("Enabled").toBool(); }
    QWidget* widget(const char* name) const { return win::qt::widgetOf(m_window->form().controlWindow(name)); }
    bool progressShown() const { return !widget("frmProgress")->isHidden(); }

    // The control that holds the keyboard focus, by name; "" for none of the window's.
    std::string focused() const {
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
    void focus(const char* name) {
        QWidget* w = widget(name);
        for (QWidget* child : w->findChildren<QWidget*>())
            if (w->focusPolicy() == Qt::NoFocus && child->focusPolicy() != Qt::NoFocus) w = child;
        w->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    ScratchFolder m_folder;
    SimulatedDevice m_device{{"--device", "ATMega16", "--password", kPassword, "--no-pace"}};
    clsIniFile m_ini;
    std::unique_ptr<korvid::frmMain> m_window;
    std::vector<int> m_exitCodes;
    std::vector<Shown> m_shown;
    std::string m_chosenFile;
};

TEST_F(MainWindow, StartRunsCloseReturnsAndCloseAgainEnds) {
    korvid::frmMain& window = open();
    EXPECT_EQ(window.mode(), korvid::RunMode::Interactive);
    EXPECT_FALSE(window.form().timer("timerMain")->isEnabled());
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(enabled("cmdStart"));
    EXPECT_TRUE(enabled("cmdClose"));
    EXPECT_EQ(text("txtPassword"), "*****");
    EXPECT_EQ(focused(), "cmdStart") << "the window opens with the focus on Start";

    // Runs at the first event processing of the job, when the progress view has just been shown.
    bool sawRunning = false;
    QTimer::singleShot(0, [&] {
        sawRunning = true;
        EXPECT_TRUE(progressShown());
        EXPECT_FALSE(enabled("cmdStart"));
        EXPECT_FALSE(enabled("cmdClose"));
        window.ctlForm_CloseWindow();
        EXPECT_EQ(window.ending(), korvid::Ending::Running) << "the close box is ignored while a job runs";
        window.form().listBox("lstLogging")->setListIndex(0);
        window.lstLogging_Click();
        EXPECT_TRUE(m_shown.empty()) << "the list ignores clicks while a job runs";
    });
    window.cmdStart_Click();
    EXPECT_TRUE(sawRunning);

    win::ListBox& list = *window.form().listBox("lstLogging");
    ASSERT_EQ(list.listCount(), 2);
    EXPECT_EQ(list.list(0), "[I] Opening Port");
    EXPECT_EQ(list.list(1), "[I] Detected device ATMega16");
    EXPECT_TRUE(progressShown());
    EXPECT_FALSE(enabled("cmdStart"));
    EXPECT_TRUE(enabled("cmdClose"));
    EXPECT_EQ(focused(), "cmdClose");
    EXPECT_TRUE(m_exitCodes.empty());

    window.cmdClose_Click();
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(enabled("cmdStart"));
    EXPECT_EQ(focused(), "cmdStart");
    EXPECT_EQ(window.ending(), korvid::Ending::Running);

    window.cmdClose_Click();
    EXPECT_EQ(window.ending(), korvid::Ending::Closed);
}

// The task bar and the window switcher show the program's own icon, drawn for the small sizes.
TEST_F(MainWindow, TheWindowCarriesTheProgramIcon) {
    open();
    const QIcon icon = widget("ctlForm")->window()->windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 32, 48}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    const QImage small = icon.pixmap(QSize(16, 16)).toImage();
    EXPECT_EQ(small, korvid::drawProgramIcon(16).convertToFormat(small.format()));
}

TEST_F(MainWindow, TheProgressViewCoversTheSettingsFramesFromAbove) {
    korvid::frmMain& window = open();
    QRect settings;
    for (const char* frame : {"frmConnect", "frmHEXEEP", "frmOptions"}) settings |= widget(frame)->geometry();
    EXPECT_EQ(widget("frmProgress")->geometry(), settings);
    window.cmdStart_Click();
    QWidget* frame = widget("ctlForm");
    const QPoint inside = settings.center();
    QWidget* top = frame->childAt(inside);
    EXPECT_TRUE(top == widget("frmProgress") || widget("frmProgress")->isAncestorOf(top));
}

TEST_F(MainWindow, AListClickShowsTheLineInTheBoxOfItsKind) {
    const std::string missing = m_folder.path("no-such-adapter");
    modCOMM::setPortMap({{1, missing}});
    korvid::frmMain& window = open();
    window.cmdStart_Click();
    win::ListBox& list = *window.form().listBox("lstLogging");
    ASSERT_EQ(list.listCount(), 2);

    struct Case {
        int line;
        std::string text, title;
        win::MessageIcon icon;
    };
    const Case cases[] = {
        {1, " Error opening port COM1 at 9600 baud: ", "Attention:", win::MessageIcon::Warning},
        {0, " Opening Port", "Information:", win::MessageIcon::Information},
    };
    for (const Case& c : cases) {
        m_shown.clear();
        list.setListIndex(c.line);
        window.lstLogging_Click();
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(m_shown[0].text, list.list(c.line).substr(3)) << "the whole line, without its letter";
        EXPECT_EQ(m_shown[0].title, c.title);
        EXPECT_EQ(m_shown[0].icon, c.icon);
        EXPECT_EQ(list.listIndex(), -1) << "the selection is cleared";
        EXPECT_EQ(focused(), "cmdClose");
    }
    m_shown.clear();
    window.lstLogging_Click();
    EXPECT_TRUE(m_shown.empty()) << "no box without a selected line";
}

TEST_F(MainWindow, ThePasswordPlaceholderComesAndGoesWithTheFocus) {
    open();
    EXPECT_EQ(control("txtPassword").get("PasswordChar").toText(), "*") << "what is typed is masked";
    focus("txtPassword");
    EXPECT_EQ(text("txtPassword"), "");
    focus("txtPort");
    EXPECT_EQ(text("txtPassword"), "*****");

    focus("txtPassword");
    QTest::keyClicks(QApplication::focusWidget(), "AB ");
    focus("txtBaud");
    EXPECT_EQ(text("txtPassword"), "AB ");
    focus("txtPassword");
    EXPECT_EQ(text("txtPassword"), "AB ") << "only the placeholder is emptied";
}

TEST_F(MainWindow, AChosenFileLandsInTheBoxWithTheCaretAtTheEnd) {
    korvid::frmMain& window = open();
    m_chosenFile = "/" + std::string(120, 'd') + "/image.hex";
    window.cmdHEX_Click();
    EXPECT_EQ(text("txtHEX"), m_chosenFile);
    EXPECT_EQ(control("txtHEX").get("SelStart").toInt32(), static_cast<std::int32_t>(m_chosenFile.size()));
    EXPECT_EQ(focused(), "cmdHEX");

    m_chosenFile = "";  // cancelled
    window.cmdHEX_Click();
    EXPECT_EQ(text("txtHEX"), "/" + std::string(120, 'd') + "/image.hex");

    m_chosenFile = "/data/eeprom.eep";
    window.cmdEEP_Click();
    EXPECT_EQ(text("txtEEP"), m_chosenFile);
    EXPECT_EQ(text("txtHEX"), "/" + std::string(120, 'd') + "/image.hex");
}

TEST_F(MainWindow, TabVisitsTheControlsInOrderAndStaysOnCloseInTheProgressView) {
    korvid::frmMain& window = open();
    focus("cmdStart");
    const std::vector<std::string> expected{"cmdClose",  "txtPort",  "txtBaud", "txtMHz", "txtPassword",
                                            "txtHEX",    "cmdHEX",   "txtEEP",  "cmdEEP", "chkDownload",
                                            "chkVerify", "chkReset", "cmdStart"};
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(focused());
    }
    EXPECT_EQ(visited, expected);

    window.cmdStart_Click();
    ASSERT_EQ(focused(), "cmdClose");
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), "cmdClose");
    }
}

// Whether a control of this description raises the event under exactly this name.
bool raises(const win::ControlDescription& control, std::string_view event) {
    if (control.kind != win::ControlKind::Timer && (event == "GotFocus" || event == "LostFocus")) return true;
    switch (control.kind) {
        case win::ControlKind::Timer:
            return event == "Timer";
        case win::ControlKind::ListBox:
            return event == "Click" || event == "DblClick";
        case win::ControlKind::Label:
            return event == "Click";
        case win::ControlKind::Component:
            break;
    }
    const auto library = com::typeLibraryOf(control.className);
    const com::ClassDesc* cls = library ? library->findClass(control.className) : nullptr;
    if (!cls || !cls->source) return false;
    for (const com::MemberDesc& member : cls->source->members)
        if (member.name == event) return true;
    return false;
}

TEST_F(MainWindow, EveryEventRouteNamesAControlThatRaisesThatEvent) {
    const win::FormDescription description =
        win::FormDescription::fromText(korvid::mainFormDescription(), "frmMain.frm");
    for (const korvid::frmMain::EventRoute& route : korvid::frmMain::eventRoutes()) {
        SCOPED_TRACE(std::string(route.control) + "." + std::string(route.event));
        const win::ControlDescription* control = description.find(route.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->name, route.control) << "events arrive under the description's spelling";
        EXPECT_TRUE(raises(*control, route.event));
        for (const korvid::frmMain::EventRoute& other : korvid::frmMain::eventRoutes())
            if (&other != &route) EXPECT_FALSE(other.control == route.control && other.event == route.event);
    }
}

TEST_F(MainWindow, TheFormsEventsReachTheirHandlers) {
    korvid::frmMain& window = open();
    std::vector<com::Variant> none;
    window.form().onEvent("txtPassword", "GotFocus", none);
    EXPECT_EQ(text("txtPassword"), "");
    window.form().onEvent("txtPassword", "Click", none);
    window.form().onEvent("txtpassword", "LostFocus", none);
    EXPECT_EQ(text("txtPassword"), "") << "an event without a route changes nothing";
    window.form().onEvent("txtPassword", "LostFocus", none);
    EXPECT_EQ(text("txtPassword"), "*****");

    m_chosenFile = "/data/eeprom.eep";
    window.form().onEvent("cmdEEP", "Click", none);
    EXPECT_EQ(text("txtEEP"), m_chosenFile);
    window.form().onEvent("cmdClose", "Click", none);
    EXPECT_EQ(window.ending(), korvid::Ending::Closed);
}

TEST_F(MainWindow, TheCommandLineFillsTheWindowAndChoosesTheMode) {
    m_ini.WriteEntry("General", "Port", "4");
    struct Case {
        std::string commandLine;
        korvid::RunMode mode;
        std::string port, hex;
        std::int32_t download;
    };
    const Case cases[] = {
        {"", korvid::RunMode::Interactive, "4", "", 0},
        {"--interactive --port:2 -d:1", korvid::RunMode::Interactive, "2", "", 1},
        {"/P:7 \"--hex:/my files/A.hex\" --download:yes --port:9", korvid::RunMode::Unattended, "7", "/my files/A.hex",
         0},
        {"--port:   --d:\"1 \"", korvid::RunMode::Unattended, "4", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        korvid::frmMain& window = open(c.commandLine);
        EXPECT_EQ(window.mode(), c.mode);
        EXPECT_EQ(window.form().timer("timerMain")->isEnabled(), c.mode == korvid::RunMode::Unattended);
        EXPECT_EQ(text("txtPort"), c.port);
        EXPECT_EQ(text("txtHEX"), c.hex);
        EXPECT_EQ(control("chkDownload").get("Value").toInt32(), c.download);
        window.form().timer("timerMain")->setEnabled(false);
        m_window.reset();
    }
}

TEST_F(MainWindow, TheTimerRunsTheJobOnceAndEndsWithItsCode) {
    korvid::frmMain& window = open("--port:1");
    window.timerMain_Timer();
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    EXPECT_FALSE(window.form().timer("timerMain")->isEnabled());

    m_window.reset();
    korvid::frmMain& refused = open("--port:1.5");
    refused.timerMain_Timer();
    EXPECT_EQ(m_exitCodes, (std::vector<int>{0, 1}));
    EXPECT_EQ(text("txtPort"), "2");
    EXPECT_EQ(refused.form().listBox("lstLogging")->listCount(), 0);
    EXPECT_FALSE(progressShown());
}

}  // namespace
