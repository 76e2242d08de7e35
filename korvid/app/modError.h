// SPDX-License-Identifier: MIT
#pragma once
// The program-wide error report and the pending-failure record.
//
// An event handler ends every unexpected failure with the report:
//
//     void frmMain::cmdStart_Click() try {
//         KV_PROC;
//         KV_STMT; UserInterfaceStart();
//     } KV_HANDLER("frmMain.cmdStart_Click")
//
// Inside the handler's catch block the pending failure is the exception being handled; outside a
// catch block it is the record kept here (set by setPendingError, parked by SaveError/RestoreError).

#include "base/Failure.h"

#include <string>

namespace modError {

// Hooks the window layer installs at start-up; all may be null (then the report goes to stderr).
struct ReportHooks {
    // Empties the clipboard and puts the text on it; false when the clipboard could not be opened.
    bool (*setClipboardText)(const std::string& text) = nullptr;
    // Shows a modal message box with the error icon, one OK button and the given title.
    void (*showErrorBox)(const std::string& text, const std::string& title) = nullptr;
};
void setReportHooks(ReportHooks hooks) noexcept;

// The pending failure outside a catch block (the classic "Err" record) of the calling thread.
const kv::ErrorRecord& pendingError() noexcept;
void setPendingError(kv::ErrorRecord record) noexcept;
void clearPendingError() noexcept;

// The report text for a failure; `statement` is the handler's statement number (0 = unknown).
std::string buildErrorReport(const std::string& functionName, const kv::ErrorRecord& failure, int statement);

// Builds the report from the pending failure and the handler's statement, puts it on the
// clipboard, shows it, and clears the pending failure. Never fails.
void ShowErrorReport(const std::string& functionName) noexcept;

// Copies the pending failure into the saved one.
void SaveError() noexcept;
// Clears the pending failure, then sets it from the saved one.
void RestoreError() noexcept;

enum CompareMode : int { vbBinaryCompare = 0, vbTextCompare = 1 };

// Every occurrence of `find` replaced by `replacement`; text compare ignores letter case.
std::string ReplaceChars(const std::string& text, const std::string& find, const std::string& replacement, int compare);

}  // namespace modError

#define KV_HANDLER(functionName)                   \
    catch (...) {                                  \
        ::modError::ShowErrorReport(functionName); \
    }
