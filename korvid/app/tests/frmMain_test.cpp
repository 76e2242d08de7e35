// SPDX-License-Identifier: MIT
// The main window on the offscreen platform: its states, focus rules, message list and file
// choice, with jobs run against the simulated bootloader.

#include "korvid/app/frmMain.h"

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/ProgramIcon.h"
#include "korvid/app/modCommandLine.h"
#include "korvid/app/modError.h"
#include "korvid/app/modSecurity.h"
#include "korvid/app/tests/WindowFixture.h"
#include "korvid/serial/modCOMM.h"
#include "platform/com/Activation.h"
#include "platform/window/FormDescription.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

namespace {

using apptest::kPassword;

class MainWindow : public apptest::WindowFixture {};

TEST_F(MainWindow, StartRunsCloseReturnsAndCloseAgainEnds) {
    korvid::frmMain& window = open();
    EXPECT_EQ(window.mode(), korvid::RunMode::Interactive);
    EXPECT_FALSE(m_timerArmed);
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
        for (const korvid::frmMain::EventRoute& other : korvid::frmMain::eventRoutes()) {
            if (&other != &route) {
                EXPECT_FALSE(other.control == route.control && other.event == route.event);
            }
        }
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
        EXPECT_EQ(m_timerArmed, c.mode == korvid::RunMode::Unattended);
        EXPECT_EQ(text("txtPort"), c.port);
        EXPECT_EQ(text("txtHEX"), c.hex);
        EXPECT_EQ(control("chkDownload").get("Value").toInt32(), c.download);
        m_window.reset();
    }
}

TEST_F(MainWindow, TheTimerRunsTheJobOnceAndEndsWithItsCode) {
    korvid::frmMain& window = open("--port:1");
    ASSERT_TRUE(m_timerArmed);
    window.form().timer("timerMain")->setEnabled(true);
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

// The error reports shown while a test runs, in place of the message box.
std::vector<std::string> g_reports;
void recordReport(const std::string& text, const std::string&) { g_reports.push_back(text); }

// An unexpected failure ends "Start" with the error report. The window must not be left with
// "Start" and "Close" disabled (the close box and the window manager follow "Close"): it returns
// to the settings view, so the user can correct the cause and start again, or close.
TEST_F(MainWindow, AnUnexpectedFailureLeavesTheWindowUsable) {
    enum class Failing { StoredPassword, DuringTheJob };
    enum class WayOut { Retry, CloseButton, CloseBox, WindowManager };
    struct Case {
        const char* name;
        Failing failing;
        WayOut wayOut;
    };
    const Case cases[] = {
        {"unreadable stored password, corrected", Failing::StoredPassword, WayOut::Retry},
        {"unreadable stored password, Close", Failing::StoredPassword, WayOut::CloseButton},
        {"unreadable stored password, close box", Failing::StoredPassword, WayOut::CloseBox},
        {"unreadable stored password, window manager", Failing::StoredPassword, WayOut::WindowManager},
        {"failure during the job, started again", Failing::DuringTheJob, WayOut::Retry},
        {"failure during the job, close box", Failing::DuringTheJob, WayOut::CloseBox},
    };
    modError::setReportHooks({nullptr, &recordReport});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports.clear();
        m_ini.WriteEntry("General", "Password", modSecurity::ScrambleText(kPassword));
        korvid::frmMain& window = open();
        window.cmdStart_Click();  // a job that succeeds, so that the list holds lines of an earlier job
        window.cmdClose_Click();
        if (c.failing == Failing::StoredPassword) {
            // A key edited by hand, or a file from elsewhere: it unscrambles to no hexadecimal.
            m_ini.WriteEntry("General", "Password", modSecurity::ScrambleText("ZZ "));
        } else {
            // The box changes behind the checks, at the job's first event processing.
            QTimer::singleShot(0, [&] { control("txtPort").put("ReturnText", std::string("x")); });
        }
        window.cmdStart_Click();

        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_NE(g_reports[0].find("Function: frmMain.cmdStart_Click"), std::string::npos) << g_reports[0];
        EXPECT_FALSE(progressShown()) << "back in the settings view";
        EXPECT_TRUE(enabled("cmdStart"));
        EXPECT_TRUE(enabled("cmdClose"));
        EXPECT_EQ(focused(), "cmdStart");
        const win::ListBox& list = *window.form().listBox("lstLogging");
        // The boxes are read when the job is set up, before the port opens: no line of this job
        // comes before the report's.
        ASSERT_EQ(list.listCount(), 1) << "the earlier job's lines are gone";
        EXPECT_EQ(list.list(list.listCount() - 1),
                  "[E] An error has occurred in frmMain.cmdStart_Click: Type mismatch (error 13)");

        switch (c.wayOut) {
            case WayOut::Retry:
                if (c.failing == Failing::StoredPassword)
                    control("txtPassword").put("ReturnText", kPassword);
                else
                    control("txtPort").put("ReturnText", std::string("1"));
                window.cmdStart_Click();
                EXPECT_EQ(g_reports.size(), 1u);
                ASSERT_EQ(list.listCount(), 2) << "the port was given back: the job opens it again";
                EXPECT_EQ(list.list(1), "[I] Detected device ATMega16");
                EXPECT_EQ(modSecurity::UnscrambleText(m_ini.ReadEntry("General", "Password", "")), kPassword);
                break;
            case WayOut::CloseButton:
                window.cmdClose_Click();
                break;
            case WayOut::CloseBox:
                window.ctlForm_CloseWindow();
                break;
            case WayOut::WindowManager:
                win::qt::widgetOf(window.form().handle())->close();
                QApplication::processEvents();
                break;
        }
        EXPECT_EQ(window.ending(), c.wayOut == WayOut::Retry ? korvid::Ending::Running : korvid::Ending::Closed);
        m_window.reset();
    }
    modError::setReportHooks({});
}

