// SPDX-License-Identifier: MIT
// The korvid program in a real X server (Xvfb, no window manager), driven by real key and mouse
// events (XTest) against the simulated bootloader, the way a user meets it. Each scenario is a
// table of steps: an action, then what must be seen, polled until it holds. What is seen is read
// from outside the program: its exit code, the settings it saved, bootsim's memories, its
// windows, and the pixels of its window where nothing else shows a fault.

#include "base/testsupport/ScratchFolder.h"
#include "korvid/app/modSecurity.h"
#include "korvid/app/tests/ProgramOnX.h"
#include "platform/profile/Profile.h"
#include "tools/bootsim/MemoryFile.h"
#include "tools/xsession/KorvidLook.h"
#include "tools/xsession/XSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using xsession::Image;
using xsession::Rect;
using xsession::WindowId;
using namespace korvidlook;
using apptest::kPassword;

const std::string kFixtures = KORVID_ENGINE_FIXTURES;
const std::string kSmallFlash = kFixtures + "/eeprom_m16.hex";
const std::string kSmallEeprom = kFixtures + "/eeprom_m16.eep";
const std::string kLargeFlash = kFixtures + "/table_m16.hex";

// Generous: the machine running the tests may be busy with a whole build.
constexpr auto kSeen = 30s;
constexpr auto kJobDone = 120s;
// A look is checked once the window has settled (Session::settle): it does not change any more.
constexpr auto kLook = 5s;

std::vector<std::uint8_t> memoryOf(const std::string& path, std::size_t size) {
    std::vector<std::uint8_t> memory(size, 0xff);
    bootsim::loadMemory(path, memory);
    return memory;
}

class Session;

// What must be seen after a step: empty when it holds, else what was seen instead.
using Observation = std::function<std::string(Session&)>;
using Action = std::function<void(Session&)>;

// Whether the scenario goes on after a step whose observation failed: a fault of looks leaves
// the program's state as the later steps expect it.
enum class OnFailure { Stop, GoOn };

struct Step {
    const char* what;
    Action action;
    Observation expect;  // null when the step shows nothing of its own; a later step checks its effect
    std::chrono::seconds patience = kSeen;
    OnFailure onFailure = OnFailure::Stop;
};

struct Scenario {
    const char* name;
    std::vector<std::string> bootsimArguments;                  // besides the device, its password and its memories
    std::vector<std::pair<std::string, std::string>> settings;  // section "General" before the start
    std::string storedPassword;
    bool keyboardOnly;
    std::vector<Step> steps;
};

// One run of the program on its own X server, device and settings folder.
class Session {
public:
    explicit Session(const Scenario& scenario)
        : m_program(m_folder, {.bootsimArguments = bootsimArguments(scenario),
                               .general = scenario.settings,
                               .storedPassword = scenario.storedPassword,
                               .patience = kSeen}) {}

    xsession::XClient& x() { return m_program.x(); }
    xsession::Process& korvid() { return m_program.korvid(); }
    std::string flashOutPath() const { return m_folder.path("flash-out.hex"); }
    std::string eepromOutPath() const { return m_folder.path("eeprom-out.eep"); }
    std::string setting(const std::string& key) const {
        return profile::readValue(m_program.settingsPath(), "General", key).value_or("<missing>");
    }
    std::string output() const { return m_program.output(); }
    WindowId mainWindow() { return m_program.mainWindow(); }
    // Its other top-level windows (dialogs, message boxes), bottom to top.
    std::vector<WindowId> otherWindows() {
        std::vector<WindowId> others;
        for (WindowId window : x().viewableWindows())
            if (window != mainWindow()) others.push_back(window);
        return others;
    }
    Image screen() { return mainWindow() ? x().grab(mainWindow()) : Image{}; }
    Rect place() { return x().geometry(mainWindow()); }

    // Waits until the program has read every event sent to it so far and its window has stopped
    // changing for a moment (during a job it keeps changing: then 1.5 s at most).
    void settle() {
        if (!mainWindow() || korvid().exitStatus()) return;
        // The answer may take long on a busy machine; once it has come, the second one is quick.
        x().roundTrip(mainWindow(), kSeen);
        x().settle(mainWindow(), 200ms, 1500ms);
    }

