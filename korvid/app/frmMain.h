// SPDX-License-Identifier: MIT
#pragma once
// The program's one window: the settings view, the job and the result view, in both run modes.
//
// Built from the form description frmMain.frm (compiled into the program). Everything runs on the
// user-interface thread; the window layer's Application must exist before the window is made.
// Handlers end unexpected failures with the error report (modError::ShowErrorReport); one that
// ends "Start" or "Close" then returns to the settings view with both buttons usable, so that the
// window never stays without a way out.

#include "base/Failure.h"
#include "korvid/app/clsCommonDialog.h"
#include "korvid/app/clsIniFile.h"
#include "platform/window/Form.h"
#include "platform/window/Platform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korvid {

enum class RunMode { Interactive, Unattended };

// What the program ends with once the window's work is done.
enum class Ending { Running, Closed };

// Where the window turns to the world outside it; tests replace these.
struct WindowSeams {
    // Ends the process at once with the code (default: flush the standard streams, _Exit).
    std::function<void(int exitCode)> endProcess;
    // The open-file dialog for "...", given the request the window filled in (filter, default
    // extension, initial folder, owner): true with the chosen path in `Filename`, false when
    // cancelled (default: clsCommonDialog::GetOpenFileName).
    std::function<bool(OpenFileName& request)> chooseFile;
    // A message box with one OK button (default: the window layer's).
    std::function<void(const std::string& text, const std::string& title, win::MessageIcon icon)> showMessage;
};

// The form description of the window.
std::string_view mainFormDescription();

class frmMain {
public:
    // Creates the window from its description (not yet shown, nothing filled in). The window keeps
    // its own copy of `settingsFile`: it reads and writes the file (and shared layers) named there
    // now, and later changes to the caller's object do not reach it. `seams` parts left empty take
    // their defaults.
    frmMain(const clsIniFile& settingsFile, WindowSeams seams = {});
    ~frmMain();
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    // Start-up: fills the window from the settings file and the command line (modCommandLine's
    // argument string), decides the run mode and shows the window.
    void Form_Load();

    // Shows the window with the focus on "Start".
    void show();

    bool UserInterfaceStart(bool blnSave);
    bool InternalStart();

    // Which handler answers which event of which control, names as the form description and the
    // controls give them (matched exactly). Events without a route are ignored.
    struct EventRoute {
        std::string_view control;
        std::string_view event;
        void (frmMain::*handler)();
    };
    static std::span<const EventRoute> eventRoutes() noexcept;

    // Event handlers, also called by tests in place of the user.
    void timerMain_Timer();
    void cmdStart_Click();
    void cmdClose_Click();
    void ctlForm_CloseWindow();
    void txtPassword_GotFocus();
    void txtPassword_LostFocus();
    void cmdHEX_Click();
    void cmdEEP_Click();
    void lstLogging_Click();
    void cmdClose_LostFocus();

    RunMode mode() const noexcept { return m_mode; }
    Ending ending() const noexcept { return m_ending; }
    win::Form& form() const noexcept { return *m_form; }
    const clsIniFile& settings() const noexcept { return objIniFile; }
    // Whether the progress bars could be created (their library may be missing).
    bool hasProgressBars() const noexcept;

private:
    struct Data;

    void chooseFile(const char* buttonName, const char* boxName);
    void AddLine(const std::string& line);
    void CloseWindow();
    void reportRefusal(const char* box, const std::string& text);
    void saveSettings();
    void returnToSettings(const std::string& function, const kv::ErrorRecord& failure) noexcept;

    clsIniFile objIniFile;
    bool blnSaveSettings = false;
    // A job is between "Start" and its end (events are processed while it waits for the device).
    bool m_blnJobRunning = false;
    // The job has cleared the message list for its own lines.
    bool m_blnJobListed = false;
    RunMode m_mode = RunMode::Interactive;
    Ending m_ending = Ending::Running;
    WindowSeams m_seams;
    std::unique_ptr<win::Form> m_form;
    std::unique_ptr<Data> m_data;
};

}  // namespace korvid