// A refused input is told where the user looks, in the words an unattended run writes to
// standard error, and the job does not start.
TEST_F(MainWindow, ARefusedInputSaysWhyInTheWindowAsOnStandardError) {
    struct Case {
        const char* box;
        std::string typed;
        std::string held;  // the box's text afterwards
        std::string said;  // the explanation, as the window shows it
    };
    const std::string kPasswordForm =
        "txtPassword refused the password: it must be hexadecimal byte pairs in upper case, each followed by one "
        "blank, such as \"3A 91 5C 07 D2 \"";
    const Case cases[] = {
        {"txtPassword", "3a 91 5c 07 d2", kPassword,
         kPasswordForm + "; the box now holds it in that form; the job did not start"},
        {"txtPassword", "3A915C07D2", "3A915C07D2 ", kPasswordForm + "; the job did not start"},
        {"txtPassword", "zz", "zz ", kPasswordForm + "; the job did not start"},
        {"txtPort", "70000", "70000",
         "txtPort refused \"70000\" (out of range: at most 32767; left as it was); the job did not start"},
        {"txtPort", "-40000", "-40000",
         "txtPort refused \"-40000\" (out of range: at least -32768; left as it was); the job did not start"},
        {"txtBaud", "3000000000", "3000000000",
         "txtBaud refused \"3000000000\" (out of range: at most 2147483647; left as it was); the job did not start"},
        {"txtMHz", "-2147483649", "-2147483649",
         "txtMHz refused \"-2147483649\" (out of range: at least -2147483648; left as it was); the job did not "
         "start"},
        {"txtPort", "abc", "abc", "txtPort refused \"abc\" (not a number; left as it was); the job did not start"},
        {"txtPort", "1.5", "2", "txtPort refused \"1.5\" and now holds \"2\"; the job did not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + ": " + c.typed);
        korvid::frmMain& window = open();
        control(c.box).put("ReturnText", c.typed);
        window.cmdStart_Click();
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text, c.said);
        EXPECT_EQ(m_shown[0].title, "Attention:");
        EXPECT_EQ(m_shown[0].icon, win::MessageIcon::Warning);
        EXPECT_EQ(text(c.box), c.held);
        EXPECT_EQ(focused(), c.box) << "the focus waits where the correction is to be made";
        EXPECT_FALSE(progressShown());
        EXPECT_TRUE(enabled("cmdStart"));
        EXPECT_EQ(window.form().listBox("lstLogging")->listCount(), 0);
        m_shown.clear();
        m_window.reset();

        // Unattended, the same words on standard error, and no box that would wait for a click.
        korvid::frmMain& unattended = open("--download:0");
        control(c.box).put("ReturnText", c.typed);
        testing::internal::CaptureStderr();
        unattended.timerMain_Timer();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "korvid: " + c.said + "\n");
        EXPECT_TRUE(m_shown.empty());
        EXPECT_EQ(m_exitCodes, std::vector<int>{1});
        m_exitCodes.clear();
        m_window.reset();
    }

    // The corrected password is the one the user meant: a second "Start" runs the job with it.
    korvid::frmMain& window = open();
    control("txtPassword").put("ReturnText", std::string("3a 91 5c 07 d2"));
    window.cmdStart_Click();
    ASSERT_EQ(m_shown.size(), 1u);
    window.cmdStart_Click();
    EXPECT_EQ(m_shown.size(), 1u) << "nothing more to say";
    EXPECT_EQ(window.form().listBox("lstLogging")->listCount(), 2);
}