    // Types a path into the topmost window (a file dialog) a folder at a time, waiting after each
    // "/" until the dialog has taken it in: the dialog enters a folder named so far and empties
    // its box, and keys typed faster than a person types would land in the middle of that.
    void typeIntoDialog(const std::string& path) {
        const std::vector<WindowId> windows = x().viewableWindows();
        const WindowId dialog = windows.empty() ? 0 : windows.back();
        std::size_t start = 0;
        while (start < path.size()) {
            const std::size_t slash = path.find('/', start);
            const std::size_t end = slash == std::string::npos ? path.size() : slash + 1;
            x().type(path.substr(start, end - start));
            if (dialog) x().settle(dialog, 200ms, 3000ms);
            start = end;
        }
    }

    // With no window manager, the test gives the focus to the topmost window when it changes, as
    // a window manager would on mapping or unmapping a window.
    void settleFocus() {
        const std::vector<WindowId> windows = x().viewableWindows();
        if (windows.empty()) return;
        if (windows.back() != m_focused) {
            m_focused = windows.back();
            x().focus(m_focused);
        }
    }

private:
    std::vector<std::string> bootsimArguments(const Scenario& scenario) const {
        std::vector<std::string> arguments{"--flash-out", flashOutPath(), "--eeprom-out", eepromOutPath()};
        arguments.insert(arguments.end(), scenario.bootsimArguments.begin(), scenario.bootsimArguments.end());
        return arguments;
    }

    kvtest::ScratchFolder m_folder;
    apptest::ProgramOnX m_program;
    WindowId m_focused = 0;
};

// Actions.

Action keys(std::vector<std::string> chords) {
    return [chords](Session& s) {
        for (const std::string& chord : chords) {
            s.settleFocus();
            s.x().key(chord);
        }
    };
}
// Empties the focused box and types the text into it.
Action typeInto(std::string text) {
    return [text](Session& s) {
        s.settleFocus();
        s.x().key("ctrl+a");
        s.x().type(text);
    };
}
Action andThen(Action first, Action second) {
    return [first, second](Session& s) {
        first(s);
        second(s);
    };
}
Action clickAt(const Rect& control) {
    return [control](Session& s) {
        const Rect window = s.place();
        s.x().click(window.x + control.x + control.width / 2, window.y + control.y + control.height / 2);
    };
}
Action clickCloseBox() {
    return [](Session& s) {
        const Rect window = s.place();
        s.x().click(window.x + at::closeBoxX, window.y + at::closeBoxY);
    };
}
Action windowManagerClose() {
    return [](Session& s) { s.x().requestClose(s.mainWindow()); };
}
Action nothing() {
    return [](Session&) {};
}

// Observations.