// A save puts into the user's file only what differs from the shared files (a line's
// /etc/korvid): a value the line gives is taken out of the user's file, so that the line's later
// changes still reach this user, and the settings in force stay what the window showed.
TEST_F(MainWindow, ASaveKeepsOnlyWhatDiffersFromTheSharedSettings) {
    const std::string shared = m_folder.path("line.ini");
    kvtest::writeText(shared, "[General]\nBaud=57600\nMHz=7372800\nVerify=1\n");
    m_ini.setSharedFiles({shared});
    m_ini.WriteEntry("General", "MHz", "3686400");  // an old private copy that differs from the line's
    korvid::frmMain& window = open("--save --port:1 --baud:57600 --mhz:7372800 --verify:0 --download:0");
    window.timerMain_Timer();
    ASSERT_EQ(m_exitCodes, std::vector<int>{0});

    struct Key {
        const char* name;
        std::optional<std::string> own;  // in the user's file; nothing: absent
        std::string inForce;             // what the settings read
    };
    const Key keys[] = {
        {"Baud", std::nullopt, "57600"},   // equal to the line's: not copied
        {"MHz", std::nullopt, "7372800"},  // equal to the line's: the old private copy is gone
        {"Verify", "0", "0"},              // differs from the line's: the user's own
        {"Port", "1", "1"},                // the line gives none: written as ever
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(profile::readValue(m_ini.file(), "General", key.name), key.own);
        EXPECT_EQ(m_ini.ReadEntry("General", key.name, "<none>"), key.inForce);
    }
    EXPECT_NE(profile::readValue(m_ini.file(), "General", "Password"), std::nullopt) << "the password stays the user's";
}

// A settings file that cannot be written refuses every key for one reason: that is said once,
// naming the file, on standard error and (in the window) in a box; the job still runs.
TEST_F(MainWindow, AFailedSaveIsToldOnceWithTheFileAndTheReason) {
    // A file where the folder should be: root cannot write there either. The readable settings
    // stay in force as the shared file, so the job logs in.
    kvtest::writeText(m_folder.path("notafolder"), "");
    const std::string unwritable = m_folder.path("notafolder/common.ini");
    m_ini.setSharedFiles({m_ini.file()});
    m_ini.SetFile(unwritable);
    ASSERT_EQ(m_ini.WriteEntry("General", "Port", "1"), 0);
    const std::string said = "Cannot save the settings to " + unwritable + ": " + m_ini.lastWriteReason() +
                             "; the job runs with the window's values";

    struct Case {
        const char* name;
        std::string commandLine;
        bool boxShown;
    };
    const Case cases[] = {
        {"Start in the window", "", true},
        {"unattended with --save", "--save --port:1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvid::frmMain& window = open(c.commandLine);
        control("txtPassword").put("ReturnText", kPassword);
        testing::internal::CaptureStderr();
        if (c.commandLine.empty())
            window.cmdStart_Click();
        else
            window.timerMain_Timer();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "korvid: " + said + "\n");
        if (c.boxShown) {
            ASSERT_EQ(m_shown.size(), 1u);
            EXPECT_EQ(m_shown[0].text, said);
            EXPECT_EQ(m_shown[0].title, "Settings");
            EXPECT_EQ(m_shown[0].icon, win::MessageIcon::Warning);
            EXPECT_EQ(window.form().listBox("lstLogging")->listCount(), 2) << "the job ran";
        } else {
            EXPECT_TRUE(m_shown.empty());
            EXPECT_EQ(m_exitCodes, std::vector<int>{0}) << "the job ran";
        }
        m_shown.clear();
        m_window.reset();
    }
}

// The file dialog opens where the images are: beside the image in the box, else beside the other
// image (an EEPROM image usually lies beside its flash image); a folder that is gone gives way to
// the nearest one left.
// The dialog never starts from the images already chosen: it opens where the dialog itself
// decides, whatever the boxes hold.
TEST_F(MainWindow, TheFileDialogIsGivenNoStartingFolder) {
    const std::string flash = m_folder.path("flash");
    std::filesystem::create_directory(flash);
    struct Case {
        const char* button;
        std::string hex, eep;
    };
    const Case cases[] = {
        {"cmdHEX", "", ""},
        {"cmdHEX", flash + "/a.hex", ""},
        {"cmdEEP", flash + "/a.hex", flash + "/a.eep"},
    };
    korvid::frmMain& window = open();
    std::vector<com::Variant> none;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " with \"" + c.hex + "\" and \"" + c.eep + "\"");
        control("txtHEX").put("ReturnText", c.hex);
        control("txtEEP").put("ReturnText", c.eep);
        m_dialogFolders.clear();
        window.form().onEvent(c.button, "Click", none);
        ASSERT_EQ(m_dialogFolders.size(), 1u);
        EXPECT_EQ(m_dialogFolders[0], std::nullopt);
    }
}

// The window as a keyboard user meets it: Alt with a caption's marked letter, from wherever the
// focus is, and Space or Enter on the focused control, reach the handlers a click reaches.
TEST_F(MainWindow, AccessKeysAndSpaceOrEnterDoWhatAClickDoes) {
    korvid::frmMain& window = open();
    QWindow* top = win::qt::widgetOf(window.form().handle())->windowHandle();
    auto value = [&](const char* box) { return control(box).get("Value").toInt32(); };

    focus("txtPort");
    const std::string port = text("txtPort");
    struct Toggle {
        Qt::Key key;
        const char* box;
    };
    for (const Toggle& t :
         {Toggle{Qt::Key_D, "chkDownload"}, Toggle{Qt::Key_V, "chkVerify"}, Toggle{Qt::Key_R, "chkReset"}}) {
        SCOPED_TRACE(t.box);
        ASSERT_EQ(value(t.box), 0);
        QTest::keyClick(top, t.key, Qt::AltModifier);
        EXPECT_EQ(value(t.box), 1);
        EXPECT_EQ(focused(), t.box);
        QTest::keyClick(top, Qt::Key_Space);
        EXPECT_EQ(value(t.box), 0) << "Space on the focused check box toggles it back";
    }
    EXPECT_EQ(text("txtPort"), port) << "no letter was typed into the box that had the focus";

    QTest::keyClick(top, Qt::Key_S, Qt::AltModifier);
    win::ListBox& list = *window.form().listBox("lstLogging");
    EXPECT_TRUE(progressShown()) << "Alt+S started the job";
    ASSERT_EQ(list.listCount(), 2);
    EXPECT_EQ(list.list(1), "[I] Detected device ATMega16");
    EXPECT_EQ(focused(), "cmdClose");

    // The progress view covers the settings: their keys reach nothing, and Start is disabled.
    QTest::keyClick(top, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(value("chkDownload"), 0);
    QTest::keyClick(top, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(list.listCount(), 2);
    EXPECT_EQ(focused(), "cmdClose");

    QTest::keyClick(top, Qt::Key_Return);
    EXPECT_FALSE(progressShown()) << "Enter on Close went back to the settings";
    EXPECT_EQ(focused(), "cmdStart");

    QTest::keyClick(top, Qt::Key_Space);
    EXPECT_TRUE(progressShown()) << "Space on Start started the job";
    EXPECT_EQ(list.listCount(), 2);

    QTest::keyClick(top, Qt::Key_C, Qt::AltModifier);
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(window.ending(), korvid::Ending::Running);
    QTest::keyClick(top, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(window.ending(), korvid::Ending::Closed);
}

// A value wider than its field scrolls, and its first digits vanish ("115200" showed as "l15200").
// The field's own font and width decide, as the edit field lays text out: 2 pixels free on each
// side, and the caret behind the last character must stay inside, or the text scrolls.
TEST_F(MainWindow, TheLongestUsualValuesFitTheirFieldsWhole) {
    open();
    struct Case {
        const char* box;
        const char* value;
    };
    const Case cases[] = {
        {"txtPort", "12"},     {"txtBaud", "115200"},  {"txtBaud", "921600"},
        {"txtMHz", "3686400"}, {"txtMHz", "16000000"}, {"txtMHz", "20000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.value);
        control(c.box).put("ReturnText", std::string(c.value));
        control(c.box).put("SelStart", std::int32_t(std::string(c.value).size()));
        auto* field = widget(c.box)->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        const QFontMetrics metrics(field->font());
        const int room = field->contentsRect().width() - 2 * 2;
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(c.value)) + 1, room)
            << QFontInfo(field->font()).family().toStdString() << " " << field->font().pointSizeF() << " pt";
        EXPECT_EQ(field->displayText().toStdString(), c.value);
        // Drawn with the caret at the end, the first character still starts inside the field.
        field->grab();
        field->setCursorPosition(0);
        EXPECT_GE(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), field->contentsRect().left());
    }
}

// No caption may be drawn over a group frame's outline ("Reset the device" ran over the Options
// frame's right border): every label part's text, at its whole width by its font, against every
// line of every frame that shows.
TEST_F(MainWindow, NoCaptionCrossesAFramesLine) {
    open();
    QWidget* top = widget("ctlForm")->window();
    const win::FormDescription form = win::FormDescription::fromText(korvid::mainFormDescription(), "frmMain.frm");
    std::vector<std::pair<std::string, QRect>> lines;
    for (const win::ControlDescription& description : form.controls) {
        if (description.className != "Lumetra.fam_Lumetra_Framebordder") continue;
        const std::string& name = description.name;
        QWidget* frame = widget(name.c_str());
        if (!frame->isVisibleTo(top)) continue;
        for (QWidget* child : frame->findChildren<QWidget*>())
            if (const std::optional<QRect> line = win::qt::lineRect(child))
                lines.emplace_back(name, QRect(child->parentWidget()->mapTo(top, line->topLeft()), line->size()));
    }
    ASSERT_GE(lines.size(), 3u * 9u) << "three frames of nine lines each show";
    int captions = 0;
    for (QWidget* part : top->findChildren<QWidget*>()) {
        const std::optional<QRect> text = win::qt::labelTextRect(part);
        if (!text || text->isEmpty() || !part->isVisibleTo(top)) continue;
        ++captions;
        const QRect onWindow(part->mapTo(top, text->topLeft()), text->size());
        for (const auto& [frame, line] : lines)
            EXPECT_FALSE(onWindow.intersects(line))
                << "the caption in " << part->parentWidget()->objectName().toStdString() << "/"
                << part->objectName().toStdString() << " at (" << onWindow.x() << "," << onWindow.y() << " "
                << onWindow.width() << "x" << onWindow.height() << ") crosses a line of " << frame << " at ("
                << line.x() << "," << line.y() << " " << line.width() << "x" << line.height() << ")";
    }
    EXPECT_GE(captions, 10) << "labels, check boxes, buttons and frame captions";
}

// The help's options, descriptions and values stand in tab columns; the system's message box
// wrapped its long lines ("1, 2," / "etc."). The box the window shows, with the real help text.
TEST_F(MainWindow, TheHelpBoxShowsEveryLineWholeInItsColumns) {
    const std::unique_ptr<QDialog> box = win::qt::makeColumnsBox(
        modCommandLine::helpText(), std::string(modCommandLine::kHelpTitle), win::MessageIcon::Information);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const auto* label = box->findChild<QLabel*>("text");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wordWrap());
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(u'\n');
    ASSERT_GE(lines.size(), 14);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    // Lines 4 to 12 give a value option (22 characters), its description (19) and an example:
    // each column starts at one place on all of them.
    const auto nextColumn = [](const QString& line, int from) {
        while (from < line.size() && line[from] != u' ') ++from;
        while (from < line.size() && line[from] == u' ') ++from;
        return from;
    };
    std::set<int> descriptions, examples;
    for (int i = 3; i <= 11; ++i) {
        const QString& line = lines[i];
        const int description = nextColumn(line, 21);
        const int example = nextColumn(line, description + 18);
        descriptions.insert(metrics.horizontalAdvance(line.left(description)));
        examples.insert(metrics.horizontalAdvance(line.left(example)));
    }
    EXPECT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(examples.size(), 1u);
}

}  // namespace