Observation all(std::vector<Observation> observations) {
    return [observations](Session& s) {
        for (const Observation& o : observations)
            if (std::string seen = o(s); !seen.empty()) return seen;
        return std::string();
    };
}
Observation windowShown() {
    return [](Session& s) -> std::string {
        return s.mainWindow() && s.x().isViewable(s.mainWindow()) ? "" : "no window titled \"Korvid\"";
    };
}
Observation settingsView() {
    return [](Session& s) -> std::string {
        const Image image = s.screen();
        if (progressShown(image)) return "the progress view";
        if (!buttonEnabled(image, at::cmdStart)) return "\"Start\" disabled";
        if (!buttonEnabled(image, at::cmdClose)) return "\"Close\" disabled";
        return "";
    };
}
Observation jobRunning() {
    return [](Session& s) -> std::string {
        const Image image = s.screen();
        if (!progressShown(image)) return "no progress view";
        if (barFilled(image, at::pbOverall) > 0.99) return "the overall bar full: the job has ended already";
        if (buttonEnabled(image, at::cmdStart) || buttonEnabled(image, at::cmdClose))
            return "\"Start\" or \"Close\" enabled during the job";
        if (s.korvid().exitStatus()) return "the program ended";
        return "";
    };
}
Observation resultView(int lines) {
    return [lines](Session& s) -> std::string {
        const Image image = s.screen();
        if (!progressShown(image)) return "no progress view";
        if (barFilled(image, at::pbOverall) < 0.99)
            return "the overall bar at " + std::to_string(barFilled(image, at::pbOverall));
        if (listLines(image) != lines) return std::to_string(listLines(image)) + " lines in the list";
        if (buttonEnabled(image, at::cmdStart)) return "\"Start\" enabled";
        if (!buttonEnabled(image, at::cmdClose)) return "\"Close\" disabled";
        if (s.korvid().exitStatus()) return "the program ended";
        return "";
    };
}
Observation aDialog() {
    return [](Session& s) -> std::string { return s.otherWindows().empty() ? "no dialog" : ""; };
}
Observation noDialog() {
    return [](Session& s) -> std::string {
        return s.otherWindows().empty() ? "" : std::to_string(s.otherWindows().size()) + " dialogs open";
    };
}
Observation stored(std::string key, std::string value) {
    return [key, value](Session& s) -> std::string {
        const std::string held = s.setting(key);
        return held == value ? "" : key + "=" + held;
    };
}
Observation storedPassword(std::string password) {
    return [password](Session& s) -> std::string {
        const std::string held = modSecurity::UnscrambleText(s.setting("Password"));
        return held == password ? "" : "a stored password of \"" + held + "\"";
    };
}
Observation deviceHolds(std::string flash, std::string eeprom) {
    return [flash, eeprom](Session& s) -> std::string {
        if (!std::filesystem::exists(s.flashOutPath())) return "no flash written by bootsim";
        try {
            if (memoryOf(s.flashOutPath(), 16384) != memoryOf(flash, 16384)) return "other flash than " + flash;
            if (!eeprom.empty() && memoryOf(s.eepromOutPath(), 512) != memoryOf(eeprom, 512))
                return "other EEPROM than " + eeprom;
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "";
    };
}
Observation fits(Rect box, const char* name) {
    return [box, name](Session& s) -> std::string {
        return valueFits(s.screen(), box) ? "" : std::string("the value of ") + name + " cut off at its edge";
    };
}
Observation framesUnbroken() {
    return [](Session& s) -> std::string {
        const Image image = s.screen();
        for (const auto& [frame, name] : {std::pair{at::frmConnect, "Connect"}, std::pair{at::frmHEXEEP, "Program"},
                                          std::pair{at::frmOptions, "Options"}})
            if (!frameLineUnbroken(image, frame)) return std::string("a caption over the line of \"") + name + "\"";
        return "";
    };
}
Observation stillRunning() {
    return [](Session& s) -> std::string {
        if (const std::optional<int> status = s.korvid().exitStatus())
            return "the program ended with " + std::to_string(*status);
        return s.x().isViewable(s.mainWindow()) ? "" : "the window is gone";
    };
}
Observation exited(int code) {
    return [code](Session& s) -> std::string {
        const std::optional<int> status = s.korvid().exitStatus();
        if (!status) return "the program still runs";
        return *status == code ? "" : "exit status " + std::to_string(*status);
    };
}

std::vector<Scenario> scenarios() {
    // The settings the user finds before typing: wrong on purpose, so that only what was typed
    // or chosen makes the job work.
    const std::vector<std::pair<std::string, std::string>> stale{
        {"Port", "7"}, {"Baud", "9600"}, {"HEX", ""}, {"EEP", ""}, {"Download", "1"}, {"Verify", "1"}, {"Reset", "1"}};
    return {
        {"KeyboardOnlyJob",
         {},
         stale,
         "01 02 ",
         true,
         {
             {"the window opens in the settings view", nothing(), all({windowShown(), settingsView()})},
             {"the clock rate 3686400 fits its box", nothing(), fits(at::txtMHz, "txtMHz"), kLook, OnFailure::GoOn},
             {"no caption reaches over a frame's line", nothing(), framesUnbroken(), kLook, OnFailure::GoOn},
             {"Tab from \"Start\" over \"Close\" to the port box and type 1",
              andThen(keys({"Tab", "Tab"}), typeInto("1")), nullptr},
             {"Tab to the baud rate and type 115200; it fits its box once the focus has left",
              andThen(andThen(keys({"Tab"}), typeInto("115200")), keys({"Tab"})), fits(at::txtBaud, "txtBaud"), kLook,
              OnFailure::GoOn},
             {"Tab to the password box (its placeholder goes) and type the device's password",
              andThen(keys({"Tab"}), [](Session& s) { s.x().type("3A 91 5C 07 D2"); }), nullptr},
             {"Tab over the flash box to \"...\" and press Space: the file dialog opens", keys({"Tab", "Tab", "space"}),
              aDialog()},
             {"type the flash image's path and press Enter: the dialog closes",
              [](Session& s) {
                  s.settleFocus();
                  s.typeIntoDialog(kSmallFlash);
                  s.x().key("Return");
              },
              noDialog()},
             {"Tab to the EEPROM box and type its image's path", andThen(keys({"Tab"}), typeInto(kSmallEeprom)),
              nullptr},
             {"Tab over \"...\", Download and Verify to Reset and press Space to clear it",
              keys({"Tab", "Tab", "Tab", "Tab", "space"}), nullptr},
             {"Tab to \"Start\" (the hidden list is passed over) and press Space: the job starts with what was typed",
              keys({"Tab", "space"}),
              all({stored("Port", "1"), stored("Baud", "115200"), stored("HEX", kSmallFlash),
                   stored("EEP", kSmallEeprom), stored("Download", "1"), stored("Verify", "1"), stored("Reset", "0"),
                   storedPassword(kPassword)})},
             {"the job runs to the result view: six lines, no reset", nothing(),
              all({resultView(6), deviceHolds(kSmallFlash, kSmallEeprom)}), kJobDone},
             {"Tab keeps the focus on \"Close\" while the list shows; Space on it: back to the settings view",
              keys({"Tab", "space"}), settingsView()},
             {"Tab from \"Start\" to \"Close\" and press Space: the program ends", keys({"Tab", "space"}), exited(0)},
         }},
        {"MouseAndCloseBox",
         {"--page-ms", "40"},  // slow pages and a slow line: the job lasts some 15 s, time to try to close the window
         {{"Port", "1"}, {"HEX", kLargeFlash}, {"EEP", ""}, {"Download", "1"}, {"Verify", "1"}, {"Reset", "1"}},
         kPassword,
         false,
         {
             {"the window opens in the settings view", nothing(), all({windowShown(), settingsView()})},
             {"click into the baud rate and type 19200", andThen(clickAt(at::txtBaud), typeInto("19200")), nullptr},
             {"click \"Start\": the job runs", clickAt(at::cmdStart), all({jobRunning(), stored("Baud", "19200")})},
             {"the window manager's close button during the job is ignored", windowManagerClose(),
              all({stillRunning(), jobRunning()})},
             {"the close box during the job is ignored", clickCloseBox(), all({stillRunning(), jobRunning()})},
             {"the job runs to the result view", nothing(),
              all({resultView(7), stillRunning(), deviceHolds(kLargeFlash, "")}), kJobDone},
             {"click \"Close\": back to the settings view", clickAt(at::cmdClose), settingsView()},
             {"click the close box: the program ends", clickCloseBox(), exited(0)},
         }},
        {"StuckStateAfterAnErrorReport",
         {},
         {{"Port", "1"}, {"HEX", kSmallFlash}, {"EEP", ""}},
         "ZZ ",  // a stored password edited by hand into something that is no hexadecimal
         true,
         {
             {"the window opens in the settings view", nothing(), all({windowShown(), settingsView()})},
             {"Space on \"Start\": the stored password fails and the error report opens", keys({"space"}), aDialog()},
             {"Enter on the report's OK: \"Start\" and \"Close\" work again", keys({"Return"}),
              all({noDialog(), settingsView()})},
             {"the window manager's close button ends the program", windowManagerClose(), exited(0)},
         }},
    };
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class KorvidOnX : public ::testing::TestWithParam<Scenario> {
protected:
    static void SetUpTestSuite() { apptest::useSystemRandom(); }
};

TEST_P(KorvidOnX, StepByStep) {
    if (xsession::XServer::program().empty())
        GTEST_SKIP() << "Xvfb was not found when this test was built: install the Debian package xvfb "
                        "(scripts/setup does) and configure again";
    const Scenario& scenario = GetParam();
    Session session(scenario);
    ASSERT_TRUE(xsession::waitUntil([&] { return session.mainWindow() != 0; }, kSeen))
        << "no window titled \"Korvid\"\n"
        << session.output();
    int number = 0;
    for (const Step& step : scenario.steps) {
        ++number;
        SCOPED_TRACE("step " + std::to_string(number) + ": " + step.what);
        step.action(session);
        session.settle();
        if (!step.expect) continue;
        std::string seen;
        const bool held = xsession::waitUntil([&] { return (seen = step.expect(session)).empty(); }, step.patience);
        if (!held) {
            const std::string picture = std::filesystem::current_path().string() + "/x11-" + scenario.name + "-step" +
                                        std::to_string(number) + ".png";
            session.x().grab().savePng(picture);
            ADD_FAILURE() << "seen instead: " << seen << "\nthe screen: " << picture << "\n" << session.output();
            if (step.onFailure == OnFailure::Stop) return;
        }
    }
    if (scenario.keyboardOnly) {
        EXPECT_EQ(session.x().mouseEvents(), 0) << "a keyboard-only scenario sent mouse events";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KorvidOnX, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
